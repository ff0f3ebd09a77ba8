// The digit walk of the full secondary search against a bus of identification numbers:
// which patterns it probes, what it reads, and when it stops.
#include <QTest>

#include "protocol/network/SecondaryWalk.h"

using namespace ravset;

namespace {

// Meters by identification number; a probe is answered when any meter matches, a read is
// valid when exactly one does (several answers overlap into garbage).
struct FakeBus {
    explicit FakeBus(QStringList meterIds, int retryCount = 0) : ids(std::move(meterIds)), retries(retryCount) {}

    QStringList ids;
    int retries = 0;
    QStringList probes;
    int reads = 0;
    int collisions = 0;
    QStringList sameIds; // the IDs said to be answered by more than one meter
    double progress = 0;   // the last value the walk reported
    bool monotonic = true; // it never went back
    QStringList found;
    bool stop = false;
    int stopAfterProbes = -1;
    DigitPattern selected{};

    QStringList matching(const DigitPattern &p) const
    {
        QStringList out;
        const QString text = PatternText(p);
        for (const QString &id : ids) {
            bool match = true;
            for (int i = 0; i < 8 && match; ++i)
                match = text.at(i) == u'F' || text.at(i) == id.at(i);
            if (match)
                out << id;
        }
        return out;
    }

    SearchSteps steps()
    {
        SearchSteps s;
        s.stopped = [this] { return stop; };
        s.probe = [this](const DigitPattern &p) {
            probes << PatternText(p);
            selected = p;
            if (stopAfterProbes >= 0 && probes.size() >= stopAfterProbes)
                stop = true;
            return !matching(p).isEmpty();
        };
        s.readSelected = [this] {
            ++reads;
            const QStringList m = matching(selected);
            if (m.size() != 1)
                return false;
            found << m.first();
            return true;
        };
        s.collision = [this] { ++collisions; };
        s.sameId = [this](const DigitPattern &p) { sameIds << PatternText(p); };
        s.progressed = [this](double done) {
            monotonic = monotonic && done >= progress - 1e-9; // sums of tenths round
            progress = done;
        };
        s.retries = [this] { return retries; };
        return s;
    }
};

const QStringList DemoIds = {"21400001", "21400002", "21400003", "31500004", "31500005",
                             "41600006", "51700007", "61800008", "71900009", "81000010",
                             "91100011", "12200012", "13300013", "15012034", "25012034"};

} // namespace

class TstSecondaryWalk : public QObject {
    Q_OBJECT
private slots:
    // Each answered digit is probed, read and searched once at every depth; silent digits
    // are repeated Retries times. These are the fewest probes a fixed-order search can do.
    void demoBusCounts_data()
    {
        QTest::addColumn<bool>("fromLsb");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("probes");
        QTest::addColumn<int>("reads");
        QTest::newRow("lsb, retries 0") << true << 0 << 110 << 25;
        QTest::newRow("lsb, retries 1") << true << 1 << 195 << 25;
        QTest::newRow("msb, retries 0") << false << 0 << 160 << 30;
        QTest::newRow("msb, retries 1") << false << 1 << 290 << 30;
    }
    void demoBusCounts()
    {
        QFETCH(bool, fromLsb);
        QFETCH(int, retries);
        QFETCH(int, probes);
        QFETCH(int, reads);
        FakeBus bus{DemoIds, retries};
        WalkSecondaryDigits(fromLsb, bus.steps());
        QCOMPARE(bus.probes.size(), probes);
        QCOMPARE(bus.reads, reads);
        QCOMPARE(bus.found.size(), 15);
        QCOMPARE(QSet<QString>(bus.found.begin(), bus.found.end()).size(), 15); // each meter once
        QVERIFY(bus.monotonic);
        QCOMPARE(bus.progress, 1.0); // a walk that is through says so
        // An answered pattern is probed once; a silent one Retries + 1 times.
        for (const QString &p : std::as_const(bus.probes)) {
            DigitPattern pattern{};
            for (int i = 0; i < 8; ++i)
                pattern[7 - i] = p.at(i) == u'F' ? WildcardDigit : std::uint8_t(p.at(i).unicode() - u'0');
            QCOMPARE(int(bus.probes.count(p)), bus.matching(pattern).isEmpty() ? retries + 1 : 1);
        }
    }

