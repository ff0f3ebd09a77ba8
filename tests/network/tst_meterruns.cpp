#include "TinyBus.h"

#include "engine/bus/BusArbiter.h"
#include "engine/link/Channel.h"
#include "engine/decode/FullReport.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ReadAllRun.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/RunProgress.h"
#include "engine/network/ScanRun.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/network/SingleReadRun.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace ravset;
using namespace ravset::testing;

namespace {
QByteArray req(int a, std::uint8_t c = mbus::REQ_UD2) { return BuildShortFrame(c, std::uint8_t(a)); }
QByteArray nke(int a) { return BuildShortFrame(mbus::SND_NKE, std::uint8_t(a)); }
} // namespace

// The scan, the single reads and the batch runs against meters behind a loopback LAN adapter.
class TstMeterRuns : public QObject {
    Q_OBJECT

    std::unique_ptr<TinyBus> bus;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<LiveSettings> settings;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<MeterTable> table;
    std::unique_ptr<FullReport> report;
    std::unique_ptr<ResponseDecoder> decoder;
    std::unique_ptr<RunProgress> progress;
    std::unique_ptr<BusArbiter> arbiter;
    std::unique_ptr<MeterRequests> requests;
    std::unique_ptr<ScanRun> scan;
    std::unique_ptr<ReadAllRun> readAll;
    std::unique_ptr<SelectedRowsRun> rows;
    std::unique_ptr<SingleReadRun> reads;

    int countLines(const QString &line) const { return int(log->lines().count(line)); }
    void waitForEnd()
    {
        QTRY_VERIFY_WITH_TIMEOUT(!arbiter->anyRunning() && !scan->Timer_respond().isActive()
                                     && !reads->Timer_respond().isActive(), 20000);
    }
    void tableRows(const QList<QStringList> &rows) // id, address per row
    {
        QVector<QStringList> data;
        for (const QStringList &r : rows)
            data.append(r);
        table->SetDataRows(data, false);
    }

private Q_SLOTS:
    void init()
    {
        bus = std::make_unique<TinyBus>();
        log = std::make_unique<ActivityLog>();
        settings = std::make_unique<LiveSettings>();
        settings->values.usePlexa = true;
        settings->values.remoteIp = QStringLiteral("127.0.0.1");
        settings->values.remotePort = QString::number(bus->port());
        settings->values.ethTimeout = 20;
        settings->values.retries = 0;
        channel = std::make_unique<Channel>(*log, *settings);
        table = std::make_unique<MeterTable>();
        report = std::make_unique<FullReport>();
        decoder = std::make_unique<ResponseDecoder>(*log, *settings, *table, *report);
        progress = std::make_unique<RunProgress>();
        arbiter = std::make_unique<BusArbiter>();
        requests = std::make_unique<MeterRequests>(*log, *settings, *channel, *table, *decoder, *progress);
        scan = std::make_unique<ScanRun>(*arbiter, *requests);
        readAll = std::make_unique<ReadAllRun>(*arbiter, *requests);
        rows = std::make_unique<SelectedRowsRun>(*arbiter, *requests);
        reads = std::make_unique<SingleReadRun>(*arbiter, *requests, *rows);
        settings->setResponseTimeoutMs(120);
        bus->answers[2] = {MeterFrame(2, QStringLiteral("00001111"), 12345)};
        bus->answers[4] = {MeterFrame(4, QStringLiteral("00002222"), 500)};
    }
    void cleanup()
    {
        reads.reset();
        rows.reset();
        readAll.reset();
        scan.reset();
        requests.reset();
        arbiter.reset();
        progress.reset();
        decoder.reset();
        report.reset();
        table.reset();
        channel.reset();
        settings.reset();
        log.reset();
        bus.reset();
    }

    void readRequestBytes()
    {
        QCOMPARE(requests->ReadRequestFrame(5), QByteArray::fromHex("107b058016"));
        settings->values.use5B = true;
        QCOMPARE(requests->ReadRequestFrame(5), QByteArray::fromHex("105b056016"));
    }

