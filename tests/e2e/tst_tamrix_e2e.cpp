// The Tamrix page offscreen against ravset-sim: every single command over all four
// channels, the acquisition over the pseudo-terminal and the LAN adapter, the radio-meter
// table's operations and file, and the programming run, with every prompt scripted.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/AppContext.h"
#include "app/MainWindow.h"
#include "protocol/tamrix/RadioTableCsv.h"
#include "protocol/tamrix/TamrixCommands.h"
#include "support/LanguageSwitch.h"
#include "support/ScriptedPrompter.h"
#include "support/ProgramE2e.h"
#include "support/SimProcess.h"
#include "engine/decode/FullReport.h"
#include "ui/decode/TFormFullMbus.h"
#include "ui/link/CustomCommandPanel.h"
#include "ui/network/NetworkRuns.h"
#include "ui/network/SearchPanel.h"
#include "ui/tamrix/RadioGridView.h"
#include "ui/tamrix/TamrixPanel.h"

using namespace ravset;
using testing::SimLink;

namespace {

const char *LinkName(SimLink link)
{
    switch (link) {
    case SimLink::Pty: return "pseudo-terminal";
    case SimLink::LanAdapter: return "LAN adapter";
    case SimLink::TolvarServer: return "Tolvar-2 server";
    case SimLink::GatewayClient: return "gateway client";
    }
    return "";
}

// A meter at address 1 that a stray frame would wake, and a Tamrix with three radio meters;
// address 9 never answers "set entr=", address 8 already holds 55555555.
QByteArray tamrixBus(bool oneWrite, int splitMs)
{
    return QStringLiteral(R"({"meters": [
  {"address": 1, "id": "12345678", "manufacturer": "WTR", "version": "11", "medium": "07",
   "records": [{"dif": "0C", "vif": "13", "value": 1000}]}],
 "tamrix": [{"silentEntries": [9], "entries": [{"address": 8, "id": "55555555"}],
   "framesInOneWrite": %1, "splitMs": %2,
   "radioMeters": [
     {"manufacturer": "KAM", "id": "12345678", "version": 27, "deviceType": 22, "payload": "0102", "periodMs": 200},
     {"manufacturer": "TCH", "id": "87654321", "version": 2, "deviceType": 8, "ci": "72", "longId": "55443322",
      "payload": "", "periodMs": 200},
     {"manufacturer": "APA", "id": "00112233", "version": 5, "deviceType": 7, "payload": "AA", "periodMs": 300}]}]})")
        .arg(oneWrite ? QStringLiteral("true") : QStringLiteral("false"))
        .arg(splitMs)
        .toUtf8();
}

// The key bytes hold a whole REQ_UD2 to meter 1 and the other bytes that start frames.
const QString FrameLikeKey = QStringLiteral("E5107B017C16680303681600000000E5");

} // namespace

class TstTamrixE2e : public QObject, testing::ProgramE2e {
    Q_OBJECT

    TamrixPanel &page() const { return *window->tamrixPanel; }
    RadioTable &table() const { return ctx->radioTable; }
    int logCount(const QString &line) const { return int(ctx->log.lines().count(line)); }
    int logStartingWith(const QString &start) const
    {
        const QStringList lines = ctx->log.lines();
        return int(std::count_if(lines.begin(), lines.end(), [&](const QString &l) { return l.startsWith(start); }));
    }
    // How many Tamrix commands with exactly this text the simulator took.
    int simTook(const QString &command) { return sim->logCount(QStringLiteral(": ") + command + QLatin1Char('\n')); }

