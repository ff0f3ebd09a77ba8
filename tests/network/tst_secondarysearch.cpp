// The full secondary search and the single find by ID against the simulated bus behind a
// loopback LAN adapter: the worker thread, its log, the table, the stop and the finish.
#include <QSignalSpy>
#include <QtTest>

#include "protocol/config/ConfigTelegrams.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"
#include "protocol/network/Selection.h"
#include "support/SimEngines.h"

using namespace ravset;
using namespace ravset::testing;

namespace {

// Two meters that differ only in the most significant digit, and one on its own.
const QByteArray ThreeMeters = R"({"meters": [
  {"address": 1, "id": "15012034", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 1}]},
  {"address": 2, "id": "25012034", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 2}]},
  {"address": 3, "id": "12345678", "manufacturer": "WTR", "medium": "16", "records": [{"dif": "0C", "vif": "13", "value": 3}]}
]})";

const QString Finished = QStringLiteral("Secondary search thread terminated normally.");

// A meter of three telegrams (the first two end in DIF 1Fh) beside one of a single telegram.
const QByteArray PagingMeter = R"({"meters": [
  {"address": 7, "id": "13300013", "manufacturer": "HTM", "medium": "04", "fcbRepeats": false, "telegrams": [
    {"records": [{"dif": "0C", "vif": "13", "value": 1}]},
    {"records": [{"dif": "0C", "vif": "13", "value": 2}]},
    {"records": [{"dif": "0C", "vif": "13", "value": 3}]}]},
  {"address": 8, "id": "12345678", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 9}]},
  {"address": 9, "id": "13300099", "manufacturer": "HTM", "medium": "04", "fcbRepeats": true, "telegrams": [
    {"records": [{"dif": "0C", "vif": "13", "value": 4}]},
    {"records": [{"dif": "0C", "vif": "13", "value": 5}]}]},
  {"address": 10, "id": "13300098", "manufacturer": "HTM", "medium": "04", "fcbRepeats": true, "silentTelegram": 2,
   "telegrams": [
    {"records": [{"dif": "0C", "vif": "13", "value": 6}]},
    {"records": [{"dif": "0C", "vif": "13", "value": 7}]}]}
]})";

// Two meters that carry one ID beside a third.
const QByteArray Twins = R"({"meters": [
  {"address": 1, "id": "12345678", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 1}]},
  {"address": 2, "id": "12345678", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 2}]},
  {"address": 3, "id": "25012034", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 3}]}
]})";

} // namespace

class TstSecondarySearch : public QObject {
    Q_OBJECT
private slots:
    void fullSearch_data()
    {
        QTest::addColumn<bool>("lsb");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("probes");
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("collisions");
        QTest::addColumn<QString>("firstAnswered");
        QTest::newRow("lsb") << true << 0 << 80 << 10 << 7 << "FFFFFFF4";
        QTest::newRow("msb") << false << 0 << 20 << 4 << 1 << "1FFFFFFF";
        QTest::newRow("msb, retries 1") << false << 1 << 36 << 4 << 1 << "1FFFFFFF";
    }
    void fullSearch()
    {
        QFETCH(bool, lsb);
        QFETCH(int, retries);
        QFETCH(int, probes);
        QFETCH(int, reads);
        QFETCH(int, collisions);
        QFETCH(QString, firstAnswered);
        SimEngines e(ThreeMeters, 60, retries);
        e.setLsb(lsb);
        QSignalSpy started(&e.search, &BusRun::started);
        QSignalSpy finished(&e.search, &BusRun::finished);
        QVERIFY(e.search.Start());
        QCOMPARE(started.count(), 1);
        QVERIFY(e.arbiter.locked().contains(Lock::Butt_find_primary));
        QVERIFY(e.arbiter.locked().contains(Lock::Check_broadcast));
        QVERIFY(e.search.running());
        QVERIFY(e.progress.visible);
        QTRY_VERIFY_WITH_TIMEOUT(!e.search.running(), 30000);
        QCOMPARE(finished.count(), 1);
        QVERIFY(e.arbiter.locked().isEmpty());
        QCOMPARE(e.search.probeCount(), probes);
        QCOMPARE(e.search.readCount(), reads);
        QCOMPARE(e.countStarting("Checking "), probes);
        QCOMPARE(e.count("Collision"), collisions);
        for (const char *id : {"15012034", "25012034", "12345678"})
            QCOMPARE(e.rowsWithId(id), 1);
        QCOMPARE(e.log.lastLine(), Finished);
        QVERIFY(!e.progress.visible);
        QVERIFY(!e.channel.PlexaConnected() || e.channel.StopRequested);
        // The answer of the first matching probe was read at once.
        const int at = int(e.log.lines().indexOf("Checking " + firstAnswered + "..."));
        QVERIFY(at >= 0);
        QVERIFY(e.log.lines().at(at + 1).startsWith("Respond: ") || e.log.lines().at(at + 1).startsWith("Sent"));
    }