    void scanFindsMetersInOrder()
    {
        QSignalSpy started(scan.get(), &BusRun::started);
        QSignalSpy finished(scan.get(), &BusRun::finished);
        QSignalSpy ended(scan.get(), &ScanRun::scanEnded);
        QVERIFY(scan->Start(1, 5));
        QVERIFY(progress->visible);
        QCOMPARE(progress->maximum, 4);
        waitForEnd();
        QCOMPARE(started.count(), 1);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(ended.at(0).at(0).toInt(), 2); // meters 2 and 4
        QVERIFY(ended.at(0).at(1).toLongLong() > 0);
        QCOMPARE(bus->received, (QList<QByteArray>{req(1), req(2), req(3), req(4), req(5)}));
        QCOMPARE(table->gridRowCount(), 4);
        QCOMPARE(table->Row(1).mid(0, 2), (QStringList{"00001111", "2"}));
        QCOMPARE(table->Cell(1, MeterTable::ColValue), QStringLiteral("12.345"));
        QCOMPARE(table->Cell(1, MeterTable::ColUnit), QStringLiteral("m3"));
        QCOMPARE(table->Cell(1, MeterTable::ColMedium), QStringLiteral("Water"));
        QCOMPARE(table->Cell(1, MeterTable::ColModel), QStringLiteral("VORN-5"));
        QCOMPARE(table->Cell(1, MeterTable::ColPulse), QStringLiteral("10ms"));
        QCOMPARE(table->Row(2).mid(0, 2), (QStringList{"00002222", "4"}));
        QCOMPARE(table->Cell(3, 0), QString());
        // no "Reading device " line for the first request
        QCOMPARE(countLines(QStringLiteral("Reading device 1")), 0);
        QCOMPARE(countLines(QStringLiteral("Reading device 5")), 1);
        QVERIFY(!progress->visible);
        QVERIFY(!scan->running());
    }

    void reversedRangeIsSwapped()
    {
        QSignalSpy swapped(scan.get(), &ScanRun::rangeSwapped);
        QVERIFY(scan->Start(4, 3));
        waitForEnd();
        QCOMPARE(swapped.count(), 1);
        QCOMPARE(swapped.at(0), (QVariantList{3, 4}));
        QCOMPARE(bus->received, (QList<QByteArray>{req(3), req(4)}));
    }

