// The Tamrix engine objects against the simulator library in this process: the radio-meter
// table's rules, the acquisition over the LAN adapter and a pseudo-terminal, and the
// programming run's passes, replies, retries and stop.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/accounts/UserRights.h"
#include "engine/bus/BusArbiter.h"
#include "support/OperatorRights.h"
#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "engine/network/MeterTable.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/tamrix/AcquisitionRun.h"
#include "engine/tamrix/ProgrammingRun.h"
#include "engine/tamrix/RadioMeterKeys.h"
#include "engine/tamrix/RadioTable.h"
#include "engine/tamrix/TamrixReceiver.h"
#include "lib/Bus.h"
#include "protocol/radio/RadioKeys.h"
#include "lib/SimLog.h"
#include "lib/Tamrix.h"
#include "lib/Transports.h"

using namespace ravset;
using namespace ravset::sim;

namespace {

// A Tamrix with three radio meters (cold water with a short header, an allocator with a
// long header, a second telegram of the first meter's kind with another ID); address 9 is
// silent on "set entr=".
const char *RadioBus = R"({"meters": [], "tamrix": [{"silentEntries": [9], "radioMeters": [
  {"manufacturer": "KAM", "id": "12345678", "version": 27, "deviceType": 22, "payload": "0102", "periodMs": 60},
  {"manufacturer": "TCH", "id": "87654321", "version": 2, "deviceType": 8, "ci": "72", "longId": "55443322",
   "payload": "", "periodMs": 60},
  {"manufacturer": "APA", "id": "00112233", "version": 5, "deviceType": 7, "payload": "AA", "periodMs": 90}]}]})";

tamrix::RadioRow radioRow(const QString &id)
{
    tamrix::RadioRow r;
    r.id = id;
    r.telegram = QStringLiteral("7A ");
    return r;
}

} // namespace

class TstTamrixEngine : public QObject {
    Q_OBJECT

    std::unique_ptr<Bus> bus;
    std::unique_ptr<BusArbiter> arbiter;
    std::unique_ptr<UserRights> rights;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<LiveSettings> settings;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<CustomCommand> custom;
    std::unique_ptr<RadioTable> table;
    std::unique_ptr<TamrixReceiver> receiver;
    std::unique_ptr<RunProgress> progress;
    std::unique_ptr<AcquisitionRun> acquisition;
    std::unique_ptr<ProgrammingRun> run;
    std::unique_ptr<RawTcpServer> lan;
    std::unique_ptr<PtyTransport> pty;
    QTemporaryDir dir;

    Tamrix &device()
    {
        for (const auto &d : bus->devices())
            if (auto *t = dynamic_cast<Tamrix *>(d.get()))
                return *t;
        qFatal("no Tamrix");
    }
    bool logged(const QString &line) const { return log->lines().contains(line); }

