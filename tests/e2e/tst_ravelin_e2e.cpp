// The main window offscreen against ravset-sim's Ravelin receiver: the telegrams the
// buttons send, the status, filters, the meter list from the table's menu, keys on every
// channel, the key entry window; and after each, no key in any log.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/AppContext.h"
#include "app/MainWindow.h"
#include "protocol/link/HexDump.h"
#include "protocol/ravelin/RavelinTelegrams.h"
#include "support/LanguageSwitch.h"
#include "support/ScriptedPrompter.h"
#include "support/ProgramE2e.h"
#include "support/SimProcess.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/ravelin/RavelinMeterPanel.h"
#include "ui/ravelin/RavelinPanel.h"
#include "ui/ravelin/TEnterAES.h"

using namespace ravset;

namespace {

using testing::SimLink;

const QString fakeKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// The frame as the simulator's log shows it, without the trailing blank.
QString wire(const QByteArray &frame) { return HexDump(frame).trimmed(); }

} // namespace

class TstRavelinE2e : public QObject, testing::ProgramE2e {
    Q_OBJECT

    RavelinMeterPanel &single() const { return *window->ravelinMeterPanel; }
    RavelinPanel &global() const { return *window->ravelinPanel; }

    // Starts the simulator (the demo bus, or `busJson`) on `link`, the target fields at the
    // demo receiver; for the gateway client returns once its greeting has come.
    bool open(SimLink link, const QByteArray &busJson = {}, const QStringList &simOptions = {})
    {
        QStringList extra = QStringList{QStringLiteral("--frozen")} + simOptions;
        if (!busJson.isEmpty()) {
            QFile file(dir->filePath(QStringLiteral("bus.json")));
            if (!file.open(QIODevice::WriteOnly) || file.write(busJson) != busJson.size())
                return false;
            file.close();
            extra << QStringLiteral("--bus") << file.fileName();
        }
        sim = std::make_unique<testing::SimProcess>();
        ctx->settings.values.ethTimeout = 20;
        ctx->settings.values.netNumber = QStringLiteral("1.2.3.4");
        if (!testing::ConnectProgramToSim(*ctx, *sim, link, dir->filePath(QStringLiteral("ttySIM")), extra))
            return false;
        global().Edit_ravelinID->setText(QStringLiteral("30200020"));
        global().Edit_orvoAddress->setText(QStringLiteral("20"));
        if (link != SimLink::GatewayClient)
            return true;
        return QTest::qWaitFor([this] { return ctx->channel.GatewayConnected() && ctx->channel.DataArrived(); }, 10000);
    }
    bool idle() const { return !ctx->ravelin.waiting() && !ctx->singleRead.running()
                               && !ctx->singleRead.readBackPending() && !ctx->selectedRows.running(); }
    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Reads the status and returns the log lines it added.
    QStringList status()
    {
        const int from = ctx->log.lineCount();
        click(global().BitBtn52);
        if (!QTest::qWaitFor([this] { return idle(); }, 5000))
            return {};
        return ctx->log.lines().mid(from);
    }
    void setRows(const QStringList &ids)
    {
        QVector<QStringList> rows;
        for (const QString &id : ids)
            rows.append({id});
        table().SetDataRows(rows, true);
    }
    // A receiver at address 20 holding three meters, two of them with the key; the other one
    // reads back as sixteen zero bytes, which is no key.
    static QByteArray receiverWithThreeMeters()
    {
        return QStringLiteral(R"({"meters": [], "ravelins": [
            {"address": 20, "id": "30200020", "entries": [
              {"id": "40100001", "address": 21, "key": "%1"}, {"id": "40100002", "address": 22},
              {"id": "40100003", "address": 23, "key": "%1"}]}]})")
            .arg(fakeKey)
            .toUtf8();
    }
    // "Get meters from Ravelin memory" over a table of one row, the keys asked for too.
    void startMemoryRead()
    {
        setRows({"99999999"});
        prompts->answers.enqueue(QMessageBox::Yes);
        click(global().BitBtn51);
    }
    // The table as the memory read of receiverWithThreeMeters() leaves it.
    void verifyMemoryRead()
    {
        QCOMPARE(prompts->asked.value(0).text, QStringLiteral("Do you want to read also AES-128 keys?"));
        QCOMPARE(table().gridRowCount(), 1 + 3 + 1);
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(table().Cell(row, MeterTable::ColId), QStringLiteral("4010000%1").arg(row));
            QCOMPARE(table().Cell(row, MeterTable::ColAddress), QString::number(20 + row));
        }
        QCOMPARE(table().Cell(1, MeterTable::ColAesKey), fakeKey);
        QVERIFY2(table().Cell(2, MeterTable::ColAesKey).isEmpty(), "the entry without a key shows none");
        QVERIFY(ctx->log.lines().contains(QStringLiteral("No AES-128 key in the Ravelin for meter 40100002")));
        QCOMPARE(table().Cell(3, MeterTable::ColAesKey), fakeKey);
        QCOMPARE(single().Edit_IDravelin->text(), QStringLiteral("40100003"));
        verifyNoKeyLogged({KeyReply});
    }
    // The key telegrams the case sent (KeyWrite, KeyReply) are in the frame log, so keys did
    // go over the wire, and no log shows a key byte.
    void verifyNoKeyLogged(const QStringList &keyTelegrams)
    {
        for (const QString &line : ctx->log.lines())
            QVERIFY2(!line.contains(QStringLiteral("445566")) && !line.contains(QStringLiteral("44 55 66")), qPrintable(line));
        const QString frames = sim->logText();
        for (const QString &telegram : keyTelegrams)
            QVERIFY2(frames.contains(telegram), qPrintable(telegram + QStringLiteral(" is not in the frame log")));
        QVERIFY2(!frames.contains(QStringLiteral("44 55 66")), "the frame log shows a key");
    }
    static inline const QString KeyWrite = QStringLiteral("0F FF 0A 14");
    static inline const QString KeyReply = QStringLiteral("0F FF 9A 10");

