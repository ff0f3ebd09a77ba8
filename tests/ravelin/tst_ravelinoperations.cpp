// The one-shot Ravelin operations against the simulated receiver behind the LAN serial
// adapter: what goes out, what the receiver then holds, and what the log shows.
#include <QSignalSpy>
#include <QtTest>

#include "engine/accounts/UserRights.h"
#include "engine/bus/BusArbiter.h"
#include "engine/link/Channel.h"
#include "engine/decode/FullReport.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/RunProgress.h"
#include "engine/network/ScanRun.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/network/SingleReadRun.h"
#include "engine/ravelin/RavelinOperations.h"
#include "engine/ravelin/RavelinTableRuns.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "lib/Bus.h"
#include "lib/Ravelin.h"
#include "lib/SimLog.h"
#include "lib/Transports.h"
#include "support/OperatorRights.h"

using namespace ravset;
using namespace ravset::sim;

namespace {

const QString fakeKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// Everything the operations need, wired as the program wires it, on a bus of one receiver.
struct Rig {
    explicit Rig(const QString &extra = {}, int retries = 1)
    {
        const QString json = QStringLiteral(R"({"meters": [], "ravelins": [
          {"address": 20, "id": "30200020", "entries": [{"id": "40100001"}] %1,
           "radio": [{"id": "40100001", "manufacturer": "APA", "medium": "07",
                      "records": [{"dif": "0C", "vif": "13", "value": 100}]}]}]})").arg(extra);
        QString error;
        bus = Bus::fromJson(json.toUtf8(), error);
        if (!bus)
            qFatal("%s", qPrintable(error));
        bus->setFrozen(true);
        server = std::make_unique<RawTcpServer>(*bus, LineTiming{});
        server->listen(0);
        settings.values.remoteIp = QStringLiteral("127.0.0.1"); // never the default remote address
        settings.values.remotePort = QString::number(server->port());
        settings.values.usePlexa = true;
        settings.values.ethTimeout = 5;
        settings.values.retries = retries;
        settings.setResponseTimeoutMs(150);
        operations.RavelinId = QStringLiteral("30200020");
        operations.RavelinAddress = QStringLiteral("20");
        operations.AttachActivationJob(runs);
    }
    Ravelin &ravelin() { return *dynamic_cast<Ravelin *>(bus->devices().front().get()); }
    QStringList ids() const
    {
        QStringList list;
        for (const Ravelin::Entry &e : dynamic_cast<Ravelin *>(bus->devices().front().get())->entries)
            list << IdText(e.meter.secondary.id);
        return list;
    }
    void setRows(const QStringList &ids)
    {
        QVector<QStringList> rows;
        for (const QString &id : ids)
            rows.append({id});
        table.SetDataRows(rows, true);
    }

    std::unique_ptr<Bus> bus;
    std::unique_ptr<RawTcpServer> server;
    ActivityLog log;
    LiveSettings settings;
    Channel channel{log, settings};
    BusArbiter arbiter;
    UserRights rights{arbiter};
    MeterTable table;
    FullReport report;
    ResponseDecoder decoder{log, settings, table, report};
    RunProgress progress;
    MeterRequests requests{log, settings, channel, table, decoder, progress};
    ScanRun scan{arbiter, requests};
    SelectedRowsRun runs{arbiter, requests};
    SingleReadRun singleRead{arbiter, requests, runs};
    RavelinOperations operations{arbiter, log, settings, channel, table, requests, singleRead, rights};
    RavelinTableRuns tableRuns{arbiter, log, settings, channel, table, requests, operations, rights};
};

bool done(Rig &rig)
{
    return !rig.operations.waiting() && !rig.tableRuns.running() && !rig.channel.PlexaConnected();
}

// A receiver description holding `count` entries 50000001.. at addresses 101.., each with a key.
QString entries(int count)
{
    QStringList list;
    for (int n = 1; n <= count; ++n)
        list << QStringLiteral(R"({"id": "%1", "address": %2, "key": "%3"})")
                    .arg(50000000 + n, 8, 10, QLatin1Char('0'))
                    .arg(100 + n)
                    .arg(QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0')).toUpper().repeated(16));
    return QStringLiteral(R"(, "entries": [%1])").arg(list.join(','));
}

// No key text in any spelling the log could use.
void verifyNoKeyLogged(const ActivityLog &log)
{
    for (const QString &line : log.lines()) {
        QVERIFY2(!line.contains(QStringLiteral("445566")), qPrintable(line));
        QVERIFY2(!line.contains(QStringLiteral("44 55 66")), qPrintable(line));
    }
}

} // namespace