    void retriesOnSilentAddress_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("no retry") << 0;
        QTest::newRow("two retries") << 2;
    }
    void retriesOnSilentAddress()
    {
        QFETCH(int, retries);
        settings->values.retries = retries;
        QVERIFY(scan->Start(7, 8));
        waitForEnd();
        QCOMPARE(bus->countOf(req(7)), retries + 1);
        QCOMPARE(bus->countOf(req(8)), retries + 1);
        QCOMPARE(countLines(QStringLiteral("Reading device 7")), retries);
        QCOMPARE(countLines(QStringLiteral("Reading device 8")), retries + 1);
    }

    void garbageAnswerIsRetriedAndLeavesTable()
    {
        settings->values.retries = 1;
        bus->answers[6] = {QByteArray::fromHex("68 05 05 68 08 06 72 00 00 16")};
        QVERIFY(scan->Start(6, 6));
        waitForEnd();
        QCOMPARE(bus->countOf(req(6)), 2);
        QVERIFY(countLines(QStringLiteral("Wrong CRC")) >= 1);
        QCOMPARE(table->gridRowCount(), 2);
        QCOMPARE(table->Cell(1, 0), QString());
    }

    void linkResetSequence()
    {
        scan->SetUseNke(true);
        QVERIFY(scan->Start(2, 3));
        waitForEnd();
        QCOMPARE(bus->received, (QList<QByteArray>{nke(2), req(2), nke(3)}));
        QCOMPARE(countLines(QStringLiteral("0xE5 (Acknowledge) 1")), 1);
        QCOMPARE(countLines(QStringLiteral("Reading device 2")), 1);
        QCOMPARE(table->Cell(1, 1), QStringLiteral("2"));
    }

    void globalInitialisationFirst()
    {
        settings->values.globalInit = true;
        QVERIFY(scan->Start(2, 2));
        waitForEnd();
        QCOMPARE(bus->received, (QList<QByteArray>{nke(255), req(2)}));
    }

    void stopHaltsAtOnceAndKeepsRows()
    {
        QVERIFY(scan->Start(2, 200));
        QTRY_COMPARE_WITH_TIMEOUT(table->Cell(1, 1), QStringLiteral("2"), 5000);
        scan->Stop();
        QVERIFY(!scan->running());
        QCOMPARE(table->Cell(1, 0), QStringLiteral("00001111"));
        QVERIFY(!progress->visible);
        // Nothing more goes out for the stopped scan: a scan of a silent address, which waits
        // out a whole timeout, is all the bus hears after the stop.
        const qsizetype sent = bus->received.size();
        QVERIFY(scan->Start(7, 7));
        waitForEnd();
        QCOMPARE(bus->received.mid(sent), QList<QByteArray>{req(7)});
    }

    // The adapter closes the link as the request after the first meter's answer arrives:
    // the run ends with one line instead of asking every address left, and the row read stays.
    void lostLinkEndsTheRun_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("line");
        QTest::newRow("scan") << "scan" << "Connection lost: scan stopped at address 3";
        QTest::newRow("read all") << "read all" << "Connection lost: read all stopped at row 2";
        QTest::newRow("selected rows") << "selected rows" << "Connection lost: run on the selected rows stopped at row 2";
    }
    void lostLinkEndsTheRun()
    {
        QFETCH(QString, run);
        QFETCH(QString, line);
        bus->answers.remove(4);
        bus->hangUpOn = req(3);
        tableRows({{"", "2"}, {"", "3"}, {"", "5"}, {"", "6"}, {"", "7"}, {"", "8"}});
        table->SelectAllDataRows();
        if (run == QLatin1String("scan")) {
            QVERIFY(scan->Start(2, 200));
        } else if (run == QLatin1String("read all")) {
            QVERIFY(readAll->Start());
        } else {
            QVERIFY(channel->OpenChannel());
            QVERIFY(rows->Start(BatchJob::Read));
        }
        waitForEnd();
        QCOMPARE(countLines(line), 1);
        QVERIFY(!scan->Timer_respond().isActive());
        QVERIFY(!progress->visible);
        QCOMPARE(bus->received.last(), req(3));
        const int answered = run == QLatin1String("scan") ? 7 : 1; // the scan adds its meters after the rows
        QCOMPARE(table->Cell(answered, 0), QStringLiteral("00001111"));
        QVERIFY(!log->lastLine().startsWith(QStringLiteral("Reading device")));
    }

    void readsWaitForARunningScan()
    {
        QVERIFY(scan->Start(2, 200));
        QTRY_COMPARE_WITH_TIMEOUT(table->Cell(1, 1), QStringLiteral("2"), 5000);
        table->SetRowSelected(1, true);
        QVERIFY(!reads->ReadSelected());
        readAll->Start();
        QVERIFY(scan->running());
        QVERIFY(!readAll->running());
        scan->Stop();
    }

    // A read-all holds the channel too: a read from the table's menu or keys waits for it
    // instead of sending between its rows.
    void readsWaitForARunningReadAll()
    {
        tableRows({{"", "7"}, {"", "8"}, {"", "9"}});
        table->FocusCell(0, 1);
        table->SetRowSelected(1, true);
        QVERIFY(readAll->Start());
        QVERIFY(!readAll->Start());
        QVERIFY(!reads->ReadSelected());
        QVERIFY(!reads->FullRead());
        QVERIFY(!reads->running());
        waitForEnd();
        QCOMPARE(bus->received, (QList<QByteArray>{req(7), req(8), req(9)}));
    }

    void singleRead_data()
    {
        QTest::addColumn<bool>("broadcast");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("selected meter") << false << req(4);
        QTest::newRow("broadcast") << true << req(254);
    }
    void singleRead()
    {
        QFETCH(bool, broadcast);
        QFETCH(QByteArray, request);
        bus->answers.remove(2);
        tableRows({{"x", "4"}, {"y", "7"}});
        table->FocusCell(0, 1);
        table->SetRowSelected(1, true);
        reads->SetBroadcast(broadcast);
        reads->ReadSelected();
        waitForEnd();
        QCOMPARE(bus->received, (QList<QByteArray>{request}));
        QCOMPARE(table->Cell(1, 0), QStringLiteral("00002222"));
        QCOMPARE(table->Cell(2, 0), QStringLiteral("y"));
    }

    void singleReadWithoutAnswerOrSelection()
    {
        tableRows({{"x", "9"}});
        reads->ReadSelected();
        QCOMPARE(log->lastLine(), QStringLiteral("Nothing selected from the table..."));
        table->FocusCell(0, 1);
        table->SetRowSelected(1, true);
        reads->ReadSelected();
        waitForEnd();
        QCOMPARE(log->lastLine(), QStringLiteral("No response from address 9"));
        QCOMPARE(table->Cell(1, 0), QStringLiteral("x"));
    }

    void answerFromAnotherAddressChangesNoRow()
    {
        bus->answers[3] = {MeterFrame(5, QStringLiteral("00005555"), 1)};
        tableRows({{"x", "3"}});
        table->FocusCell(0, 1);
        table->SetRowSelected(1, true);
        reads->ReadSelected();
        waitForEnd();
        QCOMPARE(table->Row(1).mid(0, 2), (QStringList{"x", "3"}));
        QCOMPARE(table->gridRowCount(), 2);
    }

    // A meter of three telegrams read by each run that reads meters: the follow-ups while
    // "Multi-telegram mode" is ticked, each toggling the FCB of the request before it.
    void multiTelegram_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<bool>("repeats"); // the meter sends its first telegram again and again
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("incomplete"); // "Read-out incomplete" is said
        for (const char *run : {"single read", "read all", "scan"}) {
            const QByteArray name(run);
            QTest::newRow(name + ": follow-ups fetched") << run << true << false << 3 << "3.000" << false;
            QTest::newRow(name + ": setting off") << run << false << false << 1 << "0.001" << false;
            // A meter that answers the next request with the telegram before once more would
            // never end the chain: it ends there, said to be incomplete.
            QTest::newRow(name + ": a repeated telegram ends the chain") << run << true << true << 2 << "0.001" << true;
        }
    }
    void multiTelegram()
    {
        QFETCH(QString, run);
        QFETCH(bool, setting);
        QFETCH(bool, repeats);
        QFETCH(int, requests);
        QFETCH(QString, value);
        QFETCH(bool, incomplete);
        QSignalSpy incompleteSpy(reads.get(), &SingleReadRun::readOutIncomplete);
        settings->values.multiTelegram = setting;
        bus->answers[4] = {MeterFrame(4, QStringLiteral("00002222"), 1, true)};
        if (!repeats)
            bus->answers[4] << MeterFrame(4, QStringLiteral("00002222"), 2, true)
                            << MeterFrame(4, QStringLiteral("00002222"), 3000);
        tableRows({{"", "4"}});
        if (run == u"scan") {
            table->ClearTable();
            QVERIFY(scan->Start(4, 4));
        } else if (run == u"read all") {
            QVERIFY(readAll->Start());
        } else {
            table->FocusCell(0, 1);
            table->SetRowSelected(1, true);
            reads->ReadSelected();
        }
        waitForEnd();
        // Each follow-up toggles the FCB of the request before it.
        QList<QByteArray> sent;
        for (int i = 0; i < requests; ++i)
            sent << req(4, i % 2 ? mbus::REQ_UD2_5B : mbus::REQ_UD2);
        QCOMPARE(bus->received, sent);
        QCOMPARE(table->Cell(1, MeterTable::ColValue), value);
        QCOMPARE(table->Cell(1, MeterTable::ColId), QStringLiteral("00002222"));
        QCOMPARE(table->Cell(2, MeterTable::ColId), QString()); // one row for the meter
        QCOMPARE(countLines("Read-out incomplete: meter 00002222 sent only 1 telegrams"), incomplete ? 1 : 0);
        QCOMPARE(incompleteSpy.count(), incomplete && run == u"single read" ? 1 : 0);
    }

    void fullReadWritesReportNotTable()
    {
        tableRows({{"x", "2"}});
        table->FocusCell(0, 1);
        table->SetRowSelected(1, true);
        QSignalSpy written(decoder.get(), &ResponseDecoder::reportWritten);
        reads->FullRead();
        waitForEnd();
        QCOMPARE(written.count(), 1);
        QCOMPARE(table->Cell(1, 0), QStringLiteral("x"));
        QVERIFY(report->lines().size() >= 5);
        QVERIFY(report->lines().at(1).startsWith(QStringLiteral("ID:00001111, Mfr: QVX")));
        QVERIFY(report->lines().at(report->lines().size() - 2).startsWith(QStringLiteral("Decoded at ")));
        // header row, one record row, the time stamp, an empty row and the free row
        QCOMPARE(report->CsvLines(QStringLiteral(";")).size(), 5);
        QVERIFY(!reads->fullReadRequested());
    }

    void pendingReReadAfterAcknowledge()
    {
        tableRows({{"x", "2"}});
        table->FocusCell(0, 1);
        QVERIFY(channel->OpenChannel());
        reads->Await(requests->Reset(2), true); // stands for a configuration telegram the meter acknowledges
        waitForEnd();
        QCOMPARE(bus->received, (QList<QByteArray>{nke(2), req(2)}));
        QCOMPARE(table->Cell(1, 0), QStringLiteral("00001111"));
        QVERIFY(!reads->pendingReRead());
    }

    void readAllPassesRowWithoutAddress()
    {
        settings->values.retries = 1;
        tableRows({{"", "2"}, {"", "3"}, {"", ""}, {"", "4"}});
        readAll->Start();
        QVERIFY(readAll->running());
        waitForEnd();
        QCOMPARE(bus->received, (QList<QByteArray>{req(2), req(3), req(3), req(4)}));
        QCOMPARE(table->Cell(1, 0), QStringLiteral("00001111"));
        QCOMPARE(table->Cell(4, 0), QStringLiteral("00002222"));
        QVERIFY(!progress->visible);
    }

    // A row that gets no request (the table's empty last row, a flagged row without an
    // address) must not decode the previous row's answer a second time.
    void oneAnswerOneDecode_data()
    {
        QTest::addColumn<bool>("overAll");
        QTest::newRow("read all, empty last row") << true;
        QTest::newRow("selected rows, flagged row without address") << false;
    }
    void oneAnswerOneDecode()
    {
        QFETCH(bool, overAll);
        QVector<QStringList> data{{"", "2"}};
        if (!overAll)
            data.append(QStringList{"", ""});
        table->SetDataRows(data, overAll);
        if (overAll) {
            readAll->Start();
        } else {
            table->SelectAllDataRows();
            QVERIFY(channel->OpenChannel());
            QVERIFY(rows->Start(BatchJob::Read));
        }
        waitForEnd();
        QCOMPARE(bus->countOf(req(2)), 1);
        int answers = 0;
        for (const QString &line : log->lines())
            answers += line.startsWith(QStringLiteral("Respond: ")) ? 1 : 0;
        QCOMPARE(answers, 1);
        QCOMPARE(table->Cell(1, 0), QStringLiteral("00001111"));
    }

    void selectedRowsOnly()
    {
        tableRows({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
        table->SetRowSelected(2, true);
        table->SetRowSelected(4, true);
        table->FocusCell(0, 2);
        reads->ReadSelected(); // more than one flag: the selected-rows read
        QVERIFY(rows->running());
        QCOMPARE(rows->job(), BatchJob::Read);
        waitForEnd();
        QCOMPARE(bus->received, (QList<QByteArray>{req(2), req(4)}));
        QCOMPARE(table->Cell(1, 0), QStringLiteral("a"));
        QCOMPARE(table->Cell(2, 0), QStringLiteral("00001111"));
        QCOMPARE(table->Cell(3, 0), QStringLiteral("c"));
        QCOMPARE(table->Cell(4, 0), QStringLiteral("00002222"));
        QCOMPARE(rows->job(), BatchJob::None);
    }

    void configurationJobSendsRetriesPlusOne()
    {
        settings->values.retries = 1;
        QList<int> sentTo;
        rows->SetJobSender(BatchJob::SetBaud, [&](int, int address, const QString &) {
            sentTo << address;
            return LinkReset(address); // acknowledged with E5h like a configuration telegram
        });
        tableRows({{"a", "2"}, {"b", "4"}});
        table->SelectAllDataRows();
        QVERIFY(rows->Start(BatchJob::SetBaud));
        // a configuration job locks the configuration group as well as the search group
        QCOMPARE(arbiter->locked(), (LockSet{Lock::Group_search, Lock::Group_advanced}));
        waitForEnd();
        QCOMPARE(sentTo, (QList<int>{2, 2, 4, 4}));
    }

    void fullReadWithoutTargetLeavesNormalMode()
    {
        tableRows({{"x", ""}});
        table->FocusCell(0, 1);
        reads->FullRead(); // nothing selected
        QVERIFY(!reads->fullReadRequested());
        table->SetRowSelected(1, true);
        reads->FullRead(); // no address
        QVERIFY(!reads->fullReadRequested());
        QVERIFY(!reads->Timer_respond().isActive());
    }

    void readBacksFollowTheReadInOrder()
    {
        tableRows({{"x", "2"}});
        table->FocusCell(0, 1);
        table->SetRowSelected(1, true);
        reads->QueueReadBack(SingleReadRun::ManufacturerFilter);
        reads->QueueReadBack(SingleReadRun::MediumFilter);
        QSignalSpy due(reads.get(), &SingleReadRun::readBackDue);
        reads->ReadSelected();
        QTRY_COMPARE_WITH_TIMEOUT(due.count(), 2, 5000);
        QCOMPARE(due.at(0).at(0).value<SingleReadRun::ReadBack>(), SingleReadRun::ManufacturerFilter);
        QCOMPARE(due.at(1).at(0).value<SingleReadRun::ReadBack>(), SingleReadRun::MediumFilter);
        for (int which = 0; which < SingleReadRun::ReadBackKinds; ++which)
            QVERIFY(!reads->readBackQueued(SingleReadRun::ReadBack(which)));
    }

    void unansweredReadDropsQueuedReadBacks()
    {
        tableRows({{"x", "9"}});
        table->FocusCell(0, 1);
        table->SetRowSelected(1, true);
        reads->QueueReadBack(SingleReadRun::IdentificationFilter);
        QSignalSpy due(reads.get(), &SingleReadRun::readBackDue);
        reads->ReadSelected();
        waitForEnd();
        QVERIFY(!reads->readBackQueued(SingleReadRun::IdentificationFilter));
        QVERIFY(!reads->readBackPending());
        QCOMPARE(due.count(), 0);
    }

    // Each row is asked again on its own (never the next row's activation in the same tick):
    // every row ends with its own line.
    void activationJobRetriesEachRowOnItsOwn()
    {
        settings->values.retries = 1;
        QStringList sent;
        rows->SetJobSender(BatchJob::RavelinActivation, [&](int, int, const QString &id) {
            sent << id;
            return Sending{};
        });
        tableRows({{"0000000A", "1"}, {"", "2"}, {"0000000C", "3"}});
        table->SelectAllDataRows();
        QVERIFY(channel->OpenChannel());
        QVERIFY(rows->Start(BatchJob::RavelinActivation));
        waitForEnd();
        // the row without an identification number gets no activation
        QCOMPARE(sent, (QStringList{"0000000A", "0000000A", "0000000C", "0000000C"}));
        QCOMPARE(countLines("Ravelin activation: 0 of 3 IDs acknowledged; nothing sent to 0000000A, row 2, 0000000C"), 1);
    }

    void timeoutReachesEveryTimer()
    {
        settings->setResponseTimeoutMs(40);
        QCOMPARE(scan->Timer_respond().interval(), 40);
        QCOMPARE(reads->Timer_respond().interval(), 40);
        QCOMPARE(readAll->Timer_readall().interval(), 40);
        QCOMPARE(rows->Timer_set().interval(), 40);
    }
};

QTEST_GUILESS_MAIN(TstMeterRuns)
#include "tst_meterruns.moc"