    // "Stop secondary" while a deeper level runs: the search ends after that probe and
    // the finish runs once.
    void stopDeepInALevel()
    {
        SimEngines e(ThreeMeters);
        e.setLsb(true);
        QVERIFY(e.search.Start());
        QTRY_VERIFY_WITH_TIMEOUT(e.log.lines().contains("Checking FFF12034..."), 20000);
        e.search.StopSearch();
        const int probesAtStop = e.search.probeCount();
        QTRY_VERIFY_WITH_TIMEOUT(!e.search.running(), 10000);
        QVERIFY(e.search.probeCount() <= probesAtStop + 1);
        QCOMPARE(e.count(Finished), 1);
        QCOMPARE(e.rowsWithId("15012034"), 0);
    }

    // The adapter goes away mid-search: "No valid physical connection..." ends it.
    void channelLostMidSearch()
    {
        SimEngines e(ThreeMeters);
        e.setLsb(true);
        QVERIFY(e.search.Start());
        QTRY_VERIFY_WITH_TIMEOUT(e.countStarting("Checking ") >= 3, 10000);
        e.server.reset(); // closes the adapter's connections
        QTRY_VERIFY_WITH_TIMEOUT(!e.search.running(), 10000);
        QCOMPARE(e.count("No valid physical connection..."), 1);
        // the real failure, with the link's reason, instead of a code
        const QStringList stop = e.log.lines().filter(QRegularExpression("^Secondary search stopped: the selection \\w+ lost its connection: .+"));
        QCOMPARE(stop.size(), 1);
        QVERIFY(e.log.lines().filter("Unknown exception").isEmpty());
        QCOMPARE(e.count(Finished), 1);
        QVERIFY(e.search.probeCount() < 80);
    }

    // The window closes while the worker waits: stop, finish, no thread left behind.
    void stopAndWaitWhileRunning()
    {
        SimEngines e(ThreeMeters, 200);
        QVERIFY(e.search.Start());
        QTRY_VERIFY(e.countStarting("Checking ") >= 1);
        e.search.StopAndWait();
        QVERIFY(!e.search.running());
        QCOMPARE(e.log.lastLine(), Finished);
    }

    // A second start while one runs is refused; the first one is untouched.
    void oneSearchAtATime()
    {
        SimEngines e(ThreeMeters);
        QVERIFY(e.search.Start());
        QVERIFY(!e.search.Start());
        e.search.StopAndWait();
        QCOMPARE(e.count(Finished), 1);
    }

    void globalInitialisationFirst()
    {
        SimEngines e(ThreeMeters);
        DialogSettings v = e.settings.values;
        v.globalInit = true;
        e.settings.setValues(v);
        QVERIFY(e.search.Start());
        QCOMPARE(e.countStarting("Checking "), 0); // 1400 ms pass before the first probe
        QTRY_VERIFY_WITH_TIMEOUT(e.countStarting("Checking ") >= 1, 5000);
        e.search.StopAndWait();
    }

