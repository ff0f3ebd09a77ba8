#include "TinyBus.h"

#include "engine/decode/FullReport.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/MeterTable.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/decode/Telegram.h"
#include "protocol/link/HexDump.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravset;
using namespace ravset::testing;

namespace {
// A water meter answer with three volume records.
QByteArray threeRecordFrame()
{
    QByteArray frame = MeterFrame(3, QStringLiteral("00003333"), 100);
    QByteArray data = frame.mid(7, frame.size() - 9);
    for (int i = 0; i < 2; ++i)
        data += QByteArray::fromHex("0413") + QByteArray::fromHex("0a000000");
    return BuildLongFrame(mbus::RSP_UD, 3, 0x72, data);
}
} // namespace

// DecodeResponse over the table and the report, and the report's own operations.
class TstFullReport : public QObject {
    Q_OBJECT

    ActivityLog log;
    LiveSettings settings;
    MeterTable table;
    FullReport report;
    ResponseDecoder decoder{log, settings, table, report};

private Q_SLOTS:
    void init()
    {
        log.Clear();
        report.Clear();
        table.ClearTable();
    }

    void rejectedAnswers_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QStringList>("messages");
        const QByteArray good = MeterFrame(3, QStringLiteral("00003333"), 100);
        QByteArray badSumAndStop = good;
        badSumAndStop[good.size() - 2] = char(good.at(good.size() - 2) + 1);
        badSumAndStop[good.size() - 1] = char(0x17);
        QTest::newRow("seven bytes") << QByteArray::fromHex("68010168080372") << QStringList{};
        QTest::newRow("sum and stop") << badSumAndStop << QStringList{"Wrong CRC", "Wrong STOP byte"};
        QTest::newRow("one byte") << QByteArray(1, char(0x55)) << QStringList{};
        QByteArray truncated = good; // the header promises three bytes more than arrived
        truncated[1] = truncated[2] = char(good.at(1) + 3);
        QTest::newRow("truncated") << truncated << QStringList{"Wrong length in the header"};
        QTest::newRow("checks pass, no room for the header")
            << QByteArray::fromHex("680303680805727F16") << QStringList{ShortHeaderMessage()};
    }
    void rejectedAnswers()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QStringList, messages);
        table.SetDataRows({{"x", "3"}}, false);
        QVERIFY(!decoder.DecodeResponse(frame, PlacementMode::ByAddress));
        QCOMPARE(log.lines().first(), QStringLiteral("Respond: ") + HexDump(frame));
        QCOMPARE(log.lines().mid(1), messages);
        QCOMPARE(table.Cell(1, 0), QStringLiteral("x"));
    }

    void normalReadPlacesAndAddsRecordRows()
    {
        table.SetDataRows({{"x", "3"}}, false);
        QVERIFY(decoder.DecodeResponse(threeRecordFrame(), PlacementMode::ByAddress));
        QCOMPARE(table.Cell(1, 0), QStringLiteral("00003333"));
        QCOMPARE(table.Cell(1, MeterTable::ColValue), QStringLiteral("0.100"));
        QCOMPARE(decoder.GridFullTelegram().size(), 3);
        // the record rows without any header rows, then the free row
        QCOMPARE(report.tableRowCount(), 1 + 3 + 1);
        QVERIFY(report.lines().isEmpty()); // no report text outside full reads
    }

    void fullReadLayout()
    {
        table.SetDataRows({{"x", "3"}}, false);
        QSignalSpy written(&decoder, &ResponseDecoder::reportWritten);
        const QDateTime before = QDateTime::currentDateTime();
        QVERIFY(decoder.DecodeResponse(threeRecordFrame(), PlacementMode::ByAddress, AnswerTo::Report));
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(written.count(), 1);
        // the stamp shows the time and date as the table's Time and Date columns do
        const auto stampAt = [](const QDateTime &t) {
            return QStringLiteral("Decoded at ") + MeterTable::ReadingTimeText(t.time()) + QStringLiteral(", ")
                   + MeterTable::ReadingDateText(t.date());
        };
        QVERIFY(report.lines().value(5) == stampAt(before) || report.lines().value(5) == stampAt(after));
        QCOMPARE(table.Cell(1, 0), QStringLiteral("x"));
        const QStringList csv = report.CsvLines(QStringLiteral(";"));
        QCOMPARE(csv.size(), 7);
        QVERIFY(csv[0].startsWith(QStringLiteral("ID:00003333;Mfr:QVX;Main medium: Water;Access Counter: 1")));
        QVERIFY(csv[4].startsWith(QStringLiteral("Decoded at ")));
        QCOMPARE(csv[5], QStringLiteral(";;;;;"));
        QCOMPARE(csv[6], QStringLiteral(";;;;;"));
        const QStringList &lines = report.lines();
        QCOMPARE(lines.size(), 2 + 3 + 2);
        QCOMPARE(lines[0], QStringLiteral("ID:00003333, Mfr: QVX, Main medium: Water"));
        QVERIFY(lines[1].startsWith(QStringLiteral("Access counter: 1, Status: 40, Model: VORN-5")));
        QVERIFY(lines[lines.size() - 2].startsWith(QStringLiteral("Decoded at ")));
        QCOMPARE(lines.last(), QString());
    }

    void clearLeavesOneFreeRow()
    {
        decoder.DecodeResponse(threeRecordFrame(), PlacementMode::ByAddress, AnswerTo::Report);
        report.Clear();
        QCOMPARE(report.CsvLines(QStringLiteral(",")), QStringList{QStringLiteral(",,,,,")});
        QVERIFY(report.lines().isEmpty());
        const FullReport fresh;
        QCOMPARE(fresh.lines(), QStringList{QString()}); // one empty line at start
        QCOMPARE(fresh.tableRowCount(), 2);
    }
};

QTEST_GUILESS_MAIN(TstFullReport)
#include "tst_fullreport.moc"