    void oneMeter_data()
    {
        QTest::addColumn<bool>("fromLsb");
        QTest::addColumn<QString>("answered");
        QTest::newRow("lsb") << true << "FFFFFFF8";
        QTest::newRow("msb") << false << "1FFFFFFF";
    }
    void oneMeter()
    {
        QFETCH(bool, fromLsb);
        QFETCH(QString, answered);
        FakeBus bus{{"12345678"}};
        WalkSecondaryDigits(fromLsb, bus.steps());
        QCOMPARE(bus.probes.size(), 10);
        QCOMPARE(bus.reads, 1);
        QCOMPARE(bus.found, QStringList{"12345678"});
        const int at = int(bus.probes.indexOf(answered));
        QCOMPARE(at, fromLsb ? 8 : 1);
        // Probes 0..9 in order at the start position.
        for (int d = 0; d <= 9; ++d)
            QCOMPARE(bus.probes.at(d).at(fromLsb ? 7 : 0), QChar(u'0' + d));
    }

    // Two meters differing in the most significant digit only, searched from the least:
    // every level collides until position 8 separates them.
    void collisionsGoDeeper()
    {
        FakeBus bus{{"15012034", "25012034"}};
        WalkSecondaryDigits(true, bus.steps());
        QCOMPARE(bus.collisions, 7);
        QCOMPARE(bus.found, (QStringList{"15012034", "25012034"}));
        QVERIFY(bus.probes.contains("F5012034"));
        QVERIFY(bus.probes.contains("15012034"));
        // Back at the top, the pattern is whole again: position 2 is a wildcard.
        QCOMPARE(bus.probes.last(), QStringLiteral("FFFFFFF9"));
    }

    // Two meters with the same number cannot be told apart: the levels above the last
    // collide, the last position names the shared ID once, and the search goes on.
    void twinsStayUnresolved_data()
    {
        QTest::addColumn<bool>("lsb");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("collisions");
        QTest::addColumn<QStringList>("found");
        QTest::newRow("twins, lsb") << true << QStringList{"12345678", "12345678"} << 7 << QStringList{};
        QTest::newRow("twins, msb") << false << QStringList{"12345678", "12345678"} << 7 << QStringList{};
        QTest::newRow("twins beside a meter") << true << QStringList{"12345678", "12345678", "22345678"} << 7
                                              << QStringList{"22345678"};
        QTest::newRow("triplets") << true << QStringList{"12345678", "12345678", "12345678"} << 7 << QStringList{};
    }
    void twinsStayUnresolved()
    {
        QFETCH(bool, lsb);
        QFETCH(QStringList, ids);
        QFETCH(int, collisions);
        QFETCH(QStringList, found);
        FakeBus bus{ids};
        WalkSecondaryDigits(lsb, bus.steps());
        QCOMPARE(bus.collisions, collisions);
        QCOMPARE(bus.sameIds, QStringList{"12345678"});
        QCOMPARE(bus.found, found);
        QCOMPARE(bus.probes.last(), lsb ? QStringLiteral("FFFFFFF9") : QStringLiteral("9FFFFFFF"));
    }