class TstRavelinOperations : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSimLogSink([](const QString &) {}); }

    void status()
    {
        Rig rig(QStringLiteral(R"(, "flags": "20000011")"));
        QVERIFY(rig.operations.ReadStatus());
        QTRY_VERIFY(done(rig));
        QVERIFY(rig.log.lines().contains("Currently activated devices: 1"));
        QVERIFY(rig.log.lines().contains("Currently read devices: 1"));
        QVERIFY(rig.log.lines().contains("Filter by ID enabled"));
    }

    // A scan holds the channel: nothing goes to the receiver between its requests.
    void waitsForAScan()
    {
        Rig rig;
        QVERIFY(rig.scan.Start(1, 30));
        QVERIFY(!rig.operations.ReadStatus());
        QVERIFY(!rig.operations.AddMeter("12345678"));
        QVERIFY(!rig.operations.running());
        rig.scan.Stop();
        QTRY_VERIFY(!rig.scan.running());
        QVERIFY(rig.operations.ReadStatus());
        QVERIFY(rig.operations.running());
        QTRY_VERIFY(done(rig));
        QVERIFY(!rig.operations.running());
        QCOMPARE(rig.ids(), QStringList{"40100001"});
    }

    void statusAtAddressZeroSendsNothing()
    {
        Rig rig;
        rig.operations.RavelinAddress = QStringLiteral("0");
        QVERIFY(!rig.operations.ReadStatus());
        QVERIFY(!rig.operations.waiting());
    }

    // A target that names no receiver stops before the channel opens.
    void badTarget_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("300") << "30200020" << "300" << "Error in RavelinPrimary address, skipping...";
        QTest::newRow("empty address") << "30200020" << "" << "No primary address for Ravelin...";
        QTest::newRow("short id") << "3020002" << "20" << "Ravelin ID is wrong, must be 8 digits...";
    }
    void badTarget()
    {
        QFETCH(QString, id);
        QFETCH(QString, address);
        QFETCH(QString, message);
        Rig rig;
        rig.operations.RavelinId = id;
        rig.operations.RavelinAddress = address;
        rig.table.SetDataRows({{"12345678"}}, true);
        rig.table.SetRowSelected(1, true);
        QVERIFY(!rig.operations.AddMeter("12345678"));
        QVERIFY(!rig.operations.AddSelectedMeters(rig.runs));
        QVERIFY(!rig.operations.ReadKey("40100001"));
        QVERIFY2(!rig.operations.DeleteMeter("1234"), "the target is checked before the meter field");
        QCOMPARE(rig.log.lines(), (QStringList{message, message, message, message}));
        QVERIFY(!rig.channel.PlexaConnected());
    }

    void addDeleteAndFlags()
    {
        Rig rig;
        QVERIFY(rig.operations.AddMeter("12345678"));
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.ids(), (QStringList{"40100001", "12345678"}));
        QVERIFY(rig.log.lines().contains("Activating meter 12345678"));
        QVERIFY(rig.operations.DeleteMeter("40100001"));
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.ids(), QStringList{"12345678"});
        QVERIFY(rig.operations.SendFlagState("DECRYPT AES", true));
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.ravelin().flags, 0x10u);
        QVERIFY(rig.operations.DeleteAllMeters());
        QTRY_VERIFY(done(rig));
        QVERIFY(rig.ids().isEmpty());
        QVERIFY2(!rig.operations.AddMeter("1234"), "a short meter ID stops silently");
    }

    // Every flag set by its name is read back on: what the flag command sets is what the
    // status shows, and no other flag line comes with it.
    void flagSetIsReadBack_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Search mode") << "Search mode" << "Search/Activate mode is ON";
        QTest::newRow("Return timestamp") << "Return timestamp" << "Timestamp in each telegram is ON";
        QTest::newRow("Return RSSI") << "Return RSSI" << "RSSI in each telegram is ON";
        QTest::newRow("DECRYPT AES") << "DECRYPT AES" << "AES-128 decryption is ON";
        QTest::newRow("Decode Apator") << "Decode Apator" << "Decode Apator is ON";
        QTest::newRow("Decode Techem") << "Decode Techem" << "Decode Techem is ON";
        QTest::newRow("Filter by MFR") << "Filter by MFR" << "Filter by MFR enabled";
        QTest::newRow("Filter by ID") << "Filter by ID" << "Filter by ID enabled";
        QTest::newRow("Filter by Medium") << "Filter by Medium" << "Filter by Medium enabled";
    }
    void flagSetIsReadBack()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        QVERIFY(RavelinFlagNames().contains(name));
        Rig rig;
        QVERIFY(rig.operations.SendFlagState(name, true));
        QTRY_VERIFY(done(rig));
        QVERIFY(rig.operations.ReadStatus());
        QTRY_VERIFY(done(rig));
        const QStringList lines = rig.log.lines();
        const qsizetype from = lines.lastIndexOf(QStringLiteral("Active flags: ")) + 1;
        QVERIFY(from > 0);
        QCOMPARE(lines.mid(from, lines.indexOf(QStringLiteral("--------------------------------"), from) - from),
                 QStringList{shown});
    }

    // The receiver acknowledges with E5h; then the tool asks with REQ_UD2 only if nothing came.
    void retries_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("Retries 0") << 0;
        QTest::newRow("Retries 2") << 2;
    }
    void retries()
    {
        QFETCH(int, retries);
        Rig rig(QStringLiteral(R"(, "mute": ["status"])"), retries);
        QVERIFY(rig.operations.ReadStatus());
        QTRY_VERIFY(done(rig));
        const QStringList again = rig.log.lines().filter("Reading Ravelin again, attempt ");
        QCOMPARE(again.size(), retries);
        if (retries == 2)
            QCOMPARE(again.last(), QStringLiteral("Reading Ravelin again, attempt 2"));
    }

    // What a command's answer says: acknowledged, refused, or none (Retries 0: at once;
    // Retries 1: the status read that follows is answered but the command is not confirmed);
    // the status read without an answer says so too.
    void commandAnswers_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("status"); // the status read instead of an activation
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("listed"); // 12345678 is in the receiver's list afterwards
        QTest::newRow("acknowledged") << "" << 0 << false << "Command acknowledged by the Ravelin at address 20" << true;
        QTest::newRow("refused") << R"(, "refuse": ["01"])" << 0 << false
                                 << "Command refused by the Ravelin at address 20: it answered without acknowledging" << false;
        QTest::newRow("silent, Retries 0") << R"(, "mute": ["01"])" << 0 << false << "No answer from the Ravelin at address 20"
                                           << false;
        QTest::newRow("silent, Retries 1") << R"(, "mute": ["01"])" << 1 << false
                                           << "No answer from the Ravelin at address 20 to the command: it is not confirmed, "
                                              "only the status read was answered"
                                           << false;
        QTest::newRow("status, silent") << R"(, "mute": ["status"])" << 1 << true << "No answer from the Ravelin at address 20"
                                        << false;
    }
    void commandAnswers()
    {
        QFETCH(QString, extra);
        QFETCH(int, retries);
        QFETCH(bool, status);
        QFETCH(QString, line);
        QFETCH(bool, listed);
        Rig rig(extra, retries);
        QVERIFY(status ? rig.operations.ReadStatus() : rig.operations.AddMeter("12345678"));
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.log.lines().count(line), 1);
        QCOMPARE(rig.ids().contains("12345678"), listed);
        if (line != "Command acknowledged by the Ravelin at address 20")
            QVERIFY(rig.log.lines().filter("acknowledged by").isEmpty());
    }

    void clock()
    {
        Rig rig;
        rig.operations.Clock = [] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 30)); };
        QVERIFY(rig.operations.SetClock());
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.ravelin().clock, QDateTime(QDate(2024, 12, 31), QTime(23, 59)));
    }

    // The clock set goes on counting the attempts of the status read before it: its own
    // acknowledgement still confirms it, whatever the read before cost.
    void clockAfterAnUnansweredStatusRead()
    {
        Rig rig(R"(, "mute": ["status"])", 1);
        QVERIFY(rig.operations.ReadStatus());
        QTRY_VERIFY(done(rig));
        const int before = int(rig.log.lines().size());
        rig.operations.Clock = [] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 30)); };
        QVERIFY(rig.operations.SetClock());
        QTRY_VERIFY(done(rig));
        const QStringList lines = rig.log.lines().mid(before);
        QVERIFY2(lines.contains("Command acknowledged by the Ravelin at address 20"), qPrintable(lines.join('\n')));
        QVERIFY2(lines.filter("not confirmed").isEmpty(), qPrintable(lines.join('\n')));
        QCOMPARE(rig.ravelin().clock, QDateTime(QDate(2024, 12, 31), QTime(23, 59)));
    }

    // A filter write is acknowledged, and one second later the list is read back.
    void filterWriteReadsBack_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("position");
        QTest::newRow("manufacturer") << int(RavelinFilter::Manufacturer) << "QVX" << 2;
        QTest::newRow("id with wildcards") << int(RavelinFilter::Id) << "1234FFFF" << 8;
        QTest::newRow("medium heat inlet") << int(RavelinFilter::Medium) << "Heat (ft)" << 1;
    }
    void filterWriteReadsBack()
    {
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(int, position);
        Rig rig;
        QSignalSpy read(&rig.operations, &RavelinOperations::filtersRead);
        QVERIFY(rig.operations.WriteFilter(RavelinFilter(kind), value, position));
        QTRY_COMPARE_WITH_TIMEOUT(read.size(), 1, 5000);
        QCOMPARE(read.at(0).at(0).value<RavelinFilter>(), RavelinFilter(kind));
        const QStringList values = read.at(0).at(1).toStringList();
        QCOMPARE(values.size(), 8);
        QCOMPARE(values.at(position - 1), value);
        QTRY_VERIFY(done(rig));
    }

    // A filter write nobody answers names the receiver, and no read-back follows.
    void filterWriteWithoutAnswer()
    {
        Rig rig(QStringLiteral(R"(, "mute": ["18"])"), 0);
        QVERIFY(rig.operations.WriteFilter(RavelinFilter::Medium, QStringLiteral("Water"), 1));
        QTRY_VERIFY(!rig.singleRead.running());
        QCOMPARE(rig.log.lines().count("No answer from the Ravelin at address 20"), 1);
        QVERIFY(rig.log.lines().filter("No response from address").isEmpty());
        QVERIFY(!rig.singleRead.readBackPending());
    }

    void filterReadAsksAgain()
    {
        Rig rig(QStringLiteral(R"(, "mute": ["98"])"), 1);
        QVERIFY(rig.operations.ReadFilters(RavelinFilter::Medium));
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.log.lines().filter("Reading Ravelin Primary ").value(0), QStringLiteral("Reading Ravelin Primary 20"));
    }

    void keyWriteAndRead()
    {
        Rig rig;
        rig.setRows({"40100001", "12345678"});
        QVERIFY(rig.operations.WriteKey("40100001", fakeKey));
        QTRY_VERIFY(done(rig));
        QCOMPARE(HexText(rig.ravelin().entries.at(0).key), fakeKey);
        QCOMPARE(rig.table.Cell(1, MeterTable::ColAesKey), fakeKey);
        QVERIFY(rig.log.lines().contains("Setting AES-128 key for meter 40100001"));
        QVERIFY(rig.log.lines().contains("E5 "));

        rig.table.SetCell(1, MeterTable::ColAesKey, QString());
        QSignalSpy read(&rig.operations, &RavelinOperations::keyRead);
        QVERIFY(rig.operations.ReadKey("40100001"));
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.at(0).at(1).toString(), fakeKey);
        QCOMPARE(rig.table.Cell(1, MeterTable::ColAesKey), fakeKey);
        QTRY_VERIFY(done(rig));
        verifyNoKeyLogged(rig.log);
    }

    // The key goes into the table only when the receiver acknowledges it; silence and a
    // refusal leave the table's key and say so.
    void keyWriteNeedsTheAcknowledgement_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("line");
        QTest::newRow("unlisted meter, silent")
            << "" << "12345678"
            << "No answer from the Ravelin at address 20: AES-128 key for meter 12345678 not set, the table keeps its key";
        QTest::newRow("muted") << R"(, "mute": ["0A"])" << "40100001"
                               << "No answer from the Ravelin at address 20: AES-128 key for meter 40100001 not set, the "
                                  "table keeps its key";
        QTest::newRow("refused") << R"(, "refuse": ["0A"])" << "40100001"
                                 << "The Ravelin at address 20 did not acknowledge the AES-128 key for meter 40100001: not "
                                    "set, the table keeps its key";
    }
    void keyWriteNeedsTheAcknowledgement()
    {
        QFETCH(QString, extra);
        QFETCH(QString, id);
        QFETCH(QString, line);
        Rig rig(extra, 1);
        rig.setRows({"40100001", "12345678"});
        const QString before = QStringLiteral("FFEEDDCCBBAA99887766554433221100");
        for (int row = 1; row <= 2; ++row)
            rig.table.SetCell(row, MeterTable::ColAesKey, before);
        QVERIFY(rig.operations.WriteKey(id, fakeKey));
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.log.lines().count(line), 1);
        QVERIFY(rig.log.lines().filter("Setting AES-128 key").isEmpty());
        QCOMPARE(rig.table.Cell(1, MeterTable::ColAesKey), before);
        QCOMPARE(rig.table.Cell(2, MeterTable::ColAesKey), before);
        QVERIFY(rig.ravelin().entries.at(0).key.isEmpty());
        verifyNoKeyLogged(rig.log);
    }

    // A key that does not convert is not sent, not stored, and not reported as set.
    void refusedKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("fault");
        QTest::newRow("31 symbols") << fakeKey.left(31) << "Encryption key must be 16 bytes exactly (32 symbols), skipping...";
        QTest::newRow("33 symbols") << fakeKey + "0" << "Encryption key must be 16 bytes exactly (32 symbols), skipping...";
        QTest::newRow("lower case") << fakeKey.toLower() << "Wrong HEX key, 0..F uppercase allowed only";
    }
    void refusedKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, fault);
        Rig rig;
        rig.setRows({"40100001"});
        QVERIFY(!rig.operations.WriteKey("40100001", key));
        const QStringList lines = rig.log.lines();
        const qsizetype at = lines.indexOf(fault);
        QVERIFY2(at >= 0, qPrintable(lines.join('\n')));
        QCOMPARE(lines.value(at + 1), QStringLiteral("Error in AES key for 40100001"));
        QVERIFY(lines.filter("Setting AES-128 key").isEmpty());
        QVERIFY(rig.table.Cell(1, MeterTable::ColAesKey).isEmpty());
        QVERIFY(rig.ravelin().entries.at(0).key.isEmpty());
        QTRY_VERIFY(done(rig));
    }

    // An entry that holds no key reads back as sixteen zero bytes: the table then shows no key
    // for it, and the key field is emptied, rather than taking zeros for the meter's key.
    void keylessEntryReadsAsNoKey()
    {
        Rig rig;
        rig.setRows({"40100001"});
        rig.table.SetCell(1, MeterTable::ColAesKey, fakeKey); // what the table held before
        QSignalSpy read(&rig.operations, &RavelinOperations::keyRead);
        QVERIFY(rig.operations.ReadKey("40100001"));
        QTRY_COMPARE(read.size(), 1);
        QCOMPARE(read.at(0).at(1).toString(), QString());
        QVERIFY(rig.table.Cell(1, MeterTable::ColAesKey).isEmpty());
        QVERIFY(rig.log.lines().contains("No AES-128 key in the Ravelin for meter 40100001"));
        QTRY_VERIFY(done(rig));
    }

    void keyReadRetries()
    {
        Rig rig(QStringLiteral(R"(, "mute": ["8A"])"), 2);
        QVERIFY(rig.operations.ReadKey("40100001"));
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.log.lines().filter("Reading AES-128 Key again for meter 40100001").size(), 2);
    }

    // "Add IDs in Ravelin" with 0, 1 and 3 flagged rows.
    void addSelected_data()
    {
        QTest::addColumn<QList<int>>("flagged");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("none") << QList<int>{} << QStringList{"40100001"};
        QTest::newRow("one, not the current row") << QList<int>{2} << QStringList{"40100001", "22222222"};
        QTest::newRow("three") << QList<int>{1, 2, 3} << QStringList{"40100001", "11111111", "22222222", "33333333"};
        QTest::newRow("with the empty last row") << QList<int>{3, 4} << QStringList{"40100001", "33333333"};
    }
    void addSelected()
    {
        QFETCH(QList<int>, flagged);
        QFETCH(QStringList, listed);
        Rig rig;
        rig.setRows({"11111111", "22222222", "33333333"});
        rig.table.FocusCell(0, 1);
        for (int row : flagged)
            rig.table.SetRowSelected(row, true);
        const bool started = rig.operations.AddSelectedMeters(rig.runs);
        QCOMPARE(started, !flagged.isEmpty());
        if (!started)
            QCOMPARE(rig.log.lastLine(), QStringLiteral("Nothing selected from the table..."));
        QTRY_VERIFY_WITH_TIMEOUT(done(rig) && !rig.runs.running(), 5000);
        QCOMPARE(rig.ids(), listed);
        QVERIFY(rig.log.lines().filter("FFFFFFFF").isEmpty());
        if (flagged.size() > 1)
            QCOMPARE(rig.log.lines().filter(QRegularExpression("^Ravelin activation: \\d+ of ")).size(), 1);
    }

    // One flagged row without an ID: nothing goes out, and the line says why.
    void addSelectedWithoutId()
    {
        Rig rig;
        rig.setRows({"11111111", ""});
        rig.table.SetRowSelected(2, true);
        QVERIFY(!rig.operations.AddSelectedMeters(rig.runs));
        QCOMPARE(rig.log.lines().count("Add IDs in Ravelin: the selected row 2 has no ID, nothing sent"), 1);
        QTRY_VERIFY(done(rig));
        QCOMPARE(rig.ids(), QStringList{"40100001"});
    }
};