    // The program's channel on the LAN adapter or the pseudo-terminal.
    void useLan()
    {
        lan = std::make_unique<RawTcpServer>(*bus, LineTiming{});
        QVERIFY(lan->listen(0));
        settings->values.usePlexa = true;
        settings->values.remotePort = QString::number(lan->port());
    }
    void usePty()
    {
        pty = std::make_unique<PtyTransport>(*bus, LineTiming{});
        QString error;
        QVERIFY2(pty->open(dir.filePath(QStringLiteral("ttyT")), error), qPrintable(error));
        settings->values.comName = pty->devicePath();
        settings->values.comSpeed = QStringLiteral("9600");
    }
    // Data rows with these IDs and addresses, all marked.
    void fillTable(const QList<QPair<QString, QString>> &rows)
    {
        QVector<QStringList> cells;
        for (const auto &r : rows) {
            QStringList c(RadioTable::Columns, QString());
            c[RadioTable::ColId] = r.first;
            c[RadioTable::ColAddress] = r.second;
            c[RadioTable::ColMedium] = QStringLiteral("Heat");
            cells << c;
        }
        table->SetImportedRows(cells);
        table->SelectAll();
    }

private Q_SLOTS:
    void init()
    {
        SetSimLogSink([](const QString &) {});
        QString error;
        bus = Bus::fromJson(RadioBus, error);
        QVERIFY2(bus, qPrintable(error));
        arbiter = std::make_unique<BusArbiter>();
        rights = std::make_unique<UserRights>(*arbiter);
        log = std::make_unique<ActivityLog>();
        settings = std::make_unique<LiveSettings>();
        settings->values.remoteIp = QStringLiteral("127.0.0.1");
        settings->values.ethTimeout = 20;
        settings->responseTimeoutMs = 100;
        channel = std::make_unique<Channel>(*log, *settings);
        custom = std::make_unique<CustomCommand>(*arbiter, *channel);
        custom->setHexMode(false);
        table = std::make_unique<RadioTable>();
        receiver = std::make_unique<TamrixReceiver>(*channel, *custom, *table, *rights);
        progress = std::make_unique<RunProgress>();
        acquisition = std::make_unique<AcquisitionRun>(*arbiter, *channel, *table);
        acquisition->setStopPause(100);
        run = std::make_unique<ProgrammingRun>(*arbiter, *channel, *table, *receiver, *progress, *rights);
    }
    void cleanup()
    {
        run.reset();
        acquisition.reset();
        receiver.reset();
        custom.reset();
        channel.reset();
        lan.reset();
        pty.reset();
        bus.reset();
    }

    // --- the table ---
    void tableRows()
    {
        QCOMPARE(table->gridRowCount(), 2);
        for (int i = 0; i < 200; ++i)
            table->AddRow();
        QCOMPARE(RadioTable::MaxDataRows, 128);
        QCOMPARE(table->DataRowCount(), 128);
        // At 128 rows a new meter is not written.
        QVERIFY(!table->PlaceRadioRow(radioRow(QStringLiteral("11111111"))));
        table->ClearTable();
        QCOMPARE(table->gridRowCount(), 2);
        QVERIFY(table->PlaceRadioRow(radioRow(QStringLiteral("11111111"))));
        QCOMPARE(table->gridRowCount(), 2); // the empty first row is used
        QVERIFY(table->PlaceRadioRow(radioRow(QStringLiteral("22222222"))));
        QCOMPARE(table->gridRowCount(), 3);
        QCOMPARE(table->Cell(2, RadioTable::ColId), QStringLiteral("22222222"));
        QVERIFY(!table->Marked(2));
    }

    // "Last heard" shows its age as time goes on; "Exclude identical" refreshes the kept row,
    // counts its telegrams and keeps the time the row was first written.
    void lastHeardAndRefresh()
    {
        const QDateTime first(QDate(2026, 3, 5), QTime(10, 0, 0));
        RadioReading reading{QStringLiteral("1.000"), QStringLiteral("m3"), QStringLiteral("None"), QStringLiteral("180"),
                             QStringLiteral("0C 44")};
        QVERIFY(table->PlaceRadioRow(radioRow(QStringLiteral("11111111")), reading, first));
        const QString written = table->Cell(1, RadioTable::ColTime);
        QCOMPARE(table->Cell(1, RadioTable::ColHeard), QStringLiteral("1"));
        table->RefreshAges(first.addSecs(5));
        const QModelIndex heard = table->index(0, RadioTable::ColLastHeard);
        QCOMPARE(table->data(heard).toString(), MeterTable::ReadingTimeText(first.time()) + QStringLiteral(" (5 s ago)"));
        table->RefreshAges(first.addSecs(600));
        QCOMPARE(table->data(heard).toString(), MeterTable::ReadingTimeText(first.time()) + QStringLiteral(" (10 min ago)"));
        table->RefreshAges(first.addDays(1));
        QCOMPARE(table->data(heard).toString(), table->Cell(1, RadioTable::ColLastHeard) + QStringLiteral(" (1440 min ago)"));
        reading.value = QStringLiteral("2.000");
        reading.rssi = QStringLiteral("170");
        table->RefreshRadioRow(1, radioRow(QStringLiteral("11111111")), reading, first.addSecs(60));
        QCOMPARE(table->Cell(1, RadioTable::ColValue), QStringLiteral("2.000"));
        QCOMPARE(table->Cell(1, RadioTable::ColRssi), QStringLiteral("170"));
        QCOMPARE(table->Cell(1, RadioTable::ColHeard), QStringLiteral("2"));
        QCOMPARE(table->LastHeard(1), first.addSecs(60));
        QCOMPARE(table->Cell(1, RadioTable::ColTime), written);
        // A new row of the same meter (without "Exclude identical") starts its own count.
        QVERIFY(table->PlaceRadioRow(radioRow(QStringLiteral("11111111")), reading, first.addSecs(61)));
        QCOMPARE(table->Cell(2, RadioTable::ColHeard), QStringLiteral("1"));
        table->SelectCell(1, 0);
        table->DeleteSelectedRow();
        QCOMPARE(table->LastHeard(1), first.addSecs(61));
    }