    void singleFind_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("placed");
        QTest::newRow("meter on the bus") << "12345678" << true;
        QTest::newRow("no such meter") << "99999999" << false;
        QTest::newRow("partial wildcard sends nothing") << "1234FFFF" << false;
    }
    void singleFind()
    {
        QFETCH(QString, id);
        QFETCH(bool, placed);
        SimEngines e(ThreeMeters);
        QSignalSpy released(&e.channel, &Channel::released);
        e.find.FindOne(id);
        QVERIFY(e.find.running());
        QTRY_VERIFY_WITH_TIMEOUT(released.count() == 1, 5000);
        QCOMPARE(e.rowsWithId(id), placed ? 1 : 0);
        QCOMPARE(e.count("No response from device " + id), placed ? 0 : 1);
        QCOMPARE(e.count("0xE5 (Acknowledge)"), placed ? 1 : 0);
        QVERIFY(!e.find.running());
        // Deselected afterwards: the meter no longer answers at FDh.
        sim::FrameCutter cutter;
        QVERIFY(e.bus->hear(cutter, BuildShortFrame(mbus::REQ_UD2, mbus::AddrSelected), "test").isEmpty());
    }

    // Two meters with one ID cannot be told apart: the search says so once, lists the ID
    // with a note and still finds the meter beside them.
    void sharedIdIsNamed_data()
    {
        QTest::addColumn<bool>("lsb");
        QTest::newRow("lsb") << true;
        QTest::newRow("msb") << false;
    }
    void sharedIdIsNamed()
    {
        QFETCH(bool, lsb);
        SimEngines e(Twins);
        e.setLsb(lsb);
        QSignalSpy shared(&e.search, &SecondarySearch::sharedIdFound);
        QVERIFY(e.search.Start());
        QTRY_VERIFY_WITH_TIMEOUT(!e.search.running(), 30000);
        QCOMPARE(e.count("Two or more meters answer as 12345678"), 1);
        QCOMPARE(shared.count(), 1);
        QCOMPARE(shared.at(0).at(0).toString(), QStringLiteral("12345678"));
        QCOMPARE(e.rowsWithId("12345678"), 1);
        QCOMPARE(e.rowsWithId("25012034"), 1);
        for (int r = 1; r < e.table.gridRowCount(); ++r)
            if (e.table.Cell(r, MeterTable::ColId) == u"12345678")
                QCOMPARE(e.table.Cell(r, MeterTable::ColModel), MeterTable::SharedIdNote);
        QCOMPARE(e.log.lastLine(), Finished);
    }

    // A search inside a pattern: every selection keeps its digits, and only the meters
    // inside it are found.
    void searchFromAPattern()
    {
        SimEngines e(ThreeMeters);
        e.setLsb(false);
        QVERIFY(e.search.StartFrom(*PatternFromText("1FFFFFFF")));
        QTRY_VERIFY_WITH_TIMEOUT(!e.search.running(), 30000);
        QCOMPARE(e.rowsWithId("15012034"), 1);
        QCOMPARE(e.rowsWithId("12345678"), 1);
        QCOMPARE(e.rowsWithId("25012034"), 0);
        QCOMPARE(e.search.probeCount(), 10);
        QCOMPARE(e.countStarting("Checking 1"), 10);
        QCOMPARE(e.log.lastLine(), Finished);
    }

    // A meter found by its ID sends every telegram while it stays selected, when
    // "Multi-telegram mode" asks for them; the deselection comes after the last one.
    void singleFindFollowsUp_data()
    {
        QTest::addColumn<bool>("multiTelegram");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("three telegrams") << true << "13300013" << QStringList{"0.001", "0.002", "0.003"};
        QTest::newRow("multi-telegram mode off") << false << "13300013" << QStringList{"0.001"};
        QTest::newRow("one telegram") << true << "12345678" << QStringList{"0.009"};
        // Each follow-up toggles the FCB, so a meter that keeps the FCB rule pages on too.
        QTest::newRow("meter keeping its FCB") << true << "13300099" << QStringList{"0.004", "0.005"};
        // The second telegram never comes: the read-out says it is incomplete.
        QTest::newRow("meter breaking off") << true << "13300098" << QStringList{"0.006"};
    }
    void singleFindFollowsUp()
    {
        QFETCH(bool, multiTelegram);
        QFETCH(QString, id);
        QFETCH(QStringList, values);
        const bool breaksOff = id == u"13300098";
        SimEngines e(PagingMeter);
        DialogSettings v = e.settings.values;
        v.multiTelegram = multiTelegram;
        e.settings.setValues(v);
        QStringList decoded;
        QObject::connect(&e.decoder, &ResponseDecoder::telegramDecoded, [&](const DecodedTelegram &t) {
            decoded << t.walk.records.value(0).value;
        });
        QSignalSpy released(&e.channel, &Channel::released);
        QSignalSpy incomplete(&e.find, &SecondaryFind::readOutIncomplete);
        e.find.FindOne(id);
        QTRY_VERIFY_WITH_TIMEOUT(released.count() == 1, 5000);
        QCOMPARE(decoded, values);
        const QString line = "Read-out incomplete: meter " + id + " sent only 1 telegrams";
        QCOMPARE(e.count(line), breaksOff ? 1 : 0);
        QCOMPARE(incomplete.count(), breaksOff ? 1 : 0);
        // The reads at FDh, their FCB toggled from one to the next (7Bh, 5Bh, 7Bh; the one
        // left unanswered too), then one deselection, and no read after it.
        const QString deselect = BuildShortFrame(mbus::SND_NKE, mbus::AddrSelected).toHex(' ').toUpper();
        const qsizetype at = e.wire.indexOf(deselect);
        QVERIFY(at > 0);
        QStringList reads;
        for (int i = 0; i < values.size() + (breaksOff ? 1 : 0); ++i)
            reads << BuildShortFrame(i % 2 ? mbus::REQ_UD2_5B : mbus::REQ_UD2, mbus::AddrSelected).toHex(' ').toUpper();
        QCOMPARE(e.wire.mid(at - reads.size(), reads.size()), reads);
        QCOMPARE(e.wire.size(), at + 1);
        QCOMPARE(e.rowsWithId(id), 1);
        QVERIFY(!e.find.running());
        QVERIFY(!e.singleRead.running());
    }

    // Set address by ID: selection, the address telegram on its acknowledgement, the read
    // that shows the new address, the deselection.
    void setAddressById()
    {
        SimEngines e(ThreeMeters);
        QVERIFY(e.channel.OpenChannel());
        QSignalSpy released(&e.channel, &Channel::released);
        e.find.StartSetAddress("12345678", SendSetAddress(mbus::AddrSelected, 42));
        QTRY_VERIFY_WITH_TIMEOUT(released.count() == 1, 5000);
        QCOMPARE(e.meter("12345678")->address, 42);
        QCOMPARE(e.rowsWithId("12345678"), 1);
        for (int r = 1; r < e.table.gridRowCount(); ++r)
            if (e.table.Cell(r, 0) == "12345678")
                QCOMPARE(e.table.Cell(r, 1), QStringLiteral("42"));
        QVERIFY(!e.find.SelectAddressPending);
    }

    // The address telegram's step stays silent (the meter takes the address without its
    // acknowledgement): the line names the ID that chain asked for, whatever "Find" held.
    void silentAddressStepNamesTheAskedId_data()
    {
        QTest::addColumn<QString>("findBefore"); // the last "Find" before the change
        QTest::newRow("no find before") << "";
        QTest::newRow("another meter found before") << "12345678";
        QTest::newRow("a failed find before") << "99999999";
    }
    void silentAddressStepNamesTheAskedId()
    {
        QFETCH(QString, findBefore);
        SimEngines e(ThreeMeters);
        e.meter("25012034")->silentAddressChange = true;
        if (!findBefore.isEmpty()) {
            QSignalSpy found(&e.channel, &Channel::released);
            e.find.FindOne(findBefore);
            QTRY_VERIFY_WITH_TIMEOUT(found.count() == 1, 5000);
        }
        QVERIFY(e.channel.OpenChannel());
        QSignalSpy released(&e.channel, &Channel::released);
        e.find.StartSetAddress("25012034", SendSetAddress(mbus::AddrSelected, 42));
        QTRY_VERIFY_WITH_TIMEOUT(released.count() == 1, 5000);
        QCOMPARE(e.meter("25012034")->address, 42);
        QCOMPARE(e.count("No response from device 25012034"), 1);
        if (!findBefore.isEmpty())
            QCOMPARE(e.count("No response from device " + findBefore), findBefore == u"99999999" ? 1 : 0);
        QCOMPARE(e.count("No response from device "), 0);
    }

    // A scan start takes the channel from a single find.
    void scanStopsSingleFind()
    {
        SimEngines e(ThreeMeters, 500);
        e.find.FindOne("12345678");
        QVERIFY(e.find.running());
        QVERIFY(e.scan.Start(1, 2));
        QVERIFY(!e.find.running());
        // The find asks nothing more: its selection's acknowledgement, due during the scan,
        // starts no read of the selected meter.
        QTRY_VERIFY_WITH_TIMEOUT(!e.scan.running(), 5000);
        QCOMPARE(e.count("0xE5 (Acknowledge)"), 0);
        QVERIFY(!e.wire.contains(HexDump(e.requests.ReadRequestFrame(mbus::AddrSelected)).trimmed()));
    }
};

QTEST_GUILESS_MAIN(TstSecondarySearch)
#include "tst_secondarysearch.moc"