    // Starts the simulator on `link` with the test bus and points the channel at it; waits for
    // a connecting gateway's greeting.
    bool openLink(SimLink link, bool oneWrite = false, int splitMs = 0, int timeoutMs = 150, const QByteArray &bus = {})
    {
        sim = std::make_unique<testing::SimProcess>();
        DialogSettings &values = ctx->settings.values;
        values.ethTimeout = 20;
        values.netNumber = QStringLiteral("1.2.3.4");
        values.autoMbus = false;
        values.autoSecondary = false;
        const QString busFile = dir->filePath(QStringLiteral("bus.json"));
        QFile file(busFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(bus.isEmpty() ? tamrixBus(oneWrite, splitMs) : bus) < 0)
            return false;
        file.close();
        ctx->settings.setResponseTimeoutMs(timeoutMs);
        if (!testing::ConnectProgramToSim(*ctx, *sim, link, dir->filePath(QStringLiteral("ttySIM")),
                                          {QStringLiteral("--bus"), busFile}))
            return false;
        if (link != SimLink::GatewayClient)
            return true;
        return QTest::qWaitFor([this] { return ctx->channel.GatewayConnected() && ctx->channel.DataArrived(); }, 10000);
    }
    bool channelReleased() const
    {
        return !ctx->channel.PortOpen() && !ctx->channel.PlexaConnected();
    }
    void showPage() { window->PageControl1->setCurrentWidget(window->TabSheet5); }
    // Rows of id, address and medium, all marked; the first row selected.
    void fillTable(const QList<QStringList> &rows)
    {
        QVector<QStringList> cells;
        for (const QStringList &r : rows) {
            QStringList c(RadioTable::Columns, QString());
            for (int i = 0; i < r.size(); ++i)
                c[i] = r[i];
            cells << c;
        }
        table().SetImportedRows(cells);
        table().SelectAll();
        page().Grid_orvo->setCurrentIndex(table().index(0, 0));
    }
    void click(QAbstractButton *b) { b->click(); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startProgram());
    }
    void cleanup()
    {
        stopProgram();
    }

    void showingThePageShowsRepliesAsText()
    {
        QVERIFY(window->customCommandPanel->Check_hex->isChecked());
        showPage();
        QVERIFY(window->customCommandPanel->Check_ascii->isChecked());
        QVERIFY(!window->customCommandPanel->Check_hex->isChecked());
        QVERIFY(!ctx->customCommand.hexMode());
        // The key's ASCII and HEX boxes exclude each other both ways.
        QVERIFY(page().Check_encr_hex->isChecked());
        click(page().Check_encr_ascii);
        QVERIFY(!page().Check_encr_hex->isChecked());
        QVERIFY(ctx->tamrix.keyOptions().ascii);
        click(page().Check_encr_ascii);
        QVERIFY(page().Check_encr_hex->isChecked());
        click(page().Check_encr_hex);
        QVERIFY(page().Check_encr_ascii->isChecked());
        // No "Read from Tamrix": the receiver documents no way to list its entries.
        QVERIFY(!page().findChild<QWidget *>(QStringLiteral("BitBtn41")));
        for (const QAbstractButton *b : page().findChildren<QAbstractButton *>())
            QVERIFY2(!b->text().contains(QStringLiteral("Read from"), Qt::CaseInsensitive), qPrintable(b->text()));
        QVERIFY(ctx->log.lines().isEmpty());
    }

    void everySingleCommand_data()
    {
        QTest::addColumn<int>("link");
        for (SimLink link : {SimLink::Pty, SimLink::LanAdapter, SimLink::TolvarServer, SimLink::GatewayClient})
            QTest::newRow(LinkName(link)) << int(link);
    }
    void everySingleCommand()
    {
        QFETCH(int, link);
        QVERIFY(openLink(SimLink(link), false, 0, 300));
        showPage();
        fillTable({{"12345678", "7", "KAM", "1", "7"}});
        QCOMPARE(page().Label45->text(), QStringLiteral("Address 7"));
        page().Edit_encryption->setText(FrameLikeKey);
        page().Check_encr_primary->setChecked(true);
        page().Check_encr_id->setChecked(true);
        page().UD_wreadout->setValue(240);
        page().Combo_wmode->setCurrentText(QStringLiteral("T1+C"));
        page().Combo_wtype->setCurrentText(QStringLiteral("Repeater"));
        page().Combo_wwrk->setCurrentText(QStringLiteral("Accept All"));
        page().Combo_orvoOnOff->setCurrentText(QStringLiteral("Timestamp"));
        page().Check_rssi->setChecked(true);
        const QString date = QString::fromLatin1(tamrix::DateArgument(QDate::currentDate()));
        const struct {
            QAbstractButton *button;
            QStringList commands;
            QString logLine;
        } steps[] = {
            {page().BitBtn34, {"set date=" + date}, "Setting date of Tamrix..."},
            {page().Button5, {"set pito=240"}, "Setting readout intervals of Tamrix..."},
            {page().Button2, {"set wmod=10"}, "Setting wireless working mode of Tamrix..."},
            {page().Button3, {"set nrol=2"}, "Setting wireless role of Tamrix..."},
            {page().Button4, {"set wwrk=2"}, "Setting mode of work of Tamrix..."},
            {page().BitBtn33, {"set tmst=1"}, "Setting Timestamp of Tamrix..."},
            {page().BitBtn36, {"get serv"}, ""},
            {page().BitBtn37, {"get wsta"}, ""},
            {page().BitBtn32, {"set encr=7,<16 key bytes>", "set akey=12345678,<16 key bytes>"},
             "Setting encryption key of 12345678"},
            {page().BitBtn30, {"set bind=7,78 56 34 12 2D 2C 01 07"}, "Binding device with Address 7"},
            {page().BitBtn31, {"del bind=7"}, "De-binding device with Address 7"},
        };
        for (const auto &step : steps) {
            const int replies = logStartingWith(QStringLiteral("Done!")) + logStartingWith(QStringLiteral("Tamrix service"))
                + logStartingWith(QStringLiteral("wmod="));
            QMetaObject::invokeMethod(step.button, &QAbstractButton::click);
            QVERIFY2(ctx->log.lines().contains(step.logLine), qPrintable(step.logLine));
            QTRY_VERIFY_WITH_TIMEOUT(!ctx->customCommand.answerPending(), 5000);
            for (const QString &command : step.commands)
                QTRY_VERIFY2(simTook(command) == 1, qPrintable(command + QLatin1Char('\n') + sim->logText().right(600)));
            // The reply is shown as text once the answer timer has run.
            QTRY_VERIFY(logStartingWith(QStringLiteral("Done!")) + logStartingWith(QStringLiteral("Tamrix service"))
                            + logStartingWith(QStringLiteral("wmod="))
                        > replies);
        }
        click(page().BitBtn35);
        QTRY_VERIFY(sim->logCount(QStringLiteral(": set time=")) == 1);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->customCommand.answerPending(), 5000);
        // The key's bytes reached no meter.
        QCOMPARE(sim->received(QStringLiteral("10 7B 01 7C 16")), 0);
        QVERIFY(channelReleased());
    }

    void checksStopBeforeAnythingIsSent_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("message");
        QTest::newRow("address 200") << "200" << FrameLikeKey << "Max primary address for AES-128 key is 128";
        QTest::newRow("per-row key on address 0") << "0" << FrameLikeKey << tamrix::WrongAddress;
        QTest::newRow("lower-case key") << "7" << FrameLikeKey.toLower() << tamrix::WrongHexKey;
    }
    void checksStopBeforeAnythingIsSent()
    {
        QFETCH(QString, address);
        QFETCH(QString, key);
        QFETCH(QString, message);
        QVERIFY(openLink(SimLink::Pty));
        showPage();
        fillTable({{"12345678", address, "KAM", "1", "7"}});
        page().Edit_encryption->setText(key);
        page().Check_encr_primary->setChecked(true);
        click(page().BitBtn32);
        QCOMPARE(ctx->log.lastLine(), message);
        QVERIFY(!ctx->customCommand.answerPending());
        QVERIFY(channelReleased());
        QCOMPARE(sim->logCount(QStringLiteral("set encr=")), 0);
    }

    void acquisition_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<bool>("oneWrite");
        QTest::addColumn<int>("splitMs");
        QTest::newRow("pseudo-terminal, frames in one write") << int(SimLink::Pty) << true << 0;
        QTest::newRow("LAN adapter, frames split over ticks") << int(SimLink::LanAdapter) << false << 200;
    }
    void acquisition()
    {
        QFETCH(int, link);
        QFETCH(bool, oneWrite);
        QFETCH(int, splitMs);
        QVERIFY(openLink(SimLink(link), oneWrite, splitMs));
        showPage();
        page().Check_wMbusExists->setChecked(true);
        click(page().BitBtn26);
        QCOMPARE(page().BitBtn26->text(), QStringLiteral("Stop acquire"));
        for (QWidget *locked : std::initializer_list<QWidget *>{page().BitBtn36, page().Button2, page().Group_encryption,
                                                               page().Group_programming, window->customCommandPanel->Butt_command_send,
                                                               window->searchPanel->Group_search})
            QVERIFY(!locked->isEnabled());
        // No other run starts on the channel meanwhile.
        QVERIFY(!ctx->scan.Start(1, 3));
        QTRY_VERIFY_WITH_TIMEOUT(table().DataRowCount() == 3, 10000);
        // Every meter is heard twice more, the first round surely taken in by then: identical
        // IDs add nothing.
        const int heard = sim->logCount(QStringLiteral(" radio: "));
        QTRY_VERIFY_WITH_TIMEOUT(sim->logCount(QStringLiteral(" radio: ")) >= heard + 6, 10000);
        QCOMPARE(table().DataRowCount(), 3);
        QMap<QString, QStringList> rows;
        for (int r = 1; r <= 3; ++r)
            rows.insert(table().Cell(r, RadioTable::ColId), table().Row(r));
        QCOMPARE(rows.keys(), (QStringList{"00112233", "12345678", "87654321"}));
        QCOMPARE(rows["12345678"][RadioTable::ColMedium], QStringLiteral("Cold water"));
        QCOMPARE(rows["12345678"][RadioTable::ColManufacturer], QStringLiteral("KAM"));
        QCOMPARE(rows["12345678"][RadioTable::ColVersion], QStringLiteral("27"));
        QCOMPARE(rows["12345678"][RadioTable::ColDevice], QStringLiteral("22"));
        QCOMPARE(rows["12345678"][RadioTable::ColNote], QStringLiteral("L=0x0C, C=0x44"));
        QCOMPARE(rows["12345678"][RadioTable::ColAuxId], QString());
        QCOMPARE(rows["12345678"][RadioTable::ColTelegram], QStringLiteral("7A 01 02 16 "));
        QCOMPARE(rows["87654321"][RadioTable::ColAuxId], QStringLiteral("55443322"));
        QCOMPARE(rows["87654321"][RadioTable::ColMedium], QStringLiteral("H.C.A"));
        QVERIFY(!table().Marked(1) && !table().Marked(2) && !table().Marked(3));

        click(page().BitBtn26);
        QCOMPARE(page().BitBtn26->text(), QStringLiteral("Acquire RF meters"));
        QVERIFY(!page().BitBtn26->isEnabled()); // until the second "set rtra=0" and the release
        QVERIFY(!page().BitBtn36->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(page().BitBtn26->isEnabled(), 5000);
        QVERIFY(page().BitBtn36->isEnabled());
        QVERIFY(page().Group_encryption->isEnabled());
        QVERIFY(window->customCommandPanel->Butt_command_send->isEnabled());
        QTRY_COMPARE(simTook(QStringLiteral("set rtra=0")), 2);
        QCOMPARE(simTook(QStringLiteral("set rtra=1")), 1);
        QVERIFY(channelReleased());
    }

    // Italian chosen while the receiver acquires: the acquisition goes on and hears every radio
    // meter, keeps "Stop acquire" until stopped and then ends as it would have. The radio
    // table's titles and the page's captions read the same in both languages.
    void languageSwitchDuringAcquisition()
    {
        QVERIFY(openLink(SimLink::Pty, true, 0));
        showPage();
        page().Check_wMbusExists->setChecked(true);
        click(page().BitBtn26);
        QVERIFY(testing::SwitchLanguageDuring(*window, true, ctx->acquisition));
        QCOMPARE(page().BitBtn26->text(), QStringLiteral("Stop acquire"));
        QTRY_VERIFY_WITH_TIMEOUT(table().DataRowCount() == 3, 10000);
        QCOMPARE(page().BitBtn26->text(), QStringLiteral("Stop acquire"));
        QCOMPARE(window->searchPanel->Group_search->title(), QStringLiteral("   Scansione Rete   "));
        QSignalSpy ended(&ctx->acquisition, &BusRun::finished);
        click(page().BitBtn26);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(page().BitBtn26->isEnabled(), 5000);
        QCOMPARE(page().BitBtn26->text(), QStringLiteral("Acquire RF meters"));
        QTRY_COMPARE(simTook(QStringLiteral("set rtra=0")), 2);
        QCOMPARE(simTook(QStringLiteral("set rtra=1")), 1);
        QVERIFY(channelReleased());
        const QStringList titles{"ID ",     "Addr. ", "MFR ",         "Version ",  "Device ",
                                 "Medium ", "Note ",  "Auxiliary ID ", "Telegram ", "Time and Date "};
        for (int c = 0; c < RadioTable::ColKey; ++c)
            QCOMPARE(table().headerData(c, Qt::Horizontal).toString(), titles[c]);
        // The decoder's columns are the program's own: their titles follow the language.
        QCOMPARE(table().headerData(RadioTable::ColValue, Qt::Horizontal).toString(), QStringLiteral("Valore"));
        QCOMPARE(table().headerData(RadioTable::ColLastHeard, Qt::Horizontal).toString(), QStringLiteral("Ultima ricezione"));
    }

    // The receiver told by the page to add its signal byte and clock, a meter in mode 5 with
    // its CRCs left in: the row shows the raw signal byte, says it has no key, and once the
    // key is typed into the row's key cell the next telegram shows the meter's value.
    void signalAndKeyInTheWindow_data()
    {
        QTest::addColumn<int>("link");
        QTest::newRow("pseudo-terminal") << int(SimLink::Pty);
        QTest::newRow("LAN adapter") << int(SimLink::LanAdapter);
    }
    void signalAndKeyInTheWindow()
    {
        QFETCH(int, link);
        QVERIFY(openLink(SimLink(link), false, 0, 150, R"({"meters": [], "tamrix": [{"radioMeters": [
            {"manufacturer": "QDS", "id": "31415926", "version": 3, "deviceType": 7, "ci": "7A",
             "records": "0413CD810100", "key": "2B7E151628AED2A6ABF7158809CF4F3C", "frameFormat": "A",
             "rssi": 171, "periodMs": 150}]}]})"));
        showPage();
        for (const char *option : {"RSSI", "Timestamp"}) {
            page().Combo_orvoOnOff->setCurrentText(QString::fromLatin1(option));
            page().Check_rssi->setChecked(true);
            click(page().BitBtn33);
            QTRY_VERIFY(channelReleased());
        }
        QTRY_COMPARE(simTook(QStringLiteral("set tmst=1")), 1);
        QCOMPARE(simTook(QStringLiteral("set rssi=1")), 1);
        page().Check_wMbusExists->setChecked(true);
        click(page().BitBtn26);
        QTRY_VERIFY_WITH_TIMEOUT(table().Cell(1, RadioTable::ColHeard).toInt() >= 1, 10000);
        QCOMPARE(table().Cell(1, RadioTable::ColId), QStringLiteral("31415926"));
        QCOMPARE(table().Cell(1, RadioTable::ColEncryption), QStringLiteral("Mode 5: no key"));
        QCOMPARE(table().Cell(1, RadioTable::ColRssi), QStringLiteral("171"));
        QCOMPARE(table().Cell(1, RadioTable::ColValue), QString());
        QCOMPARE(logCount(QStringLiteral("Radio meter 31415926: encrypted, mode 5, no key for 31415926")), 1);
        table().SetCell(1, RadioTable::ColKey, QStringLiteral("2b7e1516 28aed2a6 abf71588 09cf4f3c"));
        QTRY_COMPARE_WITH_TIMEOUT(table().Cell(1, RadioTable::ColValue), QStringLiteral("98.765"), 10000);
        QCOMPARE(table().Cell(1, RadioTable::ColUnit), QStringLiteral("m3"));
        QCOMPARE(table().Cell(1, RadioTable::ColEncryption), QStringLiteral("Mode 5: decrypted"));
        QCOMPARE(table().DataRowCount(), 1);
        click(page().BitBtn26);
        QTRY_VERIFY_WITH_TIMEOUT(page().BitBtn26->isEnabled() && channelReleased(), 10000);
        QCOMPARE(logStartingWith(QStringLiteral("Radio bytes dropped")), 0);
        for (const QString &line : ctx->log.lines())
            QVERIFY2(!line.contains(QStringLiteral("2B7E1516"), Qt::CaseInsensitive) && !line.contains(QStringLiteral("2B 7E 15")),
                     qPrintable(line));
    }

    void acquisitionOnAGatewayStartsNothing()
    {
        QVERIFY(openLink(SimLink::TolvarServer));
        showPage();
        click(page().BitBtn26);
        QCOMPARE(page().BitBtn26->text(), QStringLiteral("Acquire RF meters"));
        QCOMPARE(ctx->log.lastLine(), QStringLiteral("Acquisition of radio meters needs the serial line or the LAN adapter"));
        QCOMPARE(sim->logCount(QStringLiteral("set rtra")), 0);
    }

    void tableMenuAndMarks()
    {
        showPage();
        RadioGridView &grid = *page().Grid_orvo;
        fillTable({{"11111111", "1"}, {"22222222", "2"}});
        grid.menuAction(QStringLiteral("DeselectAll1"))->trigger();
        QCOMPARE(table().MarkedCount(), 0);
        // A click inside the box of row 2 marks it; a click in the cell's text does not.
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.markBox(2).center());
        QVERIFY(table().Marked(2));
        const QRect cell = grid.visualRect(table().index(0, 0));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(cell.right() - 3, cell.center().y()));
        QVERIFY(!table().Marked(1));
        QCOMPARE(page().Label46->text(), QStringLiteral("ID: 11111111"));
        grid.menuAction(QStringLiteral("SelectAll1"))->trigger();
        QCOMPARE(table().MarkedCount(), 2);
        for (int i = 0; i < 200; ++i)
            grid.menuAction(QStringLiteral("Addrow1"))->trigger();
        QCOMPARE(table().DataRowCount(), 128);
        grid.menuAction(QStringLiteral("ClearTable1"))->trigger();
        QCOMPARE(table().gridRowCount(), 2);
        QCOMPARE(table().MarkedCount(), 0);
        table().SetCell(1, RadioTable::ColId, QStringLiteral("33333333"));
        grid.setCurrentIndex(table().index(0, 1));
        grid.menuAction(QStringLiteral("DeleteRow1"))->trigger();
        QCOMPARE(table().gridRowCount(), 2);
        QCOMPARE(table().Cell(1, RadioTable::ColId), QString());
        // Typing in a number column takes digits only.
        grid.setCurrentIndex(table().index(0, RadioTable::ColAddress));
        grid.edit(grid.currentIndex());
        QLineEdit *editor = grid.findChild<QLineEdit *>();
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("1x2"));
        QCOMPARE(editor->text(), QStringLiteral("12"));
    }

    // "Detailed report" on a row decodes its whole telegram with the key known now (here the
    // meter table's key for the same ID) into the report window; without a key the report
    // names the reason and shows no values.
    void detailedReportOfARow_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("meter table key") << true;
        QTest::newRow("no key") << false;
    }
    void detailedReportOfARow()
    {
        QFETCH(bool, withKey);
        showPage();
        // OMS Vol. 2 Annex N.2.1 (mode 5, frame format A).
        const QString telegram = QStringLiteral(
            "2E 44 93 15 78 56 34 12 33 03 33 63 7A 2A 00 20 25 59 23 C9 5A AA 26 D1 B2 E7 49 3B C2 AD 01 3E C4 A6 F6 D3 52 9B 52 0E "
            "DF F0 EA 6D EF C9 55 B2 9D 6D 69 EB F3 EC 8A");
        QStringList row(RadioTable::Columns, QString());
        row[RadioTable::ColId] = QStringLiteral("12345678");
        row[RadioTable::ColRawTelegram] = telegram;
        fillTable({row, {"87654321"}});
        if (withKey) {
            ctx->meterTable.SetCell(1, MeterTable::ColId, QStringLiteral("12345678"));
            ctx->meterTable.SetCell(1, MeterTable::ColAesKey, QStringLiteral("0102030405060708090A0B0C0D0E0F11"));
        }
        ctx->fullReport.Clear();
        page().Grid_orvo->setCurrentIndex(table().index(0, RadioTable::ColValue));
        page().Grid_orvo->menuAction(QStringLiteral("DetailedReport1"))->trigger();
        QTRY_VERIFY(window->networkRuns->reportWindow()->isVisible());
        const QStringList lines = ctx->fullReport.lines();
        QCOMPARE(lines.first(), QStringLiteral("ID:12345678, Mfr: ELS, Version: 51, Device: Gas (03h)"));
        if (withKey) {
            QVERIFY(lines.contains(QStringLiteral("Security: mode 5 (AES-128-CBC), decrypted")));
            QVERIFY(lines.filter(QStringLiteral("28504.270")).size() == 1);
        } else {
            QVERIFY(lines.contains(QStringLiteral("Not decoded: encrypted, mode 5, no key for 12345678")));
            QVERIFY(lines.filter(QStringLiteral("28504")).isEmpty());
        }
        QVERIFY(lines.filter(QStringLiteral("0102030405")).isEmpty());
        // A row without a telegram says so.
        window->networkRuns->reportWindow()->hide();
        page().Grid_orvo->setCurrentIndex(table().index(1, 0));
        page().Grid_orvo->menuAction(QStringLiteral("DetailedReport1"))->trigger();
        QVERIFY(ctx->log.lines().contains(QStringLiteral("Row 2 of the radio-meter table holds no telegram to report")));
        QVERIFY(!window->networkRuns->reportWindow()->isVisible());
    }

    void fileRoundTripAndLimits()
    {
        showPage();
        fillTable({{"12345678", "5", "KAM", "27", "22", "Cold water", "L=0x0C, C=0x44", "55443322",
                    QString(300, QLatin1Char('A')), "12:00:00, 01.01.26"},
                   {"87654321", "6"}});
        const QString file = dir->filePath(QStringLiteral("orvo.csv"));
        prompts->fileNames.enqueue(file);
        page().Grid_orvo->menuAction(QStringLiteral("Export1"))->trigger();
        QVERIFY(prompts->lastPreset.endsWith(QStringLiteral("orvo_data.csv")));
        const QVector<QStringList> exported = table().DataRows();
        table().ClearTable();
        prompts->fileNames.enqueue(file);
        page().Grid_orvo->menuAction(QStringLiteral("Import1"))->trigger();
        QVERIFY(prompts->asked.isEmpty());
        QCOMPARE(table().DataRows(), exported);

        auto importText = [&](const QByteArray &text) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
            f.close();
            prompts->asked.clear();
            prompts->fileNames.enqueue(file);
            click(page().BitBtn28);
        };
        importText("a;b;\r\n1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;\r\nnot read;");
        QCOMPARE(prompts->asked.size(), 1);
        QCOMPARE(prompts->asked[0].text, QStringLiteral("You are trying to import too many data!!!\nCorrect csv file and try again!"));
        QCOMPARE(table().DataRowCount(), 1);
        QCOMPARE(table().Cell(1, 1), QStringLiteral("b"));
        QByteArray many;
        for (int i = 0; i < 200; ++i)
            many += QByteArray::number(i) + ";\n";
        importText(many);
        QCOMPARE(table().DataRowCount(), 126);
        importText(QByteArray(tamrix::MaxRadioFileBytes + 1, 'x'));
        QCOMPARE(prompts->asked.size(), 1);
        QCOMPARE(prompts->asked[0].text, QStringLiteral("You chose wrong file for import!\nContact administrator!"));
        QCOMPARE(table().gridRowCount(), 2);
        importText(QByteArray("\x00\x68\x16\xff;\x00\x01", 7)); // binary: one row of one field, no crash
        QCOMPARE(table().DataRowCount(), 1);
        QCOMPARE(table().Cell(1, 0).size(), 4);
    }

    void copyAfterADemoScan()
    {
        sim = std::make_unique<testing::SimProcess>();
        ctx->settings.values.ethTimeout = 20;
        QVERIFY(testing::ConnectProgramToSim(*ctx, *sim, SimLink::LanAdapter, {}, {QStringLiteral("--frozen")}));
        window->searchPanel->UD_address_min->setValue(1);
        window->searchPanel->UD_address_max->setValue(4);
        ctx->settings.setResponseTimeoutMs(150);
        prompts->answers.enqueue(QMessageBox::Yes);
        click(window->searchPanel->Butt_find_primary);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->scan.running(), 20000);
        showPage();
        click(page().BitBtn38);
        QCOMPARE(table().DataRowCount(), ctx->meterTable.gridRowCount() - 1);
        QCOMPARE(table().Row(1).mid(0, 3), (QStringList{"21400001", "1", "HTM"}));
        QCOMPARE(table().Cell(1, RadioTable::ColMedium), QStringLiteral("Heat (rt)"));
        QCOMPARE(table().Cell(4, RadioTable::ColId), QStringLiteral("31500004"));
    }

    void programming_data()
    {
        QTest::addColumn<int>("link");
        QTest::newRow("pseudo-terminal") << int(SimLink::Pty);
        QTest::newRow("gateway listener") << int(SimLink::GatewayClient);
    }
    void programming()
    {
        QFETCH(int, link);
        QVERIFY(openLink(SimLink(link), false, 0, SimLink(link) == SimLink::Pty ? 150 : 400));
        ctx->settings.values.retries = 2;
        showPage();
        fillTable({{"12345", "5", "", "", "", "Heat"},
                   {"1234567890", "9", "", "", "", "Cold water"},
                   {"33333333", "6"},
                   {"44444444", "0"},
                   {"55555555", "8", "", "", "", "Heat (rt)"}});
        table().SetMarked(3, false);
        page().Edit_encryption->setText(FrameLikeKey);
        page().Check_encr_primary->setChecked(true);
        page().Check_master_key->setChecked(true); // the run sends one key per row all the same
        click(page().CheckBox3);
        click(page().CheckBox1);
        QVERIFY(!page().CheckBox3->isChecked()); // activating unticks deleting
        click(page().CheckBox2);
        click(page().Check_bind);
        click(page().BitBtn29);
        QCOMPARE(page().BitBtn29->text(), QStringLiteral("Stop programming"));
        QVERIFY(window->ProgressBar1->isVisible());
        QCOMPARE(window->ProgressBar1->maximum(), 3 * 5);
        QVERIFY(!page().BitBtn26->isEnabled());
        QVERIFY(!page().Group_encryption->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->programmingRun.running(), 30000);
        QCOMPARE(page().BitBtn29->text(), QStringLiteral("Program Tamrix"));
        QVERIFY(!window->ProgressBar1->isVisible());
        for (QCheckBox *box : {page().CheckBox1, page().CheckBox2, page().Check_bind, page().CheckBox3})
            QVERIFY(!box->isChecked());
        QVERIFY(!page().Check_master_key->isChecked());
        QVERIFY(page().Group_encryption->isEnabled());
        QVERIFY(channelReleased());

        QCOMPARE(simTook(QStringLiteral("set entr=5,00012345")), 1);
        QCOMPARE(table().Cell(1, RadioTable::ColId), QStringLiteral("00012345"));
        QCOMPARE(simTook(QStringLiteral("set entr=9,12345678")), 3); // silent: Retries + 1 tries
        QCOMPARE(simTook(QStringLiteral("set entr=8,55555555")), 1); // "already" moves on
        QVERIFY(ctx->log.lines().contains(QStringLiteral("Entry already exists")));
        QVERIFY(ctx->log.lines().contains(QStringLiteral("Error in Primary device address at row 4, skipping")));
        QCOMPARE(sim->logCount(QStringLiteral("set entr=6,")), 0);
        QCOMPARE(simTook(QStringLiteral("set unit=5,12")), 1);
        QCOMPARE(simTook(QStringLiteral("set unit=9,16")), 1);
        QCOMPARE(simTook(QStringLiteral("set unit=8,12")), 1);
        QCOMPARE(simTook(QStringLiteral("set encr=5,<16 key bytes>")), 1);
        QCOMPARE(simTook(QStringLiteral("set encr=8,<16 key bytes>")), 1);
        QCOMPARE(sim->logCount(QStringLiteral("set encr=0,")), 0);

        // What the receiver holds now, read back.
        click(page().BitBtn37);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->customCommand.answerPending(), 5000);
        QTRY_VERIFY(ctx->log.lines().join(QLatin1Char('\n')).contains(
            QStringLiteral("entr 5,00012345 unit 12\nentr 8,55555555 unit 12\nentr 9,12345678 unit 16\n")));

        // Deleting unticks the others and removes every marked row's entry.
        click(page().CheckBox2);
        click(page().CheckBox3);
        QVERIFY(!page().CheckBox2->isChecked());
        click(page().BitBtn29);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->programmingRun.running(), 30000);
        QCOMPARE(simTook(QStringLiteral("del entr=5")), 1);
        QCOMPARE(simTook(QStringLiteral("del entr=8")), 1);
        QCOMPARE(sim->logCount(QStringLiteral("del entr=6")), 0);
    }

    void stopEndsTheRunAtOnce()
    {
        QVERIFY(openLink(SimLink::Pty));
        ctx->settings.values.retries = 9;
        showPage();
        fillTable({{"12345678", "9"}});
        click(page().CheckBox1);
        click(page().BitBtn29);
        QTRY_COMPARE(simTook(QStringLiteral("set entr=9,12345678")), 1);
        table().ClearTable(); // a stop press stops whatever the table holds
        click(page().BitBtn29);
        QVERIFY(!ctx->programmingRun.running());
        QCOMPARE(page().BitBtn29->text(), QStringLiteral("Program Tamrix"));
        QVERIFY(!window->ProgressBar1->isVisible());
        QVERIFY(channelReleased());
        QVERIFY(page().BitBtn26->isEnabled());
    }

    void startWithNoBoxLeavesThePortClosed()
    {
        QVERIFY(openLink(SimLink::Pty));
        showPage();
        fillTable({{"12345678", "5"}});
        click(page().BitBtn29);
        QVERIFY(!ctx->programmingRun.running());
        QVERIFY(channelReleased());
    }
};

QTEST_MAIN(TstTamrixE2e)
#include "tst_tamrix_e2e.moc"