    void emptyBus_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("retries 0") << 0;
        QTest::newRow("retries 2") << 2;
    }
    void emptyBus()
    {
        QFETCH(int, retries);
        FakeBus bus{{}, retries};
        WalkSecondaryDigits(false, bus.steps());
        QCOMPARE(bus.probes.size(), 10 * (retries + 1));
        QCOMPARE(bus.reads, 0);
    }

    // A search inside a pattern keeps its digits in every probe and walks only its wildcard
    // positions, in the search's order, passing over the fixed ones; meters outside the
    // pattern are never seen.
    void fromAPattern_data()
    {
        QTest::addColumn<bool>("fromLsb");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QStringList>("found");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QString>("firstProbe");
        QTest::newRow("msb below a fixed top digit")
            << false << "1FFFFFFF" << QStringList{"12200012", "13300013", "15012034"} << 10 << "10FFFFFF";
        QTest::newRow("lsb inside a fixed end")
            << true << "FFF12034" << QStringList{"15012034", "25012034"} << 30 << "FF012034";
        // Both meters collide down to position 8; position 6 is fixed and never walked.
        QTest::newRow("lsb over a fixed middle digit")
            << true << "FF0FFFF4" << QStringList{"15012034", "25012034"} << 60 << "FF0FFF04";
        QTest::newRow("no meter inside") << false << "99FFFFFF" << QStringList{} << 10 << "990FFFFF";
        QTest::newRow("no wildcard: the meter itself") << true << "41600006" << QStringList{"41600006"} << 1 << "41600006";
    }
    void fromAPattern()
    {
        QFETCH(bool, fromLsb);
        QFETCH(QString, start);
        QFETCH(QStringList, found);
        QFETCH(int, probes);
        QFETCH(QString, firstProbe);
        const std::optional<DigitPattern> pattern = PatternFromText(start);
        QVERIFY(pattern);
        QCOMPARE(PatternText(*pattern), start);
        FakeBus bus{DemoIds};
        WalkSecondaryDigits(fromLsb, *pattern, bus.steps());
        bus.found.sort();
        QCOMPARE(bus.found, found);
        QCOMPARE(bus.probes.size(), probes);
        QCOMPARE(bus.probes.first(), firstProbe); // the first wildcard in the order takes digit 0
        for (const QString &probe : std::as_const(bus.probes))
            for (int i = 0; i < 8; ++i)
                if (start.at(i) != u'F')
                    QCOMPARE(probe.at(i), start.at(i));
    }

    // A pattern without a wildcard is probed again while it stays silent, and a failed read
    // names the ID as shared, going nowhere deeper.
    void patternWithoutWildcard()
    {
        FakeBus silent{DemoIds, 2};
        WalkSecondaryDigits(true, *PatternFromText("99999999"), silent.steps());
        QCOMPARE(silent.probes, QStringList(3, "99999999"));
        QCOMPARE(silent.reads, 0);
        FakeBus twins{{"12345678", "12345678"}, 2};
        WalkSecondaryDigits(true, *PatternFromText("12345678"), twins.steps());
        QCOMPARE(twins.probes.size(), 1);
        QCOMPARE(twins.reads, 1);
        QCOMPARE(twins.collisions, 0);
        QCOMPARE(twins.sameIds, QStringList{"12345678"});
    }

    void patternText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("all wildcards") << "FFFFFFFF" << true;
        QTest::newRow("lower-case wildcard") << "1234ffff" << true;
        QTest::newRow("digits only") << "12345678" << true;
        QTest::newRow("seven characters") << "1234FFF" << false;
        QTest::newRow("nine characters") << "1234FFFFF" << false;
        QTest::newRow("hex digit other than F") << "1234AFFF" << false;
        QTest::newRow("space") << "1234 FFF" << false;
        QTest::newRow("empty") << "" << false;
    }
    void patternText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::optional<DigitPattern> pattern = PatternFromText(text);
        QCOMPARE(pattern.has_value(), valid);
        if (valid)
            QCOMPARE(PatternText(*pattern), text.toUpper());
    }

    // A stop during a deep level ends the walk after that probe: nothing more is read.
    void stopDeepInALevel()
    {
        FakeBus bus{{"15012034", "25012034"}};
        bus.stopAfterProbes = 20; // level 7 of 8; the first meter is found at probe 24
        WalkSecondaryDigits(true, bus.steps());
        QCOMPARE(bus.probes.size(), 20);
        QVERIFY(bus.found.isEmpty());
        QCOMPARE(bus.reads, 6); // one per level above, none for the probe that saw the stop
        // The silent digits 0..3 of position 1 (four tenths) and 0..2 of position 2 (three
        // hundredths) are done, the rest of the way only a little more.
        QVERIFY2(bus.progress > 0.43 && bus.progress < 0.431, qPrintable(QString::number(bus.progress, 'f', 7)));
        QVERIFY(bus.monotonic);
    }
};

QTEST_GUILESS_MAIN(TstSecondaryWalk)
#include "tst_secondarywalk.moc"