    // A meter's keys: its radio-table row (found by its ID or its long header's, the
    // auxiliary ID), then the meter table's row of either ID, then the key entry for every
    // meter; a key found under one ID serves the other too.
    void meterKeys()
    {
        const QString rowKey = QStringLiteral("000102030405060708090A0B0C0D0E0F");
        const QString meterKey = QStringLiteral("0F0E0D0C0B0A09080706050403020100");
        QStringList row(RadioTable::Columns, QString());
        row[RadioTable::ColId] = QStringLiteral("99001122");
        row[RadioTable::ColAuxId] = QStringLiteral("44556677");
        row[RadioTable::ColKey] = rowKey;
        table->SetImportedRows({row});
        MeterTable meters;
        meters.SetCell(1, MeterTable::ColId, QStringLiteral("44556677"));
        meters.SetCell(1, MeterTable::ColAesKey, meterKey);
        tamrix::KeyOptions entry;
        entry.keyText = QStringLiteral("ABCDEFABCDEFABCDEFABCDEFABCDEF01");
        const radio::RadioKeyring keys =
            RadioMeterKeys({QStringLiteral("99001122"), QStringLiteral("44556677")}, *table, meters, entry);
        for (const char *id : {"99001122", "44556677"}) {
            QStringList sources;
            for (const radio::RadioKeyring::Key &k : keys.candidates(QString::fromLatin1(id)))
                sources << k.source;
            QCOMPARE(sources, (QStringList{"radio table", "meter table", "Tamrix key entry"}));
            QCOMPARE(keys.candidates(QString::fromLatin1(id)).first().key, *radio::ParseAesKey(rowKey));
        }
        QCOMPARE(keys.candidates(QStringLiteral("12345678")).size(), 1); // the key entry only
        // A key cell that is no key, and an ASCII key entry of 16 characters.
        table->SetCell(1, RadioTable::ColKey, QStringLiteral("0001"));
        entry.ascii = true;
        entry.keyText = QStringLiteral("0123456789abcdef");
        const radio::RadioKeyring other = RadioMeterKeys({QStringLiteral("99001122")}, *table, meters, entry);
        QCOMPARE(other.candidates(QStringLiteral("99001122")).size(), 1);
        QCOMPARE(other.candidates(QStringLiteral("99001122")).first().key, *radio::ParseAesKey(u"30313233343536373839616263646566"));
    }

    void deleteKeepsMarksInPlace()
    {
        fillTable({{"A", "1"}, {"B", "2"}, {"C", "3"}});
        table->SetMarked(3, false);
        table->SelectCell(1, 0);
        table->DeleteSelectedRow();
        QCOMPARE(table->DataRowCount(), 2);
        QCOMPARE(table->Cell(1, RadioTable::ColId), QStringLiteral("B"));
        QVERIFY(table->Marked(1));
        QVERIFY(table->Marked(2));
        QVERIFY(!table->Marked(3));
        table->SelectCell(2, 0);
        table->DeleteSelectedRow();
        table->SelectCell(1, 0);
        table->DeleteSelectedRow(); // the only row: emptied, kept
        QCOMPARE(table->DataRowCount(), 1);
        QCOMPARE(table->Cell(1, RadioTable::ColId), QString());
    }

