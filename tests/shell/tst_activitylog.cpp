// The activity log keeps every line exactly as it was added, whatever its characters,
// though it stores them as UTF-8 bytes.
#include <QAbstractItemModelTester>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>

#include "engine/shell/ActivityLog.h"

using namespace ravset;

class TstActivityLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void linesComeBackUnchanged_data();
    void linesComeBackUnchanged();
    void clearEmptiesIt();
    void boundDropsOldestLines_data();
    void boundDropsOldestLines();
    void receivedTextLineByLine_data();
    void receivedTextLineByLine();
};

void TstActivityLog::linesComeBackUnchanged_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("hex dump and empty line") << QStringList{"Packet: 01 02 FF ", "", "Done!"};
    QTest::newRow("accents and units") << QStringList{"Velocità", "12,5 °C", "m³/h"};
    QTest::newRow("bytes received as text") << QStringList{QString::fromLatin1("\xB0\xFF\x01 end")};
    QTest::newRow("beyond the basic plane") << QStringList{QString::fromUtf8("\xF0\x9F\x94\x8C plug"), "after"};
}

void TstActivityLog::linesComeBackUnchanged()
{
    QFETCH(QStringList, lines);
    ActivityLog log;
    QSignalSpy added(&log, &ActivityLog::lineAdded);
    for (const QString &line : lines)
        log.LogAdd(line);
    QCOMPARE(log.lines(), lines);
    QCOMPARE(log.lineCount(), lines.size());
    QCOMPARE(log.rowCount(), lines.size());
    QCOMPARE(log.lastLine(), lines.last());
    for (int row = 0; row < lines.size(); ++row) {
        QCOMPARE(log.data(log.index(row)).toString(), lines.at(row));
        QCOMPARE(added.at(row).at(0).toString(), lines.at(row));
    }
    QVERIFY(!log.data(log.index(int(lines.size()))).isValid());
    QCOMPARE(std::count(log.lines().begin(), log.lines().end(), lines.last()), 1); // one list per call pair

    log.LogAdd(QStringLiteral("more"));
    QCOMPARE(log.lines(), lines + QStringList{"more"}); // a line added after lines() shows up
}

void TstActivityLog::clearEmptiesIt()
{
    ActivityLog log;
    log.LogAdd(QStringLiteral("one"));
    log.LogAdd(QStringLiteral("two"));
    QCOMPARE(log.lines().size(), 2);
    log.Clear();
    QCOMPARE(log.lineCount(), 0);
    QVERIFY(log.lines().isEmpty());
    QCOMPARE(log.lastLine(), QString());
    log.LogAdd(QStringLiteral("three"));
    QCOMPARE(log.lines(), QStringList{"three"});
}

void TstActivityLog::boundDropsOldestLines_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("added");
    QTest::addColumn<int>("dropped"); // as the notice counts them; 0: no notice
    QTest::newRow("within the bound") << 100 << 100 << 0;
    QTest::newRow("one past it") << 100 << 101 << 12; // down to the notice and the newest 89 lines
    QTest::newRow("far past it") << 100 << 1000 << 903;
    QTest::newRow("the default bound") << ActivityLog::DefaultMaxLines << 200 << 0;
}

// A log that grows without end (a flood of junk logged line by line) keeps its newest lines
// up to the bound and one first line that says how many older ones went.
void TstActivityLog::boundDropsOldestLines()
{
    QFETCH(int, bound);
    QFETCH(int, added);
    QFETCH(int, dropped);
    QCOMPARE(ActivityLog::DefaultMaxLines, 100000);
    ActivityLog log;
    if (bound != ActivityLog::DefaultMaxLines)
        log.setMaxLines(bound);
    QSignalSpy removed(&log, &QAbstractItemModel::rowsRemoved);
    // A view follows the drops by the model's signals: they must say exactly what changed.
    QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int i = 0; i < added; ++i)
        log.LogAdd(QStringLiteral("line %1").arg(i));
    QVERIFY(log.lineCount() <= bound);
    QCOMPARE(log.rowCount(), log.lineCount());
    QCOMPARE(log.lastLine(), QStringLiteral("line %1").arg(added - 1));
    if (dropped == 0) {
        QCOMPARE(log.lineCount(), added);
        QCOMPARE(log.line(0), QStringLiteral("line 0"));
        QVERIFY(removed.isEmpty());
        return;
    }
    QCOMPARE(log.line(0), QStringLiteral("Older lines dropped: %1 (the log keeps %2 lines)")
                              .arg(QLocale(QLocale::English).toString(dropped), QLocale(QLocale::English).toString(bound)));
    // Every line after the notice is in order, and none of them is lost from the newest end.
    QCOMPARE(log.line(1), QStringLiteral("line %1").arg(dropped));
    QCOMPARE(log.lineCount(), 1 + added - dropped);
    QCOMPARE(log.lines().filter(QStringLiteral("Older lines dropped")).size(), 1);
    QVERIFY(!removed.isEmpty());
}

void TstActivityLog::receivedTextLineByLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("a receiver's service reply")
        << "Tamrix service\nDate: 05/03/24 Time: 10:22:33\npito=1 nrol=0\n"
        << QStringList{"Tamrix service", "Date: 05/03/24 Time: 10:22:33", "pito=1 nrol=0"};
    QTest::newRow("CR LF and a last line without end") << "wmod=1 rtra=0\r\nentries 0"
                                                         << QStringList{"wmod=1 rtra=0", "entries 0"};
    QTest::newRow("CR alone") << "one\rtwo\r" << QStringList{"one", "two"};
    QTest::newRow("an empty line inside") << "one\n\nthree\n" << QStringList{"one", "", "three"};
    QTest::newRow("one line") << "Done!\n" << QStringList{"Done!"};
    QTest::newRow("no line end") << "Error" << QStringList{"Error"};
}

void TstActivityLog::receivedTextLineByLine()
{
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    ActivityLog log;
    log.LogReceivedText(text);
    QCOMPARE(log.lines(), lines);
}

QTEST_GUILESS_MAIN(TstActivityLog)
#include "tst_activitylog.moc"
