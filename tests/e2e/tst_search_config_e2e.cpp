// The main window offscreen against ravset-sim: finding meters by ID and by the full
// secondary search, the configuration group's commands on one meter, the broadcast address
// and flagged rows, and automatic addressing of the demo bus.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/AppContext.h"
#include "app/MainWindow.h"
#include "protocol/config/ConfigTelegrams.h"
#include "protocol/link/Frames.h"
#include "protocol/network/Selection.h"
#include "protocol/link/HexDump.h"
#include "support/LanguageSwitch.h"
#include "support/ScriptedPrompter.h"
#include "support/ProgramE2e.h"
#include "support/SimProcess.h"
#include "ui/config/ConfigPanel.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/SearchPanel.h"

using namespace ravset;
using testing::SimLink;

namespace {

const QString Finished = QStringLiteral("Secondary search thread terminated normally.");
// The demo bus's meters and its Ravelin receiver, which a search finds like any slave.
const QStringList DemoIds = {"21400001", "21400002", "21400003", "31500004", "31500005",
                             "41600006", "51700007", "61800008", "71900009", "81000010",
                             "91100011", "12200012", "13300013", "15012034", "25012034",
                             "30200020"};

QString dump(const QByteArray &frame) { return HexDump(frame).trimmed(); }

} // namespace

class TstSearchConfigE2e : public QObject, testing::ProgramE2e {
    Q_OBJECT