    void labels_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("label45");
        QTest::addColumn<QString>("label46");
        QTest::newRow("number") << "5" << "Address 5" << "ID: 12345678";
        QTest::newRow("empty") << "" << "Address unknown" << "ID: before";
        QTest::newRow("text") << "x" << "Address unknown" << "ID: before";
    }
    void labels()
    {
        QFETCH(QString, address);
        QFETCH(QString, label45);
        QFETCH(QString, label46);
        fillTable({{"before", "1"}, {"12345678", address}});
        table->SelectCell(1, 0);
        table->SelectCell(2, 3);
        QCOMPARE(table->Label45(), label45);
        QCOMPARE(table->Label46(), label46);
    }

    // --- single commands ---
    void keyCommandOverLan()
    {
        useLan();
        fillTable({{"12345678", "7"}});
        table->SelectCell(1, 0);
        receiver->setKeyText(QStringLiteral("E5107B017C16680303681600000000E5"));
        receiver->setKeyByAddress(true);
        receiver->setKeyById(true);
        receiver->SaveKey();
        QTRY_VERIFY(device().keys.contains(QStringLiteral("id 12345678")));
        QCOMPARE(device().keys.value(QStringLiteral("7")), QByteArray::fromHex("E5107B017C16680303681600000000E5"));
        QVERIFY(logged(QStringLiteral("Setting encryption key of 7")));
        QVERIFY(logged(QStringLiteral("Setting encryption key of 12345678")));
        QTRY_VERIFY(!custom->answerPending());
        QVERIFY(!channel->PlexaConnected()); // released after the reply
    }

    // --- acquisition ---
    void acquires_data()
    {
        QTest::addColumn<bool>("overPty");
        QTest::addColumn<bool>("oneWrite");
        QTest::addColumn<int>("splitMs");
        QTest::newRow("lan") << false << false << 0;
        QTest::newRow("lan, frames in one write") << false << true << 0;
        QTest::newRow("lan, frames split over ticks") << false << false << 150;
        QTest::newRow("pty") << true << false << 0;
        QTest::newRow("pty, frames split over ticks") << true << false << 150;
    }
    void acquires()
    {
        QFETCH(bool, overPty);
        QFETCH(bool, oneWrite);
        QFETCH(int, splitMs);
        overPty ? usePty() : useLan();
        device().framesInOneWrite = oneWrite;
        device().splitMs = splitMs;
        acquisition->excludeIdentical = true;
        QSignalSpy states(acquisition.get(), &AcquisitionRun::stateChanged);
        acquisition->Toggle();
        QCOMPARE(acquisition->state(), AcquisitionRun::State::Acquiring);
        QTRY_VERIFY_WITH_TIMEOUT(table->DataRowCount() == 3, 5000);
        QTest::qWait(300); // the meters keep sending: identical IDs add no rows
        QCOMPARE(table->DataRowCount(), 3);
        QStringList ids;
        for (int r = 1; r <= 3; ++r)
            ids << table->Cell(r, RadioTable::ColId);
        ids.sort();
        QCOMPARE(ids, (QStringList{"00112233", "12345678", "87654321"}));
        for (int r = 1; r <= 3; ++r) {
            const QStringList row = table->Row(r);
            if (row[RadioTable::ColId] == QLatin1String("12345678")) {
                QCOMPARE(row[RadioTable::ColMedium], QStringLiteral("Cold water"));
                QCOMPARE(row[RadioTable::ColAuxId], QString());
                QCOMPARE(row[RadioTable::ColManufacturer], QStringLiteral("KAM"));
                QCOMPARE(row[RadioTable::ColTelegram], QStringLiteral("7A 01 02 16 "));
            } else if (row[RadioTable::ColId] == QLatin1String("87654321")) {
                QCOMPARE(row[RadioTable::ColAuxId], QStringLiteral("55443322"));
                QCOMPARE(row[RadioTable::ColMedium], QStringLiteral("H.C.A"));
            }
        }
        acquisition->Toggle();
        QCOMPARE(acquisition->state(), AcquisitionRun::State::Stopping);
        acquisition->Toggle(); // no effect while the pause runs
        QTRY_COMPARE(acquisition->state(), AcquisitionRun::State::Idle);
        QTRY_VERIFY(!device().radioOn());
        QVERIFY(!channel->PortOpen());
        QVERIFY(!channel->PlexaConnected());
        QCOMPARE(states.size(), 3);
    }

    void acquisitionWithoutExclusionAddsEveryTelegram()
    {
        useLan();
        acquisition->Start();
        QTRY_VERIFY_WITH_TIMEOUT(table->DataRowCount() >= 6, 5000);
        acquisition->Stop();
        QTRY_COMPARE(acquisition->state(), AcquisitionRun::State::Idle);
    }

    // An encrypted meter whose receiver adds its signal byte and clock and leaves the CRCs
    // in: the row shows the decrypted value with the key the key source gives, the signal
    // byte, and with "Exclude identical" one row that counts the telegrams and keeps up its
    // last-heard time. Without the key the row says so, once in the log.
    void acquisitionDecodes_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("encryption");
        QTest::newRow("key") << true << "98.765" << "Mode 5: decrypted";
        QTest::newRow("no key") << false << "" << "Mode 5: no key";
    }
    void acquisitionDecodes()
    {
        QFETCH(bool, withKey);
        QFETCH(QString, value);
        QFETCH(QString, encryption);
        QString error;
        bus = Bus::fromJson(R"({"meters": [], "tamrix": [{"settings": {"rssi": "1", "tmst": "1"}, "radioMeters": [
            {"manufacturer": "QDS", "id": "31415926", "version": 3, "deviceType": 7, "ci": "7A",
             "records": "0413CD810100", "key": "2B7E151628AED2A6ABF7158809CF4F3C", "frameFormat": "A",
             "rssi": 171, "periodMs": 60}]}]})", error);
        QVERIFY2(bus, qPrintable(error));
        useLan();
        const QString key = QStringLiteral("2B7E151628AED2A6ABF7158809CF4F3C");
        acquisition->setKeySource([&](const QStringList &ids) {
            radio::RadioKeyring keys;
            if (withKey && ids.contains(QStringLiteral("31415926")))
                keys.add(QStringLiteral("31415926"), *radio::ParseAesKey(key), QStringLiteral("test"));
            return keys;
        });
        acquisition->excludeIdentical = true;
        acquisition->Start();
        QTRY_VERIFY_WITH_TIMEOUT(table->Cell(1, RadioTable::ColHeard).toInt() >= 3, 5000);
        const QDateTime firstHeard = table->LastHeard(1);
        QTRY_VERIFY_WITH_TIMEOUT(table->LastHeard(1) > firstHeard, 5000);
        acquisition->Stop();
        QTRY_COMPARE(acquisition->state(), AcquisitionRun::State::Idle);
        QCOMPARE(table->DataRowCount(), 1);
        const QStringList row = table->Row(1);
        QCOMPARE(row[RadioTable::ColId], QStringLiteral("31415926"));
        QCOMPARE(row[RadioTable::ColValue], value);
        QCOMPARE(row[RadioTable::ColUnit], withKey ? QStringLiteral("m3") : QString());
        QCOMPARE(row[RadioTable::ColEncryption], encryption);
        QCOMPARE(row[RadioTable::ColRssi], QStringLiteral("171"));
        QVERIFY(row[RadioTable::ColRawTelegram].startsWith(QStringLiteral("1E 44 93 44 26 59 41 31 03 07 ")));
        const QStringList noKey = log->lines().filter(QStringLiteral("Radio meter 31415926: "));
        QCOMPARE(noKey, withKey ? QStringList()
                                : QStringList{"Radio meter 31415926: encrypted, mode 5, no key for 31415926"});
        for (const QString &line : log->lines())
            QVERIFY2(!line.contains(key.left(12), Qt::CaseInsensitive) && !line.contains(QStringLiteral("2B 7E 15")),
                     qPrintable(line));
    }

    void acquisitionNeedsARawChannel()
    {
        settings->values.useTolvarServer = true;
        acquisition->Start();
        QCOMPARE(acquisition->state(), AcquisitionRun::State::Idle);
        QVERIFY(logged(QStringLiteral("Acquisition of radio meters needs the serial line or the LAN adapter")));
    }

    // --- programming run ---
    void operationInterlock()
    {
        run->setOperation(ProgrammingRun::Activate, true);
        run->setOperation(ProgrammingRun::SaveUnit, true);
        run->setOperation(ProgrammingRun::Delete, true);
        QVERIFY(!run->operation(ProgrammingRun::Activate));
        QVERIFY(!run->operation(ProgrammingRun::SaveUnit));
        run->setOperation(ProgrammingRun::SaveKey, true);
        QVERIFY(!run->operation(ProgrammingRun::Delete));
    }

    void startWithNothingCheckedOpensNothing()
    {
        usePty();
        fillTable({{"12345678", "5"}});
        run->Start();
        QVERIFY(!run->running());
        QVERIFY(!channel->PortOpen());
    }

    void activationPass()
    {
        usePty();
        settings->values.retries = 2;
        // Row 2 is silent, row 3 unmarked, row 4 has no valid address, row 5 is stored already.
        fillTable({{"12345", "5"}, {"1234567890", "9"}, {"33333333", "6"}, {"44444444", "0"}, {"55555555", "8"}});
        table->SetMarked(3, false);
        device().entries.insert(8, QStringLiteral("55555555"));
        run->setOperation(ProgrammingRun::Activate, true);
        run->setOperation(ProgrammingRun::SaveUnit, true);
        run->Start();
        QVERIFY(run->running());
        QCOMPARE(progress->maximum, 10);
        QTRY_VERIFY_WITH_TIMEOUT(!run->running(), 10000);
        QCOMPARE(device().entries.value(5), QStringLiteral("00012345"));
        QCOMPARE(table->Cell(1, RadioTable::ColId), QStringLiteral("00012345"));
        QCOMPARE(device().entries.value(9), QStringLiteral("12345678"));
        QVERIFY(!device().entries.contains(6));
        QCOMPARE(device().units.value(5), 12);
        QCOMPARE(device().units.value(8), 12);
        QVERIFY(!device().units.contains(6));
        // The silent row was tried Retries + 1 times.
        QCOMPARE(log->lines().count(QStringLiteral("Activating device 9/12345678...")), 3);
        QCOMPARE(log->lines().count(QStringLiteral("Activating device 5/00012345...")), 1);
        QVERIFY(logged(QStringLiteral("Error in Primary device address at row 4, skipping")));
        QVERIFY(log->lines().join('\n').contains(QStringLiteral("already")));
        // Each pass ends with its summary, in the order the passes ran.
        const qsizetype activated = log->lines().indexOf(QStringLiteral("Activation: 2 of 4 meters done; given up: 9; skipped rows: 4"));
        QVERIFY(activated >= 0);
        QVERIFY(log->lines().indexOf(QStringLiteral("Save unit: 3 of 4 meters done; skipped rows: 4")) > activated);
        QVERIFY(!run->operation(ProgrammingRun::Activate));
        QVERIFY(!run->operation(ProgrammingRun::SaveUnit));
        QVERIFY(!progress->visible);
        QVERIFY(!channel->PortOpen());
    }

    // Each pass names the rows the receiver refused, left unanswered or could not be sent,
    // one line a row, and ends with its summary; rows that were done get no line of their own.
    void passReports_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QStringList>("rowLines");
        QTest::addColumn<QString>("summary");
        // Rows: 5 done, 9 silent on "set entr=", 7 refused, address 0, 8 holding its entry already.
        QTest::newRow("activation") << int(ProgrammingRun::Activate)
                                    << QStringList{"Activation, row 2, device 9: given up after 2 attempts, no answer",
                                                   "Activation, row 3, device 7: given up after 2 attempts, the Tamrix answered \"Error\""}
                                    << "Activation: 2 of 5 meters done; given up: 9, 7; skipped rows: 4";
        QTest::newRow("save unit") << int(ProgrammingRun::SaveUnit)
                                   << QStringList{"Save unit, row 3, device 7: the Tamrix answered \"Error\""}
                                   << "Save unit: 3 of 5 meters done; Error from 7; skipped rows: 4";
        QTest::newRow("save key") << int(ProgrammingRun::SaveKey)
                                  << QStringList{"Save AES-128 key, row 3, device 7: the Tamrix answered \"Error\""}
                                  << "Save AES-128 key: 3 of 5 meters done; Error from 7; skipped rows: 4";
        QTest::newRow("delete") << int(ProgrammingRun::Delete)
                                << QStringList{"Delete, row 3, device 7: the Tamrix answered \"Error\""}
                                << "Delete: 3 of 5 meters done; Error from 7; skipped rows: 4";
    }
    void passReports()
    {
        QFETCH(int, operation);
        QFETCH(QStringList, rowLines);
        QFETCH(QString, summary);
        useLan();
        settings->values.retries = 1;
        fillTable({{"12345678", "5"}, {"22222222", "9"}, {"33333333", "7"}, {"44444444", "0"}, {"55555555", "8"}});
        device().refusedAddresses.insert(7);
        device().entries.insert(8, QStringLiteral("55555555"));
        receiver->setKeyText(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
        receiver->setKeyByAddress(true);
        run->setOperation(ProgrammingRun::Operation(operation), true);
        run->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!run->running(), 10000);
        const QStringList lines = log->lines();
        for (const QString &line : rowLines)
            QCOMPARE(lines.count(line), 1);
        QCOMPARE(lines.count(summary), 1);
        const QString name = summary.section(QLatin1Char(':'), 0, 0);
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(name + QStringLiteral(", row 1,")) && !line.startsWith(name + QStringLiteral(", row 5,")),
                     qPrintable(line));
        // The summary comes after the last row's reply.
        QVERIFY(lines.indexOf(summary) > lines.lastIndexOf(QRegularExpression(QStringLiteral("^(Done!|Error|Entry already exists)$"))));
    }

    // A run over a table without a marked row sends nothing and says so.
    void noMarkedRowIsSaid()
    {
        usePty();
        fillTable({{"12345678", "5"}});
        table->SetMarked(1, false);
        run->setOperation(ProgrammingRun::Delete, true);
        run->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!run->running(), 5000);
        QCOMPARE(log->lastLine(), QStringLiteral("Delete: no marked row"));
        QVERIFY2(!log->lines().join(u'\n').contains(QStringLiteral("Deleting device")), qPrintable(log->lines().join(u'\n')));
        QVERIFY(!channel->PortOpen());
    }

    void activationByAuxiliaryId()
    {
        usePty();
        fillTable({{"12345678", "5"}});
        table->SetCell(1, RadioTable::ColAuxId, QStringLiteral("4433"));
        run->useAuxId = true;
        run->setOperation(ProgrammingRun::Activate, true);
        run->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!run->running(), 5000);
        QCOMPARE(device().entries.value(5), QStringLiteral("00004433"));
        QCOMPARE(table->Cell(1, RadioTable::ColAuxId), QStringLiteral("00004433"));
        QCOMPARE(table->Cell(1, RadioTable::ColId), QStringLiteral("12345678"));
    }

    void lostPortIsReported()
    {
        usePty();
        settings->values.retries = 9;
        fillTable({{"12345678", "9"}});
        run->setOperation(ProgrammingRun::Activate, true);
        run->Start();
        QTRY_VERIFY(logged(QStringLiteral("Activating device 9/12345678...")));
        channel->ToggleSerialPort(); // the port goes away under the run
        QTRY_VERIFY(logged(QStringLiteral("No open connection point!")));
        run->Stop();
        QVERIFY(!run->running());
    }

    void deleteAndKeyPassesOverLan()
    {
        useLan();
        device().entries.insert(5, QStringLiteral("12345678"));
        fillTable({{"12345678", "5"}, {"87654321", "6"}});
        receiver->setKeyText(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
        receiver->setKeyByAddress(true);
        receiver->setOneKeyAll(true); // the run sends one key per row
        run->setOperation(ProgrammingRun::SaveKey, true);
        run->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!run->running(), 5000);
        QVERIFY(device().keys.contains(QStringLiteral("5")));
        QVERIFY(device().keys.contains(QStringLiteral("6")));
        QVERIFY(!device().keys.contains(QStringLiteral("0")));
        QVERIFY(!receiver->keyOptions().oneKeyAll);
        run->setOperation(ProgrammingRun::Delete, true);
        run->Start();
        QTRY_VERIFY_WITH_TIMEOUT(!run->running(), 5000);
        QVERIFY(device().entries.isEmpty());
        QVERIFY(logged(QStringLiteral("Deleting device 6...")));
    }

    // An Operator account: the programming run and every command that changes the receiver
    // refuse with one line and send nothing; asking the receiver stays open.
    void operatorChangesNothing_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("changes");
        QTest::newRow("programming run") << 0 << true;
        QTest::newRow("set the date") << 1 << true;
        QTest::newRow("save the key") << 2 << true;
        QTest::newRow("ask for the service data") << 3 << false;
    }
    void operatorChangesNothing()
    {
        QFETCH(int, operation);
        QFETCH(bool, changes);
        useLan();
        rights->set(testing::OperatorRights());
        fillTable({{"12345678", "5"}});
        table->SelectCell(1, 0);
        run->setOperation(ProgrammingRun::Activate, true);
        receiver->setKeyText(QStringLiteral("00112233445566778899AABBCCDDEEFF"));
        receiver->setKeyByAddress(true);
        const QMap<QString, QString> settingsBefore = device().settings;
        switch (operation) {
        case 0: run->Start(); break;
        case 1: receiver->SendTamrixCommand(tamrix::DateCommand(QDate(2026, 1, 2))); break;
        case 2: receiver->SaveKey(); break;
        case 3: receiver->SendTamrixCommand(tamrix::InfoCommand()); break;
        }
        QTRY_VERIFY(!custom->answerPending() && !run->running());
        QCOMPARE(logged(UserRights::DeviceRefusal), changes);
        if (!changes) {
            QCOMPARE(log->lineCount() > 1, true); // the command's line and the receiver's answer
            return;
        }
        QCOMPARE(log->lines(), QStringList{UserRights::DeviceRefusal});
        QVERIFY(!channel->PlexaConnected());
        QVERIFY(device().entries.isEmpty() && device().keys.isEmpty());
        QCOMPARE(device().settings, settingsBefore);
    }

    void stopEndsTheRun()
    {
        usePty();
        settings->values.retries = 9;
        fillTable({{"12345678", "9"}}); // silent: the run would wait ten ticks
        run->setOperation(ProgrammingRun::Activate, true);
        run->Start();
        QTRY_VERIFY(log->lines().contains(QStringLiteral("Activating device 9/12345678...")));
        table->ClearTable(); // stop works whatever the table holds
        run->Toggle();
        QVERIFY(!run->running());
        QCOMPARE(log->lines().count(QStringLiteral("Activation stopped: 0 of 1 meters done; not finished: 9")), 1);
        QVERIFY(!channel->PortOpen());
        QVERIFY(!progress->visible);
    }
};

QTEST_GUILESS_MAIN(TstTamrixEngine)
#include "tst_tamrixengine.moc"