private Q_SLOTS:
    void init()
    {
        QVERIFY(startProgram());
        ctx->settings.values.retries = 0;
        ctx->settings.setResponseTimeoutMs(200);
        ctx->ravelin.Clock = [] { return QDateTime(QDate(2024, 12, 31), QTime(23, 59, 12)); };
    }
    void cleanup()
    {
        stopProgram();
    }

    // The buttons' telegrams byte for byte as the receiver hears them, and its status after.
    void telegramsAndStatus()
    {
        QVERIFY(open(SimLink::Pty));
        click(global().BitBtn53);
        QTRY_VERIFY(idle());
        QCOMPARE(sim->received("68 09 09 68 53 14 51 04 6D 3B 17 1F 3C D6 16"), 1);
        single().Edit_IDravelin->setText(QStringLiteral("40100001"));
        click(single().BitBtn42);
        QTRY_VERIFY(idle());
        QCOMPARE(sim->received(wire(SendMeterId(20, "40100001", true).frame)), 1);
        for (const char *flag : {"Search mode", "DECRYPT AES", "Filter by ID"}) {
            single().Combo_orvoFlags->setCurrentText(QString::fromLatin1(flag));
            single().Check_ravelinFlag->setChecked(true);
            click(single().BitBtn44);
            QTRY_VERIFY(idle());
        }
        QCOMPARE(sim->received("68 0B 0B 68 53 14 51 0F FF 05 04 1E 01 00 00 EE 16"), 1);
        const QStringList lines = status();
        QVERIFY(lines.contains("Currently activated devices: 1"));
        QVERIFY(lines.contains("Currently read devices: 1"));
        QVERIFY(lines.contains("Flag status: 20000011"));
        QVERIFY(lines.contains("Date and Time of Ravelin: 23:59, 31.12.24"));
        QCOMPARE(sim->received("10 7B 14 8F 16") + sim->received("10 5B 14 6F 16"), 1);
    }

    void targetFields_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        QTest::newRow("300") << "300" << "Error in RavelinPrimary address, skipping...";
        QTest::newRow("empty") << "" << "No primary address for Ravelin...";
    }
    void targetFields()
    {
        QFETCH(QString, address);
        QFETCH(QString, message);
        QVERIFY(open(SimLink::Pty));
        global().Edit_orvoAddress->setText(address);
        click(global().BitBtn52);
        single().Check_deleteAll->setChecked(true);
        click(single().BitBtn43);
        QCOMPARE(ctx->log.lines().count(message), 2);
        QVERIFY2(prompts->asked.isEmpty(), "the question comes after the target check");
        QVERIFY(idle());
    }

    // A filter written is read back a second later and shown in the filter table.
    void filterWriteAndReadBack_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("position");
        QTest::newRow("manufacturer QVX") << int(RavelinFilter::Manufacturer) << "QVX" << 3;
        QTest::newRow("ID 1234FFFF") << int(RavelinFilter::Id) << "1234FFFF" << 2;
        QTest::newRow("medium Heat (ft)") << int(RavelinFilter::Medium) << "Heat (ft)" << 8;
    }
    void filterWriteAndReadBack()
    {
        QFETCH(int, kind);
        QFETCH(QString, value);
        QFETCH(int, position);
        QVERIFY(open(SimLink::Pty));
        RavelinMeterPanel &p = single();
        QPushButton *write = nullptr;
        switch (RavelinFilter(kind)) {
        case RavelinFilter::Manufacturer:
            p.Combo_filterManf->setCurrentText(value);
            p.UD_filterManf->setValue(position);
            write = p.BitBtn45;
            break;
        case RavelinFilter::Id:
            p.Edit_filterID->setText(value);
            p.UD_filterID->setValue(position);
            write = p.BitBtn47;
            break;
        case RavelinFilter::Medium:
            p.Combo_filterMedium->setCurrentText(value);
            p.UD_filterMedium->setValue(position);
            write = p.BitBtn46;
            break;
        }
        click(write);
        QTRY_VERIFY_WITH_TIMEOUT(p.Grid_filters->item(position, 1) != nullptr, 5000);
        QCOMPARE(p.Grid_filters->item(position, 1)->text(), value);
        QCOMPARE(p.Grid_filters->item(position, 0)->text(), QString::number(position));
        QTRY_VERIFY(idle());
    }

    void deleteAll_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("Yes") << true;
        QTest::newRow("No") << false;
    }
    void deleteAll()
    {
        QFETCH(bool, yes);
        QVERIFY(open(SimLink::Pty));
        single().Edit_IDravelin->setText(QStringLiteral("40100002"));
        click(single().BitBtn42);
        QTRY_VERIFY(idle());
        single().Check_deleteAll->setChecked(true);
        prompts->answers.enqueue(yes ? QMessageBox::Yes : QMessageBox::No);
        click(single().BitBtn43);
        QCOMPARE(prompts->asked.size(), 1);
        QCOMPARE(prompts->asked[0].title, QStringLiteral("Exit Confirmation"));
        QCOMPARE(prompts->asked[0].text, QStringLiteral("Are you sure you want to delete ALL?"));
        QTRY_VERIFY(idle());
        QCOMPARE(sim->received("68 0B 0B 68 53 14 51 0F FF 82 04 01 40 00 00 8D 16"), yes ? 1 : 0);
        QVERIFY(status().contains(yes ? "Currently activated devices: 0" : "Currently activated devices: 1"));
    }

    // "Add IDs in Ravelin" with 0, 1 and 3 flagged rows; the empty last row adds nothing.
    void addIdsFromTheTable_data()
    {
        QTest::addColumn<QList<int>>("flagged");
        QTest::addColumn<int>("listed");
        QTest::newRow("none") << QList<int>{} << 0;
        QTest::newRow("one") << QList<int>{2} << 1;
        QTest::newRow("three and the empty row") << QList<int>{1, 2, 3, 4} << 3;
    }
    void addIdsFromTheTable()
    {
        QFETCH(QList<int>, flagged);
        QFETCH(int, listed);
        QVERIFY(open(SimLink::Pty));
        setRows({"40100001", "40100002", "40100003"});
        for (int row : flagged)
            table().SetRowSelected(row, true);
        grid().menuAction(QStringLiteral("AddIDinRavelin1"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        if (flagged.isEmpty())
            QCOMPARE(ctx->log.lastLine(), QStringLiteral("Nothing selected from the table..."));
        QVERIFY(status().contains(QStringLiteral("Currently activated devices: %1").arg(listed)));
        QCOMPARE(sim->received(wire(SendMeterId(20, "", true).frame)), 0);
    }

    // "Add" with "All": every row's ID, the empty last row left out.
    void activateAllFromTheButton()
    {
        QVERIFY(open(SimLink::Pty));
        setRows({"40100001", "40100002", "12345678"});
        single().Check_deleteAll->setChecked(true);
        click(single().BitBtn42);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->ravelinTable.running(), 5000);
        QVERIFY(ctx->log.lines().contains("Process finished (activating/deleting meters) "));
        const QStringList lines = status();
        QVERIFY(lines.contains("Currently activated devices: 3"));
        QVERIFY(lines.contains("Currently read devices: 2"));
        QCOMPARE(sim->received(wire(SendMeterId(20, "", true).frame)), 0);
    }

    // A key written and read back through the window, on every channel, never logged.
    void keysOnEveryChannel_data()
    {
        QTest::addColumn<int>("link");
        QTest::newRow("pseudo-terminal") << int(SimLink::Pty);
        QTest::newRow("LAN adapter") << int(SimLink::LanAdapter);
        QTest::newRow("Tolvar-2 server") << int(SimLink::TolvarServer);
        QTest::newRow("gateway client") << int(SimLink::GatewayClient);
    }
    void keysOnEveryChannel()
    {
        QFETCH(int, link);
        QVERIFY(open(SimLink(link)));
        single().Edit_IDravelin->setText(QStringLiteral("40100003"));
        click(single().BitBtn42);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        setRows({"40100003"});
        single().Edit_aesKey->setText(fakeKey);
        click(single().Butt_setAES);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QVERIFY(ctx->log.lines().contains("Setting AES-128 key for meter 40100003"));
        QCOMPARE(table().Cell(1, MeterTable::ColAesKey), fakeKey);
        single().Edit_aesKey->clear();
        table().SetCell(1, MeterTable::ColAesKey, QString());
        click(single().Butt_readAES);
        QTRY_COMPARE_WITH_TIMEOUT(single().Edit_aesKey->text(), fakeKey, 5000);
        QCOMPARE(table().Cell(1, MeterTable::ColAesKey), fakeKey);
        QTRY_VERIFY(idle());
        verifyNoKeyLogged({KeyWrite, KeyReply});
    }

    // A gateway slower than the response timeout: the key reply comes after its wait has
    // ended, the retry's reply later still. Each is logged as a packet, its key hidden.
    void lateKeyRepliesStayHidden()
    {
        QVERIFY(open(SimLink::GatewayClient, receiverWithThreeMeters(), {QStringLiteral("--reply-delay"), QStringLiteral("1200")}));
        ctx->settings.setResponseTimeoutMs(500);
        ctx->settings.values.retries = 1;
        setRows({"40100003"});
        single().Edit_IDravelin->setText(QStringLiteral("40100003"));
        const int from = ctx->log.lineCount();
        QSignalSpy packets(&ctx->channel, &Channel::packetArrived);
        click(single().Butt_readAES);
        QTRY_COMPARE_WITH_TIMEOUT(packets.size(), 2, 10000);
        QTRY_VERIFY(idle());
        const QStringList logged = ctx->log.lines().mid(from).filter(QStringLiteral("Packet: "));
        QCOMPARE(logged.size(), 2);
        for (const QString &line : logged)
            QVERIFY2(line.contains(KeyReply + QStringLiteral(" ** ** ")), qPrintable(line));
        verifyNoKeyLogged({KeyReply});
    }

    // The receiver's memory back into the table, keys too, on every channel.
    void memoryReadOnEveryChannel_data() { keysOnEveryChannel_data(); }
    void memoryReadOnEveryChannel()
    {
        QFETCH(int, link);
        QVERIFY(open(SimLink(link), receiverWithThreeMeters()));
        startMemoryRead();
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->ravelinTable.running(), 15000);
        verifyMemoryRead();
    }

    // Italian chosen while the table run reads the receiver's memory: the run fills the table as
    // it would have, the table takes the Italian titles, and the receiver's own captions read
    // the same in both languages.
    void languageSwitchDuringAMemoryRead()
    {
        QVERIFY(open(SimLink::Pty, receiverWithThreeMeters()));
        startMemoryRead();
        QSignalSpy ended(&ctx->ravelinTable, &BusRun::finished);
        QVERIFY(testing::SwitchLanguageDuring(*window, true, ctx->ravelinTable));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 15000);
        verifyMemoryRead();
        QCOMPARE(table().headerData(MeterTable::ColManufacturer, Qt::Horizontal).toString(), QStringLiteral("Produttore "));
        QCOMPARE(global().BitBtn51->text(), QStringLiteral("Get meters from Ravelin memory"));
        QCOMPARE(global().BitBtn54->text(), QStringLiteral("Send table with meters in Ravelin"));
        QVERIFY(global().BitBtn51->isEnabled());
        QCOMPARE(window->meterTablePanel->Butt_readonce->text(), QStringLiteral("Leggi selezionati"));
    }

    // The whole table goes to the receiver (its IDs, addresses by automatic addressing, keys)
    // and a memory read gives it back.
    void sendWholeTable_data()
    {
        QTest::addColumn<bool>("tableAddresses");
        QTest::newRow("table addresses") << true;
        QTest::newRow("numbered from 40") << false;
    }
    void sendWholeTable()
    {
        QFETCH(bool, tableAddresses);
        QVERIFY(open(SimLink::Pty));
        table().SetDataRows({{"40100001", "31", fakeKey}, {"40100002", "32", fakeKey}, {"40100003", "33", fakeKey}}, true);
        global().Check_tableAddress->setChecked(tableAddresses);
        global().UD_autoAddress->setValue(40);
        prompts->answers.enqueue(QMessageBox::Yes);
        QTest::keyClick(&grid(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(prompts->asked.value(0).text, QStringLiteral("Are you sure you want send whole table? Old meters will be deleted"));
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->ravelinTable.AutoProgramming && !ctx->ravelinTable.running()
                                     && !ctx->autoAddressing.running(), 30000);
        QVERIFY(ctx->log.lines().contains("Deleting all meters..."));
        // The deletion's acknowledgement, and only that, says it was done.
        QCOMPARE(ctx->log.lines().mid(ctx->log.lines().indexOf("Deleting all meters...")).mid(1, 2),
                 (QStringList{"Command acknowledged by the Ravelin at address 20", "Done!"}));
        QVERIFY(ctx->log.lines().contains("Starting automatic programming of all table..."));
        QVERIFY(ctx->log.lines().contains("Starting to set Primary addresses..."));
        const int first = tableAddresses ? 31 : 40;
        prompts->answers.enqueue(QMessageBox::Yes);
        click(global().BitBtn51);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->ravelinTable.running(), 15000);
        QCOMPARE(table().gridRowCount(), 1 + 3 + 1);
        for (int row = 1; row <= 3; ++row) {
            QCOMPARE(table().Cell(row, MeterTable::ColId), QStringLiteral("4010000%1").arg(row));
            QCOMPARE(table().Cell(row, MeterTable::ColAddress), QString::number(first + row - 1));
            QCOMPARE(table().Cell(row, MeterTable::ColAesKey), fakeKey);
        }
        verifyNoKeyLogged({KeyWrite, KeyReply});
    }

    void sendWholeTableCancelled()
    {
        QVERIFY(open(SimLink::Pty));
        setRows({"40100001"});
        prompts->answers.enqueue(QMessageBox::No);
        click(global().BitBtn54);
        QVERIFY(!ctx->ravelinTable.running());
        QVERIFY(!ctx->channel.PortOpen());
        QCOMPARE(sim->received("68 0B 0B 68 53 14 51 0F FF 82"), 0);
    }

    void refusedKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("fault");
        QTest::newRow("31 symbols") << fakeKey.left(31) << "Encryption key must be 16 bytes exactly (32 symbols), skipping...";
        QTest::newRow("33 symbols") << fakeKey + "0" << "Encryption key must be 16 bytes exactly (32 symbols), skipping...";
        QTest::newRow("lower case") << fakeKey.toLower() << "Wrong HEX key, 0..F uppercase allowed only";
    }
    void refusedKeys()
    {
        QFETCH(QString, key);
        QFETCH(QString, fault);
        QVERIFY(open(SimLink::Pty));
        table().SetDataRows({{"40100001", "21", key}}, true);
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(table().index(0, 1)).center());
        grid().menuAction(QStringLiteral("SetAESkey1"))->trigger();
        QTRY_VERIFY(idle());
        QVERIFY(ctx->log.lines().contains(fault));
        QVERIFY(ctx->log.lines().contains("Error in AES key for 40100001"));
        QVERIFY(ctx->log.lines().filter("Setting AES-128 key").isEmpty());
        QCOMPARE(table().Cell(1, MeterTable::ColAesKey), key);
        QCOMPARE(sim->received("68 1B 1B 68 53 14 51 0F FF 0A 14"), 0);
    }

    // Requests left unanswered: the reply wait asks again Retries times, then gives up.
    void mutedReceiver_data()
    {
        QTest::addColumn<int>("retries");
        QTest::newRow("Retries 0") << 0;
        QTest::newRow("Retries 2") << 2;
    }
    void mutedReceiver()
    {
        QFETCH(int, retries);
        QVERIFY(open(SimLink::Pty, R"({"meters": [], "ravelins": [
            {"address": 20, "id": "30200020", "mute": ["status", "01", "8A"], "entries": [{"id": "40100001"}]}]})"));
        ctx->settings.values.retries = retries;
        single().Edit_IDravelin->setText(QStringLiteral("12345678"));
        click(single().BitBtn42);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QCOMPARE(ctx->log.lines().filter("Reading Ravelin again, attempt ").size(), retries);
        QCOMPARE(sim->received("10 7B 14 8F 16") + sim->received("10 5B 14 6F 16"), retries);
        single().Edit_IDravelin->setText(QStringLiteral("40100001"));
        click(single().Butt_readAES);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QCOMPARE(ctx->log.lines().filter("Reading AES-128 Key again for meter 40100001").size(), retries);
        QVERIFY(single().Edit_aesKey->text().isEmpty());
    }

    // The key entry window: short, lower case, all rows, Escape, Enter.
    void keyEntryWindow()
    {
        setRows({"40100001", "40100002"});
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(table().index(1, 1)).center());
        grid().menuAction(QStringLiteral("EnterAES128key1"))->trigger();
        TEnterAES &entry = *single().EnterAES;
        QTRY_VERIFY(entry.isVisible());
        QTest::keyClicks(entry.Edit_enterKey, QStringLiteral("abc12"));
        QTest::keyClick(entry.Edit_enterKey, Qt::Key_Return);
        QVERIFY2(entry.isVisible(), "a short key is refused and the window stays");
        QCOMPARE(ctx->log.lastLine(), QStringLiteral("Encryption key must be 16 bytes exactly (32 symbols), skipping..."));
        QVERIFY(table().Cell(2, MeterTable::ColAesKey).isEmpty());
        entry.Edit_enterKey->clear();
        // Two symbols too many stay in the edit, and the key is refused as the short one was.
        QTest::keyClicks(entry.Edit_enterKey, fakeKey.toLower() + QStringLiteral("99"));
        QCOMPARE(entry.Edit_enterKey->text(), fakeKey.toLower() + QStringLiteral("99"));
        QTest::keyClick(entry.Edit_enterKey, Qt::Key_Return);
        QVERIFY(entry.isVisible());
        QVERIFY(table().Cell(2, MeterTable::ColAesKey).isEmpty());
        QTest::keyClick(entry.Edit_enterKey, Qt::Key_Backspace);
        QTest::keyClick(entry.Edit_enterKey, Qt::Key_Backspace);
        QTest::keyClick(entry.Edit_enterKey, Qt::Key_Return);
        QVERIFY(!entry.isVisible());
        QCOMPARE(table().Cell(2, MeterTable::ColAesKey), fakeKey);
        QVERIFY(table().Cell(1, MeterTable::ColAesKey).isEmpty());

        entry.show();
        QCOMPARE(entry.Edit_enterKey->text(), fakeKey); // kept between showings
        entry.Check_allMeters->setChecked(true);
        entry.Butt_cancel->setFocus();
        QTest::keyClick(entry.Butt_cancel, Qt::Key_Escape);
        QVERIFY(!entry.isVisible());
        QVERIFY(table().Cell(1, MeterTable::ColAesKey).isEmpty());
        entry.show();
        entry.Butt_cancel->setFocus();
        QTest::keyClick(entry.Butt_cancel, Qt::Key_Enter);
        QVERIFY(!entry.isVisible());
        QCOMPARE(table().Cell(1, MeterTable::ColAesKey), fakeKey);
        QVERIFY2(table().Cell(3, MeterTable::ColAesKey).isEmpty(), "the empty row gets no key");
    }
};

QTEST_MAIN(TstRavelinE2e)
#include "tst_ravelin_e2e.moc"