class TstRavelinTableRuns : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSimLogSink([](const QString &) {}); }

    // Every row's ID, the empty last row skipped; a missed answer is asked again per row.
    void activateAll_data()
    {
        QTest::addColumn<QString>("mute");
        QTest::addColumn<int>("retryLines");
        QTest::newRow("answered") << QString() << 0;
        QTest::newRow("no answers, Retries 1") << QStringLiteral(R"(, "mute": ["01"])") << 3;
    }
    void activateAll()
    {
        QFETCH(QString, mute);
        QFETCH(int, retryLines);
        Rig rig(mute, 1);
        rig.setRows({"11111111", "22222222", "33333333"});
        QVERIFY(rig.tableRuns.ActivateAll());
        QTRY_VERIFY_WITH_TIMEOUT(done(rig), 5000);
        QCOMPARE(rig.log.lines().filter("Setting again ID: ").size(), retryLines);
        if (retryLines)
            QVERIFY(rig.log.lines().contains("Setting again ID: 33333333, attempt 1"));
        QVERIFY(rig.log.lines().contains("Process finished (activating/deleting meters) "));
        QVERIFY(rig.log.lines().filter("FFFFFFFF").isEmpty());
        if (mute.isEmpty())
            QCOMPARE(rig.ids(), (QStringList{"40100001", "11111111", "22222222", "33333333"}));
        // one line per row and the summary
        const QStringList lines = rig.log.lines().filter(QRegularExpression("^Activate all: "));
        if (mute.isEmpty())
            QCOMPARE(lines, (QStringList{"Activate all: meter 11111111 acknowledged", "Activate all: meter 22222222 acknowledged",
                                         "Activate all: meter 33333333 acknowledged", "Activate all: 3 of 3 meters acknowledged"}));
        else
            QCOMPARE(lines, (QStringList{"Activate all: no answer from meter 11111111 after 2 attempts",
                                         "Activate all: no answer from meter 22222222 after 2 attempts",
                                         "Activate all: no answer from meter 33333333 after 2 attempts",
                                         "Activate all: 0 of 3 meters acknowledged; no answer from 11111111, 22222222, 33333333"}));
    }

    // 64 entries come back as 64 rows with their addresses, then the keys if wanted.
    void memoryRead_data()
    {
        QTest::addColumn<bool>("keys");
        QTest::newRow("No to the keys") << false;
        QTest::newRow("Yes to the keys") << true;
    }
    void memoryRead()
    {
        QFETCH(bool, keys);
        Rig rig(entries(63).replace(QStringLiteral(R"("entries": [)"), QStringLiteral(R"("entries": [{"id": "40100001", "address": 7},)")));
        int asked = 0;
        rig.tableRuns.AskReadKeys = [&] { ++asked; return keys; };
        rig.setRows({"99999999"});
        QVERIFY(rig.tableRuns.ReadMemory());
        QTRY_VERIFY_WITH_TIMEOUT(done(rig), 20000);
        QCOMPARE(asked, 1);
        QCOMPARE(rig.table.gridRowCount(), 1 + 64 + 1);
        QCOMPARE(rig.table.Cell(1, MeterTable::ColId), QStringLiteral("40100001"));
        QCOMPARE(rig.table.Cell(1, MeterTable::ColAddress), QStringLiteral("7"));
        QCOMPARE(rig.table.Cell(64, MeterTable::ColId), QStringLiteral("50000063"));
        QCOMPARE(rig.table.Cell(64, MeterTable::ColAddress), QStringLiteral("163"));
        QVERIFY(rig.table.Cell(65, MeterTable::ColId).isEmpty());
        QCOMPARE(rig.table.Cell(64, MeterTable::ColAesKey), keys ? QStringLiteral("3F").repeated(16) : QString());
        QVERIFY2(rig.table.Cell(1, MeterTable::ColAesKey).isEmpty(), "entry 1 holds no key");
        verifyNoKeyLogged(rig.log);
    }

    // A table read back from the receiver goes back whole with "Send table": an entry that
    // held no key still holds none after it, and the keyed ones get their own again.
    void keylessEntryStaysKeyless()
    {
        Rig rig(QStringLiteral(R"(, "entries": [{"id": "40100001", "address": 7}, {"id": "50000001", "address": 8, "key": "%1"}])")
                    .arg(fakeKey));
        rig.tableRuns.AskReadKeys = [] { return true; };
        QVERIFY(rig.tableRuns.ReadMemory());
        QTRY_VERIFY_WITH_TIMEOUT(done(rig), 10000);
        QVERIFY(rig.table.Cell(1, MeterTable::ColAesKey).isEmpty());
        QCOMPARE(rig.table.Cell(2, MeterTable::ColAesKey), fakeKey);
        rig.ravelin().entries[1].key.clear();
        QVERIFY(rig.tableRuns.SendAllKeys());
        QTRY_VERIFY_WITH_TIMEOUT(done(rig), 5000);
        QVERIFY2(rig.ravelin().entries.at(0).key.isEmpty(), "no zeros sent as a key");
        QCOMPARE(HexText(rig.ravelin().entries.at(1).key), fakeKey);
        QVERIFY(rig.log.lines().contains("No AES-128 key for meter 40100001 in the table, none sent"));
        QVERIFY(rig.log.lines().filter("Error in AES key for").isEmpty());
        verifyNoKeyLogged(rig.log);
    }

    // A part of the list that does not answer is left; the addresses then stay off the rows.
    void memoryReadWithAMissedPart()
    {
        Rig rig(entries(30) + QStringLiteral(R"(, "mute": ["020419"])"), 0);
        QVERIFY(rig.tableRuns.ReadMemory());
        QTRY_VERIFY_WITH_TIMEOUT(done(rig), 10000);
        QCOMPARE(rig.table.gridRowCount(), 1 + 24 + 1); // entries 1..24; 25..30 were in the muted part
        QCOMPARE(rig.table.Cell(24, MeterTable::ColId), QStringLiteral("50000024"));
        QVERIFY(rig.log.lines().filter("Reading Ravelin again ").isEmpty());
        QVERIFY(rig.table.Cell(1, MeterTable::ColAddress).isEmpty());
        QVERIFY(rig.log.lines().contains("Primary addresses not filled: the meter list was not read whole"));
    }

    void sendAllKeys()
    {
        Rig rig(entries(2));
        rig.table.SetDataRows({{"50000001", "", fakeKey}, {"50000002", "", fakeKey.left(31)}, {"", "", fakeKey},
                               {"50000009", "", fakeKey}},
                              true);
        QVERIFY(rig.tableRuns.SendAllKeys());
        QTRY_VERIFY_WITH_TIMEOUT(done(rig), 5000);
        QCOMPARE(HexText(rig.ravelin().entries.at(0).key), fakeKey);
        QCOMPARE(HexText(rig.ravelin().entries.at(1).key), QStringLiteral("02").repeated(16));
        QVERIFY(rig.log.lines().contains("Encryption key must be 16 bytes exactly (32 symbols), skipping..."));
        QVERIFY(rig.log.lines().contains("Error in AES key for 50000002"));
        // each meter's line (50000009 is not in the receiver's list: it stays silent), then the summary
        QCOMPARE(rig.log.lines().filter(QRegularExpression("^Send all keys: ")),
                 (QStringList{"Send all keys: meter 50000001 acknowledged",
                              "Send all keys: nothing sent to meter 50000002 (no usable key in the table)",
                              "Send all keys: no answer from meter 50000009 after 2 attempts",
                              "Send all keys: 1 of 3 meters acknowledged; no answer from 50000009; nothing sent to 50000002"}));
        verifyNoKeyLogged(rig.log);
    }

    // An Operator account (no device permission): every operation and table run that changes
    // the receiver refuses with one line and sends nothing; reading it stays open.
    void operatorChangesNothing_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("changes");
        const char *names[] = {"add", "delete", "delete all", "flag", "clock", "filter write", "key write",
                               "add flagged rows", "activate all", "send all keys", "send whole table",
                               "status read", "filter read", "key read", "memory read"};
        for (int op = 0; op < int(std::size(names)); ++op)
            QTest::newRow(names[op]) << op << (op <= 10);
    }
    void operatorChangesNothing()
    {
        QFETCH(int, operation);
        QFETCH(bool, changes);
        Rig rig(entries(2));
        rig.rights.set(testing::OperatorRights());
        rig.setRows({"50000001", "50000002"});
        rig.table.SetRowSelected(1, true);
        rig.table.SetRowSelected(2, true);
        int received = 0;
        SetSimLogSink([&](const QString &line) { received += line.contains(QStringLiteral(" rx: ")) ? 1 : 0; });
        const QList<std::function<bool()>> operations{
            [&] { return rig.operations.AddMeter("12345678"); },
            [&] { return rig.operations.DeleteMeter("50000001"); },
            [&] { return rig.operations.DeleteAllMeters(); },
            [&] { return rig.operations.SendFlagState("DECRYPT AES", true); },
            [&] { return rig.operations.SetClock(); },
            [&] { return rig.operations.WriteFilter(RavelinFilter::Id, "12345678", 1); },
            [&] { return rig.operations.WriteKey("50000001", fakeKey); },
            [&] { return rig.operations.AddSelectedMeters(rig.runs); },
            [&] { return rig.tableRuns.ActivateAll(); },
            [&] { return rig.tableRuns.SendAllKeys(); },
            [&] { return rig.tableRuns.SendWholeTable(true, 1); },
            [&] { return rig.operations.ReadStatus(); },
            [&] { return rig.operations.ReadFilters(RavelinFilter::Id); },
            [&] { return rig.operations.ReadKey("50000001"); },
            [&] { return rig.tableRuns.ReadMemory(); },
        };
        rig.tableRuns.AskReadKeys = [] { return false; };
        const bool started = operations.at(operation)();
        QTRY_VERIFY_WITH_TIMEOUT(done(rig), 10000);
        SetSimLogSink([](const QString &) {});
        QCOMPARE(started, !changes);
        QCOMPARE(rig.log.lines().contains(UserRights::DeviceRefusal), changes);
        if (!changes) {
            QVERIFY(received > 0);
            return;
        }
        QCOMPARE(rig.log.lines(), QStringList{UserRights::DeviceRefusal});
        QCOMPARE(received, 0);
        QCOMPARE(rig.ids(), QStringList({"50000001", "50000002"}));
        QCOMPARE(HexText(rig.ravelin().entries.at(0).key), QStringLiteral("01").repeated(16));
    }

    void runsWaitForEachOther()
    {
        Rig rig;
        rig.setRows({"11111111"});
        QVERIFY(rig.tableRuns.ActivateAll());
        QVERIFY(!rig.operations.ReadStatus());
        QTRY_VERIFY_WITH_TIMEOUT(done(rig), 5000);
        QVERIFY(rig.operations.ReadStatus());
        QVERIFY(!rig.tableRuns.ReadMemory());
        QTRY_VERIFY(done(rig));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    TstRavelinOperations operations;
    TstRavelinTableRuns tableRuns;
    return QTest::qExec(&operations, argc, argv) | QTest::qExec(&tableRuns, argc, argv);
}
#include "tst_ravelinoperations.moc"