    bool connectTo(SimLink link, QStringList extra = {})
    {
        sim = std::make_unique<testing::SimProcess>();
        ctx->settings.values.ethTimeout = 20;
        extra << QStringLiteral("--frozen");
        return testing::ConnectProgramToSim(*ctx, *sim, link, dir->filePath(QStringLiteral("ttySIM")), extra);
    }
    // Below the control's 300 ms: the loopback simulator answers at once.
    void setTimeout(int ms) { ctx->settings.setResponseTimeoutMs(ms); }
    void setRetriesAndOrder(int retries, bool lsb)
    {
        ctx->settings.values.retries = retries;
        ctx->settings.values.lsbSearch = lsb;
    }
    int logCount(const QString &line) const { return int(ctx->log.lines().count(line)); }
    int logCountStarting(const QString &start) const
    {
        int n = 0;
        for (const QString &line : ctx->log.lines())
            n += line.startsWith(start);
        return n;
    }
    int rowsWithId(const QString &id) const
    {
        int n = 0;
        for (int r = 1; r < table().gridRowCount(); ++r)
            n += table().Cell(r, MeterTable::ColId) == id;
        return n;
    }
    int rowOf(const QString &id) const
    {
        for (int r = 1; r < table().gridRowCount(); ++r)
            if (table().Cell(r, MeterTable::ColId) == id)
                return r;
        return -1;
    }
    void clickRow(int row, Qt::KeyboardModifiers mods = {})
    {
        const QRect cell = grid().visualRect(table().index(row - 1, 1));
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, mods, cell.center());
    }
    bool idle() const
    {
        return !ctx->secondarySearch.running() && !ctx->secondaryFind.running()
            && !ctx->singleRead.running() && !ctx->selectedRows.running()
            && !ctx->customCommand.answerPending() && !ctx->autoAddressing.running();
    }
    // The controls a full search disables, each of which must exist on the window.
    const QStringList SearchLocked = {"Group_advanced", "Butt_find_primary", "Butt_find_id",  "Butt_find_all",
                                      "Edit_id",        "Butt_readall",      "Butt_readonce", "BitBtn22",
                                      "Butt_load_data", "Butt_save_data",    "Check_broadcast", "Butt_command_send"};
    void verifyEnabled(const QStringList &names, bool enabled)
    {
        for (const QString &name : names) {
            QWidget *w = window->findChild<QWidget *>(name);
            QVERIFY2(w, qPrintable(name));
            QVERIFY2(w->isEnabled() == enabled, qPrintable(name));
        }
    }
    void findAll()
    {
        prompts->answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(search().Butt_find_all, Qt::LeftButton);
    }
    void typeId(const QString &id)
    {
        search().Edit_id->clear();
        QTest::keyClicks(search().Edit_id, id);
    }
    // Fills the table with the demo bus by a full search; with `italianMidway` Italian is
    // chosen from the menu while the search runs.
    void searchDemoBus(bool italianMidway = false)
    {
        ctx->settings.values.lsbSearch = false;
        findAll();
        if (italianMidway) {
            QTRY_VERIFY_WITH_TIMEOUT(logCountStarting("Checking ") >= 3, 20000);
            QVERIFY(testing::SwitchLanguageDuring(*window, true, ctx->secondarySearch));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->secondarySearch.running(), 120000);
        QCOMPARE(table().gridRowCount(), 1 + DemoIds.size() + 1);
    }
    void pick(QComboBox *box, const QString &text)
    {
        if (box->isEditable()) {
            box->setCurrentText(text);
            return;
        }
        box->setCurrentIndex(box->findText(text));
        QCOMPARE(box->currentText(), text);
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startProgram());
        ctx->settings.values.retries = 0;
        // Without retries a late answer is a missing meter: the timeout leaves a loaded
        // machine room to answer (a search waits it out only at the silent probes).
        setTimeout(200);
    }
    void cleanup()
    {
        stopProgram();
    }

    void singleFind_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("placed");
        for (const auto &[name, link] : {std::pair{"pty", SimLink::Pty}, std::pair{"lan", SimLink::LanAdapter}}) {
            QTest::addRow("%s, meter", name) << int(link) << "31500004" << "0xE5 (Acknowledge)" << true;
            QTest::addRow("%s, absent", name) << int(link) << "99999999" << "No response from device 99999999" << false;
            QTest::addRow("%s, wildcard", name) << int(link) << "1234FFFF" << "No response from device 1234FFFF" << false;
            QTest::addRow("%s, short", name) << int(link) << "1234" << "Incorrect ID entered" << false;
        }
    }
    void singleFind()
    {
        QFETCH(int, link);
        QFETCH(QString, id);
        QFETCH(QString, line);
        QFETCH(bool, placed);
        QVERIFY(connectTo(SimLink(link)));
        typeId(id);
        QTest::mouseClick(search().Butt_find_id, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(logCount(line), 1);
        QCOMPARE(rowsWithId(id), placed ? 1 : 0);
        QVERIFY(prompts->asked.isEmpty()); // a single find never asks about the table
        if (id.size() == 8)
            QCOMPARE(sim->received(dump(SelectionFromText(id).value_or(QByteArray()))), id.contains('F') ? 0 : 1);
        if (placed)
            QCOMPARE(sim->received(dump(BuildShortFrame(mbus::SND_NKE, 0xFD))), 1);
    }

    // The whole demo bus in both orders and with Retries 0 and 1: 16 rows, each device once,
    // the collisions resolved, every probe in the log and on the wire.
    void fullSearch_data()
    {
        QTest::addColumn<int>("link");
        QTest::addColumn<bool>("lsb");
        QTest::addColumn<int>("retries");
        QTest::addColumn<int>("probes");
        QTest::newRow("lan, lsb, retries 0") << int(SimLink::LanAdapter) << true << 0 << 120;
        QTest::newRow("lan, msb, retries 0") << int(SimLink::LanAdapter) << false << 0 << 160;
        QTest::newRow("lan, lsb, retries 1") << int(SimLink::LanAdapter) << true << 1 << 213;
        QTest::newRow("lan, msb, retries 1") << int(SimLink::LanAdapter) << false << 1 << 289;
        QTest::newRow("pty, msb, retries 0") << int(SimLink::Pty) << false << 0 << 160;
    }
    void fullSearch()
    {
        QFETCH(int, link);
        QFETCH(bool, lsb);
        QFETCH(int, retries);
        QFETCH(int, probes);
        QVERIFY(connectTo(SimLink(link)));
                setRetriesAndOrder(retries, lsb);
        findAll();
        QCOMPARE(search().Edit_id->text(), QStringLiteral("FFFFFFFF"));
        QCOMPARE(prompts->asked.size(), 1);
        QVERIFY(search().Button1->isVisible());
        QVERIFY(search().Button1->isEnabled());
        QVERIFY(window->ProgressBar1->isVisible());
        verifyEnabled(SearchLocked, false);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->secondarySearch.running(), 200000);
        verifyEnabled(SearchLocked, true);
        QVERIFY(!search().Button1->isVisible());
        QVERIFY(!window->ProgressBar1->isVisible());
        QCOMPARE(table().gridRowCount(), 1 + DemoIds.size() + 1);
        for (const QString &id : DemoIds)
            QCOMPARE(rowsWithId(id), 1);
        QCOMPARE(logCountStarting("Checking "), probes);
        QVERIFY(logCount("Collision") > 0);
        QCOMPARE(logCount(Finished), 1);
        // The pair that differs only in its first digit is told apart at the last level searched.
        DigitPattern pair = WildcardPattern();
        for (int i = 0; i < 8; ++i)
            if (lsb || i >= 6)
                pair[i] = std::uint8_t(QStringLiteral("15012034").at(7 - i).unicode() - u'0');
        QCOMPARE(sim->received(dump(SelectionFromPattern(pair))), 1);
        QCOMPARE(sim->received(dump(SelectionFromPattern(WildcardPattern()))), 0);
    }

    // Damaged and lost answers, and the simulator gone mid-search: no meter twice, and the
    // finish runs once.
    void badBus_data()
    {
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("killed");
        QTest::newRow("corrupt and drop") << QStringList{"--corrupt", "0.3", "--drop", "0.2", "--seed", "7"} << false;
        QTest::newRow("simulator killed") << QStringList{} << true;
    }
    void badBus()
    {
        QFETCH(QStringList, simArgs);
        QFETCH(bool, killed);
        QVERIFY(connectTo(SimLink::LanAdapter, simArgs));
        setRetriesAndOrder(0, true);
        findAll();
        if (killed) {
            QTRY_VERIFY_WITH_TIMEOUT(logCountStarting("Checking ") >= 12, 20000);
            sim->kill();
        }
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->secondarySearch.running(), 120000);
        QCOMPARE(logCount(Finished), 1);
        for (const QString &id : DemoIds)
            QVERIFY2(rowsWithId(id) <= 1, qPrintable(id));
        if (killed)
            QCOMPARE(logCount("No valid physical connection..."), 1);
        verifyEnabled(SearchLocked, true);
    }

    void stopDeepInThePair()
    {
        QVERIFY(connectTo(SimLink::LanAdapter));
        setRetriesAndOrder(0, true);
        findAll();
        QTRY_VERIFY_WITH_TIMEOUT(logCount("Checking FF012034...") == 1, 60000);
        QTest::mouseClick(search().Button1, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->secondarySearch.running(), 10000);
        QCOMPARE(logCount(Finished), 1);
        QCOMPARE(rowsWithId("15012034"), 0);
        QVERIFY(!search().Button1->isVisible());
    }

    // A gateway's greeting starts the search; its silence answers come as status packets
    // after the gateway's own wait, so the timeout is longer than that wait.
    void greetingStartsTheSearch()
    {
        const QString bus = dir->filePath(QStringLiteral("bus.json"));
        QFile file(bus);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"meters": [
          {"address": 1, "id": "15012034", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 1}]},
          {"address": 2, "id": "25012034", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 2}]}]})");
        file.close();
        setTimeout(400);
        ctx->settings.values.autoSecondary = true;
        setRetriesAndOrder(0, false);
        QVERIFY(connectTo(SimLink::GatewayClient, {QStringLiteral("--bus"), bus}));
        QTRY_VERIFY_WITH_TIMEOUT(ctx->secondarySearch.running(), 10000);
        QVERIFY(prompts->asked.isEmpty()); // a new gateway's first packet clears without asking
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->secondarySearch.running(), 60000);
        QCOMPARE(rowsWithId("15012034"), 1);
        QCOMPARE(rowsWithId("25012034"), 1);
        QCOMPARE(logCountStarting("Checking "), 10);
    }

    void windowClosedMidSearch()
    {
        QVERIFY(connectTo(SimLink::Pty));
        findAll();
        QTRY_VERIFY_WITH_TIMEOUT(logCountStarting("Checking ") >= 2, 10000);
        window->close();
        QVERIFY(!ctx->secondarySearch.running());
        QCOMPARE(logCount(Finished), 1);
    }

    // Commands on one meter from the window: the bytes on the wire and the re-read row.
    void commandsOnOneMeter()
    {
        QVERIFY(connectTo(SimLink::LanAdapter));
        searchDemoBus();
        const int row = rowOf("81000010"); // the maker's pulse counter, address 10
        clickRow(row);
        QCOMPARE(table().SelectedId(), QStringLiteral("81000010"));
        pick(config().Combo_medium, "Cold water");
        QTest::mouseClick(config().Butt_set_medium, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(SendSetMedium(10, 0x16, "81000010").frame)), 1);
        QCOMPARE(table().Cell(row, MeterTable::ColMedium), QStringLiteral("Cold water"));

        pick(config().Combo_unit, "l");
        pick(config().Combo_constant, "10");
        QTest::mouseClick(config().Butt_set_unit, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(SendSetUnit(10, 0x16, 0x14))), 1);

        pick(config().Combo_constant, "5");
        QTest::mouseClick(config().Butt_set_unit, Qt::LeftButton);
        QCOMPARE(ctx->log.lastLine(), QStringLiteral("Incorrect constant. Allowable constants are 0.001,0.01,0.1,1,10,100,1000,10000..."));

        QTest::keyClicks(config().Edit_valuePulses, "20000000");
        QTest::mouseClick(config().Butt_setValue, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(*SendSetCounterValue(10, "20000000"))), 1);

        pick(config().Combo_pulse_width, "10ms");
        QTest::mouseClick(config().Butt_set_pulse, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(SendSetPulseWidth(10, 2))), 1);

        pick(config().Combo_counterType, "Independent addresses");
        QTest::mouseClick(config().Butt_counterType, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(*SendSetCounterMode(10, "Independent addresses"))), 1);

        QTest::keyClicks(config().Edit_new_id, "81000099");
        QTest::mouseClick(config().Butt_set_id, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(*SendSetId(10, "81000099"))), 1);
        QCOMPARE(table().Cell(row, MeterTable::ColId), QStringLiteral("81000099"));

        // "Relay" locks the ID edit and opens "Relay value:", whose value the unit's "Set"
        // sends to a relay only.
        QVERIFY(!config().Edit_liter_rel->isEnabled());
        config().Check_fenwold->setChecked(true);
        QVERIFY(!config().Edit_new_id->isEnabled());
        QVERIFY(!config().Butt_set_id->isEnabled());
        QVERIFY(config().Edit_liter_rel->isEnabled());
        QTest::keyClicks(config().Edit_liter_rel, "12x34");
        QCOMPARE(config().Edit_liter_rel->text(), QStringLiteral("1234"));
        pick(config().Combo_constant, "10");
        QTest::mouseClick(config().Butt_set_unit, Qt::LeftButton);
        QCOMPARE(logCount("This m-bus device is NOT Relay! Skipping..."), 1);
    }

    void broadcastAndFlaggedRows()
    {
        QVERIFY(connectTo(SimLink::LanAdapter));
        searchDemoBus();
        clickRow(rowOf("31500004"));
        clickRow(rowOf("31500005"), Qt::ControlModifier);
        QCOMPARE(table().CountSelectedRows(), 2);
        pick(config().Combo_pulse_width, "20ms");
        QTest::mouseClick(config().Butt_set_pulse, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(SendSetPulseWidth(4, 3))), 1);
        QCOMPARE(sim->received(dump(SendSetPulseWidth(5, 3))), 1);

        clickRow(rowOf("31500004"));
        window->meterTablePanel->Check_broadcast->setChecked(true);
        pick(config().Combo_medium, "Water");
        QTest::mouseClick(config().Butt_set_medium, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(SendSetMedium(0xFE, 0x07, "FFFFFFFF").frame)), 1);
    }

    // After 4800 Bd the meter stays silent until the program talks at 4800 too.
    void baudThenSilence()
    {
        QVERIFY(connectTo(SimLink::Pty));
        typeId("31500004");
        QTest::mouseClick(search().Butt_find_id, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        clickRow(rowOf("31500004"));
        pick(config().Combo_set_baud, "4800");
        QTest::mouseClick(config().Butt_set_baud, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(SendSetBaud(4, 0xBC))), 1);
        QTest::mouseClick(window->meterTablePanel->Butt_readonce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(logCount("No response from address 4"), 1);
        // An unanswered read leaves the port open: close it, so that it opens at the new speed.
        if (ctx->channel.PortOpen())
            ctx->channel.ToggleSerialPort();
        ctx->settings.values.comSpeed = QStringLiteral("4800");
        const int before = logCountStarting("Respond: ");
        QTest::mouseClick(window->meterTablePanel->Butt_readonce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(logCountStarting("Respond: "), before + 1);
    }

    void setAddressById()
    {
        QVERIFY(connectTo(SimLink::LanAdapter));
        typeId("41600006");
        QTest::mouseClick(search().Butt_find_id, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        clickRow(rowOf("41600006"));
        config().UD_new_address->setValue(77);
        QTest::mouseClick(config().Butt_set_address, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 10000);
        QCOMPARE(sim->received(dump(SendSetAddress(0xFD, 77))), 1);
        QCOMPARE(table().Cell(rowOf("41600006"), MeterTable::ColAddress), QStringLiteral("77"));
        config().UD_new_address->setValue(250);
        QCOMPARE(config().UD_new_address->value(), 250);
        QTest::mouseClick(config().Butt_set_address, Qt::LeftButton);
        QCOMPARE(ctx->log.lastLine(), QStringLiteral("Incorrect primary address, must be under 250..."));
    }

    // Every demo meter gets the address written in its row; a row without ID is passed over.
    // Italian is chosen during the search that fills the table and English again during the
    // addressing: each run goes on to its end and leaves the captions of the language chosen.
    void automaticAddressing()
    {
        QVERIFY(connectTo(SimLink::LanAdapter));
        searchDemoBus(true);
        QCOMPARE(logCount(Finished), 1);
        QCOMPARE(search().Group_search->title(), QStringLiteral("   Scansione Rete   "));
        QCOMPARE(search().Butt_find_all->text(), QStringLiteral("Trova tutti"));
        QCOMPARE(config().Group_advanced->title(), QStringLiteral("   Config. Avanzata   "));
        QVERIFY(!search().Button1->isVisible());
        verifyEnabled(SearchLocked, true);
        ctx->autoAddressing.Timer_auto_address().setInterval(20);
        // Every step of the addressing is answered, so a long timeout costs nothing here and
        // keeps a loaded machine's late answer from passing for a silent meter.
        setTimeout(1500);
        for (int r = 1; r <= DemoIds.size(); ++r)
            table().SetCell(r, MeterTable::ColAddress, QString::number(100 + r));
        const QString skipped = table().Cell(3, MeterTable::ColId);
        table().SetCell(3, MeterTable::ColId, QString());
        QTest::mouseClick(config().BitBtn22, Qt::LeftButton);
        QCOMPARE(config().BitBtn22->text(), QStringLiteral("Stop addr"));
        QVERIFY(config().BitBtn22->isEnabled());
        verifyEnabled({"Group_advanced", "Butt_find_primary", "Butt_find_id", "Butt_readonce", "Butt_command_send"}, false);
        QSignalSpy ended(&ctx->autoAddressing, &BusRun::finished);
        QVERIFY(testing::SwitchLanguageDuring(*window, false, ctx->autoAddressing));
        QCOMPARE(config().BitBtn22->text(), QStringLiteral("Stop addr"));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        QCOMPARE(config().BitBtn22->text(), QStringLiteral("Auto address"));
        QCOMPARE(config().Group_advanced->title(), QStringLiteral("   Advanced Addressing options   "));
        QCOMPARE(search().Butt_find_all->text(), QStringLiteral("Find all"));
        QCOMPARE(logCount("Auto addressing has finished!"), 1);
        for (int r = 1; r <= DemoIds.size(); ++r)
            if (r != 3)
                QVERIFY2(sim->received(dump(SendSetAddress(0xFD, std::uint8_t(100 + r)))) == 1,
                         qPrintable(QStringLiteral("row %1 (%2): %3").arg(r).arg(table().Cell(r, MeterTable::ColId), ctx->log.lines().filter(table().Cell(r, MeterTable::ColId)).join(QLatin1String(" | ")))));
        QCOMPARE(sim->received(dump(SendSetAddress(0xFD, 103))), 0);
        QVERIFY(!skipped.isEmpty());
    }

    void stopAddr()
    {
        QVERIFY(connectTo(SimLink::LanAdapter));
        searchDemoBus();
        QTest::mouseClick(config().BitBtn22, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ctx->autoAddressing.Timer_auto_address().isActive(), 10000);
        QTest::mouseClick(config().BitBtn22, Qt::LeftButton);
        QVERIFY(!ctx->autoAddressing.running());
        QCOMPARE(config().BitBtn22->text(), QStringLiteral("Auto address"));
        QVERIFY(!ctx->secondaryFind.running());
    }
};

QTEST_MAIN(TstSearchConfigE2e)
#include "tst_search_config_e2e.moc"
