// The main window offscreen against ravset-sim: scans over every channel, reads, batch runs,
// the report window and the meter table's CSV file, with every prompt answered by a script.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QHeaderView>
#include <QSignalSpy>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/AppContext.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"
#include "protocol/network/MeterCsv.h"
#include "protocol/shell/IniFile.h"
#include "protocol/shell/SettingsFile.h"
#include "support/LanguageSwitch.h"
#include "support/ProgramE2e.h"
#include "support/SimProcess.h"
#include "ui/config/ConfigPanel.h"
#include "ui/decode/TFormFullMbus.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/NetworkRuns.h"
#include "ui/network/SearchPanel.h"
#include "ui/shell/TSettings.h"
#include "support/ScriptedPrompter.h"
#include "app/MainWindow.h"

using namespace ravset;

namespace {

using testing::SimLink;
using Link = SimLink;

const char *LinkName(Link link)
{
    switch (link) {
    case Link::Pty: return "pseudo-terminal";
    case Link::LanAdapter: return "LAN adapter";
    case Link::TolvarServer: return "Tolvar-2 server";
    case Link::GatewayClient: return "gateway client";
    }
    return "";
}
constexpr Link AllLinks[] = {Link::Pty, Link::LanAdapter, Link::TolvarServer, Link::GatewayClient};

// The meter table's title row in each language; every title ends with one space.
const QStringList EnglishTitles{"ID ",     "Addr. ", "AES-128 key ", "Mfr. ",   "Value ",  "Unit ",
                                "Medium ", "Time ",  "Date ",        "Status ", "Pulse ", "Model "};
const QStringList ItalianTitles{"ID ",      "Addr. ", "AES-128 key ", "Produttore ", "Valore ", "Unita ",
                                "Consumo ", "Ora ",   "Data ",        "Stato ",      "Pulse ", "Model "};

// One data row per channel, in the column "link".
void addLinkRows()
{
    QTest::addColumn<int>("link");
    for (Link link : AllLinks)
        QTest::newRow(LinkName(link)) << int(link);
}

// A read request as the simulator's frame log shows it ("10 7B 05 80 16").
QString req(int address, int c = mbus::REQ_UD2)
{
    return HexDump(BuildShortFrame(std::uint8_t(c), std::uint8_t(address))).trimmed();
}

} // namespace

class TstNetworkE2e : public QObject, testing::ProgramE2e {
    Q_OBJECT


    // Starts the simulator on `link` and points the program's channel at it.
    bool connectTo(Link link, const QStringList &extra = {})
    {
        sim = std::make_unique<testing::SimProcess>();
        DialogSettings &values = ctx->settings.values;
        values.ethTimeout = 20;
        values.netNumber = QStringLiteral("1.2.3.4");
        values.autoMbus = link == Link::GatewayClient; // the greeting starts the scan
        return testing::ConnectProgramToSim(*ctx, *sim, link, dir->filePath(QStringLiteral("ttySIM")), extra);
    }

    // As connectTo, but a connecting gateway starts no scan: the test drives the reads. Returns
    // once the gateway's greeting has arrived.
    bool openLink(Link link, const QStringList &extra = {})
    {
        if (!connectTo(link, extra))
            return false;
        if (link != Link::GatewayClient)
            return true;
        ctx->settings.values.autoMbus = false;
        return QTest::qWaitFor([this] { return ctx->channel.GatewayConnected() && ctx->channel.DataArrived(); }, 10000);
    }

    void setRange(int first, int last)
    {
        search().UD_address_min->setValue(first);
        search().UD_address_max->setValue(last);
    }
    bool scanning() const { return ctx->scan.running(); }
    bool busy() const
    {
        return ctx->arbiter.anyRunning() || ctx->scan.Timer_respond().isActive()
            || ctx->singleRead.Timer_respond().isActive();
    }
    // Runs a scan from the button, answering the table question with Yes.
    void scan(int first, int last)
    {
        setRange(first, last);
        prompts->answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(search().Butt_find_primary, Qt::LeftButton);
    }
    void clickRow(int row, Qt::KeyboardModifiers mods = {})
    {
        const QRect cell = grid().visualRect(table().index(row - 1, 1));
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, mods, cell.center());
    }
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = dir->filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }
    void loadTable(const QByteArray &csv)
    {
        prompts->fileNames.enqueue(writeFile(QStringLiteral("in.csv"), csv));
        QTest::mouseClick(page().Butt_load_data, Qt::LeftButton);
    }
    // The controls a run disables, each of which must exist on the window.
    void verifyEnabled(const QStringList &names, bool enabled)
    {
        for (const QString &name : names) {
            QWidget *w = window->findChild<QWidget *>(name);
            QVERIFY2(w, qPrintable(name));
            QVERIFY2(w->isEnabled() == enabled, qPrintable(name));
        }
    }
    int logCount(const QString &line) const { return int(ctx->log.lines().count(line)); }
    // The titles of the table's 12 fixed columns as its header shows them.
    QStringList titles() const
    {
        QStringList shown;
        for (int c = 0; c < MeterTable::FixedColumns; ++c)
            shown << table().headerData(c, Qt::Horizontal).toString();
        return shown;
    }
    // Every fixed column is at least as wide as its title needs: none is cut.
    void verifyTitlesFit()
    {
        const QHeaderView *header = grid().horizontalHeader();
        for (int c = 0; c < MeterTable::FixedColumns; ++c)
            QVERIFY2(grid().columnWidth(c) >= header->sectionSizeHint(c), qPrintable(titles().at(c)));
    }
    QList<QStringList> dataRows() const
    {
        QList<QStringList> rows;
        for (int r = 1; r < table().gridRowCount(); ++r)
            rows << table().Row(r);
        return rows;
    }
    int logCountStarting(const QString &start) const
    {
        int n = 0;
        for (const QString &line : ctx->log.lines())
            n += line.startsWith(start) ? 1 : 0;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        QVERIFY(startProgram());
        ctx->settings.values.retries = 0;
        for (ResponseTimer *timer : {&ctx->scan.Timer_respond(), &ctx->singleRead.Timer_respond(),
                                     &ctx->readAll.Timer_readall(), &ctx->selectedRows.Timer_set()})
            timer->SetResponseTimeout(150);
    }
    void cleanup()
    {
        window.reset(); // it knows the dialog
        settingsDialog.reset();
        stopProgram();
    }

    void scanFindsMetersOnEveryChannel_data()
    {
        QTest::addColumn<int>("link");
        QTest::newRow("pseudo-terminal") << int(Link::Pty);
        QTest::newRow("LAN adapter") << int(Link::LanAdapter);
        QTest::newRow("Tolvar-2 server") << int(Link::TolvarServer);
        QTest::newRow("gateway client, greeting starts the scan") << int(Link::GatewayClient);
    }
    void scanFindsMetersOnEveryChannel()
    {
        QFETCH(int, link);
        setRange(4, 10);
        if (Link(link) == Link::GatewayClient) {
            QVERIFY(connectTo(Link::GatewayClient, {QStringLiteral("--frozen")}));
            QTRY_VERIFY_WITH_TIMEOUT(scanning(), 10000);
            QVERIFY(prompts->asked.isEmpty()); // first packet of a new gateway: cleared without asking
        } else {
            QVERIFY(connectTo(Link(link), {QStringLiteral("--frozen")}));
            scan(4, 10);
            QCOMPARE(prompts->asked.size(), 1);
            QCOMPARE(prompts->asked[0].text, QStringLiteral("Do you want to clear the table?"));
            QVERIFY(scanning());
            QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Stop"));
        }
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 30000);
        QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Find"));
        QVERIFY2(QRegularExpression(QStringLiteral("^Scan ended: 7 meters answered in \\d+\\.\\d s$"))
                     .match(window->statusText(1)).hasMatch(),
                 qPrintable(window->statusText(1)));
        QCOMPARE(table().gridRowCount(), 1 + 7 + 1);
        for (int r = 1; r <= 7; ++r)
            QCOMPARE(table().Cell(r, MeterTable::ColAddress), QString::number(3 + r));
        // a water meter whose first record is a date
        QCOMPARE(table().Row(1).mid(0, 1), QStringList{QStringLiteral("31500004")});
        QCOMPARE(table().Cell(1, MeterTable::ColValue), QStringLiteral("84.210"));
        QCOMPARE(table().Cell(1, MeterTable::ColUnit), QStringLiteral("m3"));
        QCOMPARE(table().Cell(1, MeterTable::ColMedium), QStringLiteral("Water"));
        QCOMPARE(table().Cell(1, MeterTable::ColModel), QStringLiteral("VORN-1"));
        QCOMPARE(table().Cell(1, MeterTable::ColPulse), QString());
        // the BMT water meter's model rule
        QCOMPARE(table().Cell(2, MeterTable::ColModel), QStringLiteral("MB1/MB2"));
        // electricity in kWh
        QCOMPARE(table().Cell(3, MeterTable::ColMedium), QStringLiteral("Electricity"));
        QCOMPARE(table().Cell(3, MeterTable::ColUnit), QStringLiteral("kWh"));
        // the maker's own meter with its pulse width
        QCOMPARE(table().Cell(7, MeterTable::ColId), QStringLiteral("81000010"));
        QCOMPARE(table().Cell(7, MeterTable::ColManufacturer), QStringLiteral("QVX"));
        QCOMPARE(table().Cell(7, MeterTable::ColValue), QStringLiteral("5.000"));
        QCOMPARE(table().Cell(7, MeterTable::ColModel), QStringLiteral("VORN-5"));
        QCOMPARE(table().Cell(7, MeterTable::ColPulse), QStringLiteral("50ms"));
        QVERIFY(!window->ProgressBar1->isVisible());
    }

    void slowGatewayGetsItsExtraTicks_data()
    {
        QTest::addColumn<int>("timerReload");
        QTest::addColumn<bool>("found");
        QTest::newRow("three extra ticks") << 3 << true;
        QTest::newRow("no extra tick") << 0 << false;
    }
    void slowGatewayGetsItsExtraTicks()
    {
        QFETCH(int, timerReload);
        QFETCH(bool, found);
        ctx->settings.values.timerReload = timerReload;
        QVERIFY(connectTo(Link::GatewayClient, {QStringLiteral("--reply-delay"), QStringLiteral("350")}));
        ctx->settings.values.autoMbus = false;
        QTRY_VERIFY_WITH_TIMEOUT(ctx->channel.GatewayConnected(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(ctx->channel.DataArrived(), 5000); // the greeting, not polled by anyone
        scan(4, 4);
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        QCOMPARE(table().Cell(1, MeterTable::ColId), found ? QStringLiteral("31500004") : QString());
        QCOMPARE(logCount(QStringLiteral("Timer overload...")) > 0, !found);
    }

    void stopHaltsTheScanAtOnce_data() { addLinkRows(); }
    void stopHaltsTheScanAtOnce()
    {
        QFETCH(int, link);
        QVERIFY(openLink(Link(link)));
        scan(1, 200);
        QTRY_VERIFY_WITH_TIMEOUT(table().Cell(1, MeterTable::ColAddress) == QStringLiteral("1"), 10000);
        QVERIFY(window->ProgressBar1->isVisible());
        const QStringList locked{"Butt_readall", "Butt_readonce", "Group_advanced", "Butt_find_id",
                                 "Butt_find_all", "Butt_command_send"};
        verifyEnabled(locked, false);
        QVERIFY(search().Butt_find_primary->isEnabled());
        // The table stays usable, but its reads wait for the scan.
        clickRow(1);
        grid().menuAction(QStringLiteral("Readselected1"))->trigger();
        grid().menuAction(QStringLiteral("Readallmeters1"))->trigger();
        QTest::keyClick(&grid(), Qt::Key_F1);
        QVERIFY(scanning());
        QVERIFY(!ctx->readAll.running());
        QVERIFY(!ctx->singleRead.fullReadRequested());
        QTest::mouseClick(search().Butt_find_primary, Qt::LeftButton);
        QVERIFY(!scanning());
        QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Find"));
        verifyEnabled(locked, true);
        QVERIFY(!window->ProgressBar1->isVisible());
        // Nothing more goes out for the stopped scan: the next address is never asked, while a
        // scan of a silent address waits out a whole timeout after the stop.
        const int stoppedAt = ctx->scan.ScanAddress();
        QVERIFY(ctx->scan.Start(240, 240));
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        QTRY_COMPARE(sim->received(req(240)), ctx->settings.values.retries + 1);
        QCOMPARE(sim->received(req(stoppedAt + 1)), 0);
        QVERIFY(table().gridRowCount() >= 3);
        QCOMPARE(table().Cell(1, MeterTable::ColId), QStringLiteral("21400001"));
    }

    // The far end dies after the meter at address 4 answered: the scan ends with one line,
    // asks no further address, and keeps the rows it read.
    void lostLinkEndsTheScan_data() { addLinkRows(); }
    void lostLinkEndsTheScan()
    {
        QFETCH(int, link);
        ctx->settings.values.closeTcp = true;
        // Timed pacing: the disconnect arrives well before the tick of address 5.
        ctx->settings.values.earlyAnswer = false;
        ctx->scan.Timer_respond().SetResponseTimeout(400);
        QVERIFY(openLink(Link(link)));
        scan(1, 16);
        QTRY_VERIFY_WITH_TIMEOUT(table().Cell(4, MeterTable::ColAddress) == QStringLiteral("4"), 10000);
        sim->kill();
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 5000);
        QCOMPARE(logCount(QStringLiteral("Connection lost: scan stopped at address 5")), 1);
        QVERIFY2(window->statusText(1).startsWith(QStringLiteral("Scan ended: 4 meters answered in ")),
                 qPrintable(window->statusText(1)));
        QCOMPARE(logCountStarting(QStringLiteral("Reading device 6")), 0);
        QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Find"));
        QVERIFY(!window->ProgressBar1->isVisible());
        verifyEnabled({"Butt_readall", "Butt_readonce", "Butt_find_id", "Butt_find_all"}, true);
        for (int r = 1; r <= 4; ++r)
            QCOMPARE(table().Cell(r, MeterTable::ColAddress), QString::number(r));
    }

    void tableQuestion_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("scanned");
        QTest::addColumn<QString>("firstRowId");
        QTest::newRow("cancel: no scan") << int(QMessageBox::Cancel) << false << QStringLiteral("11110077");
        QTest::newRow("no: written after the imported rows") << int(QMessageBox::No) << true << QStringLiteral("11110077");
        QTest::newRow("yes: cleared first") << int(QMessageBox::Yes) << true << QStringLiteral("31500005");
    }
    void tableQuestion()
    {
        QFETCH(int, answer);
        QFETCH(bool, scanned);
        QFETCH(QString, firstRowId);
        QVERIFY(connectTo(Link::Pty));
        loadTable("11110077;77;\r\n11110078;78;\r\n");
        setRange(5, 5);
        prompts->answers.enqueue(QMessageBox::StandardButton(answer));
        QTest::mouseClick(search().Butt_find_primary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        QCOMPARE(sim->received(req(5)), scanned ? 1 : 0);
        QCOMPARE(table().Cell(1, 0), firstRowId);
        if (answer == QMessageBox::No) { // the import left no empty row: a row is added after it
            QCOMPARE(table().Cell(2, 0), QStringLiteral("11110078"));
            QCOMPARE(table().Cell(3, 0), QStringLiteral("31500005"));
        }
    }

    // The import fills the table to one row below its limit, with no empty row after the
    // rows; a scan that keeps them adds its first answer in the last row and refuses the
    // rest with a line each, never writing over a meter's row.
    void scanIntoAFullTableRefusesTheRest()
    {
        QVERIFY(openLink(Link::Pty, {QStringLiteral("--frozen")}));
        QByteArray rows;
        for (int i = 1; i <= metercsv::MaxImportedRows; ++i)
            rows += QByteArray::number(i).rightJustified(8, '0') + ";;\r\n";
        loadTable(rows);
        QCOMPARE(table().gridRowCount(), MeterTable::MaxRows - 1);
        setRange(4, 6);
        prompts->answers.enqueue(QMessageBox::No);
        QTest::mouseClick(search().Butt_find_primary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        const int last = MeterTable::MaxRows - 1;
        QCOMPARE(table().gridRowCount(), MeterTable::MaxRows);
        QCOMPARE(table().Cell(last - 1, 0), QString::number(metercsv::MaxImportedRows).rightJustified(8, '0'));
        QCOMPARE(table().Cell(last, 0), QStringLiteral("31500004"));
        QCOMPARE(logCount(QStringLiteral("Meter table full: meter 41600006 at address 6 not listed (the table holds %1 meters)")
                              .arg(MeterTable::MaxRows - 1)),
                 1);
        QCOMPARE(page().Label_addr->text(), QStringLiteral("Addr.:4"));
        QCOMPARE(table().CurrentRow(), last);
    }

    void retriesAndRequestForms_data()
    {
        QTest::addColumn<int>("retries");
        QTest::addColumn<bool>("use5B");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("readingLines");
        QTest::addColumn<int>("link");
        for (Link link : AllLinks) {
            QTest::addRow("silent address, Retries 2, %s", LinkName(link)) << 2 << false << 30 << 3 << 2 << int(link);
            QTest::addRow("Use 0x5B, %s", LinkName(link)) << 0 << true << 4 << 1 << 0 << int(link);
        }
    }
    void retriesAndRequestForms()
    {
        QFETCH(int, retries);
        QFETCH(bool, use5B);
        QFETCH(int, address);
        QFETCH(int, requests);
        QFETCH(int, readingLines);
        QFETCH(int, link);
        ctx->settings.values.retries = retries;
        ctx->settings.values.use5B = use5B;
        QVERIFY(openLink(Link(link)));
        scan(address, address);
        QVERIFY(scanning());
        // one address: an empty bar, not the busy indicator of an empty range
        QVERIFY(window->ProgressBar1->isVisible());
        QVERIFY(window->ProgressBar1->maximum() > window->ProgressBar1->minimum());
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        QTRY_COMPARE(sim->received(req(address, use5B ? 0x5B : 0x7B)), requests);
        QCOMPARE(logCount(QStringLiteral("Reading device %1").arg(address)), readingLines);
        QCOMPARE(sim->received(req(address, use5B ? 0x7B : 0x5B)), 0);
    }

    void linkResetBeforeEachRead_data() { addLinkRows(); }
    void linkResetBeforeEachRead()
    {
        QFETCH(int, link);
        QVERIFY(openLink(Link(link)));
        page().Check_nke->setChecked(true);
        scan(4, 5);
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        QCOMPARE(sim->received(QStringLiteral("10 40 04 44 16")), 1);
        QCOMPARE(sim->received(QStringLiteral("10 40 05 45 16")), 1);
        QCOMPARE(sim->received(req(4)), 1);
        QCOMPARE(sim->received(req(5)), 1);
        QCOMPARE(logCount(QStringLiteral("0xE5 (Acknowledge) 1")), 2);
        QCOMPARE(logCount(QStringLiteral("Reading device 4")), 1);
        QCOMPARE(table().Cell(2, MeterTable::ColId), QStringLiteral("31500005"));
    }

    void corruptedAnswersAreRetriedAndRejected()
    {
        ctx->settings.values.retries = 1;
        QVERIFY(connectTo(Link::LanAdapter, {QStringLiteral("--corrupt"), QStringLiteral("1")}));
        scan(4, 5);
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        QCOMPARE(sim->received(req(4)), 2);
        QCOMPARE(sim->received(req(5)), 2);
        QVERIFY(logCountStarting(QStringLiteral("Wrong")) >= 4);
        QCOMPARE(table().gridRowCount(), 2);
    }

    // The gateway stays connected after a run, so an answer that comes too late lands in its
    // payload buffer; neither that run nor the next one takes it for an answer.
    void lateAnswerIsNotTakenForTheNextRequest()
    {
        QVERIFY(openLink(Link::GatewayClient, {QStringLiteral("--reply-delay"), QStringLiteral("400")}));
        scan(4, 4);
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        QCOMPARE(table().gridRowCount(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->channel.GatewayPayload().isEmpty(), 5000);
        scan(30, 30); // a silent address
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        QCOMPARE(logCountStarting(QStringLiteral("Respond: ")), 0);
        QCOMPARE(table().gridRowCount(), 2);
        QCOMPARE(table().Cell(1, 0), QString());
    }

    void readSelectedUpdatesItsRow_data() { addLinkRows(); }
    void readSelectedUpdatesItsRow()
    {
        QFETCH(int, link);
        QVERIFY(openLink(Link(link)));
        scan(9, 10);
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        const QString before = table().Cell(2, MeterTable::ColValue);
        clickRow(2);
        QCOMPARE(page().Label_addr->text(), QStringLiteral("Addr.:10"));
        QCOMPARE(page().Label_id->text(), QStringLiteral("ID:81000010"));
        QTest::mouseClick(page().Butt_readonce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        QCOMPARE(sim->received(req(10)), 2);
        QCOMPARE(sim->received(req(9)), 1);
        QVERIFY(table().Cell(2, MeterTable::ColValue) != before); // this meter counts up on every read
        QCOMPARE(table().gridRowCount(), 4);
    }

    void broadcastReadUpdatesTheAnsweringMeter_data() { addLinkRows(); }
    void broadcastReadUpdatesTheAnsweringMeter()
    {
        QFETCH(int, link);
        const QString bus = writeFile(QStringLiteral("one.json"), R"({"meters": [
            {"address": 20, "id": "12345678", "manufacturer": "WTR", "version": "11", "medium": "07",
             "records": [{"dif": "0C", "vif": "13", "value": 1500}]}]})");
        QVERIFY(openLink(Link(link), {QStringLiteral("--bus"), bus}));
        loadTable("99990020;20;\r\n99990021;21;\r\n");
        clickRow(2);
        page().Check_broadcast->setChecked(true);
        QTest::mouseClick(page().Butt_readonce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        QCOMPARE(sim->received(req(254)), 1);
        QCOMPARE(table().Cell(1, MeterTable::ColId), QStringLiteral("12345678"));
        QCOMPARE(table().Cell(1, MeterTable::ColValue), QStringLiteral("1.500"));
        QCOMPARE(table().Cell(2, MeterTable::ColId), QStringLiteral("99990021"));
    }

    void fullReadFillsTheReport_data() { addLinkRows(); }
    void fullReadFillsTheReport()
    {
        QFETCH(int, link);
        QVERIFY(openLink(Link(link), {QStringLiteral("--frozen")}));
        loadTable("99990005;5;\r\n");
        clickRow(1);
        QTest::keyClick(&grid(), Qt::Key_F1);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        TFormFullMbus *report = window->findChild<NetworkRuns *>()->reportWindow();
        QTRY_VERIFY(report->isVisible());
        const QString text = report->Memo_fullMbus->toPlainText();
        QVERIFY(text.contains(QStringLiteral("ID:31500005, Mfr: BMT, Main medium: Water")));
        QVERIFY(text.contains(QStringLiteral("Decoded at ")));
        QCOMPARE(table().Cell(1, MeterTable::ColId), QStringLiteral("99990005")); // the table is left alone
        QVERIFY(!ctx->singleRead.fullReadRequested());

        // Export CSV of the report, then Clear
        const QString csv = dir->filePath(QStringLiteral("report.csv"));
        prompts->fileNames.enqueue(csv);
        QTest::mouseClick(report->BitBtn4, Qt::LeftButton);
        QFile file(csv);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        QVERIFY(lines.first().startsWith("ID:31500005;Mfr:BMT;Main medium: Water;"));
        QTest::mouseClick(report->BitBtn1, Qt::LeftButton);
        QVERIFY(report->Memo_fullMbus->toPlainText().isEmpty());
        QTest::mouseClick(report->BitBtn3, Qt::LeftButton);
        QVERIFY(!report->isVisible());
    }

    // After a scan the table ends in an empty row that gets no request: read all must not
    // decode the last meter's answer a second time there.
    void readAllAfterAScanDecodesEachAnswerOnce_data() { addLinkRows(); }
    void readAllAfterAScanDecodesEachAnswerOnce()
    {
        QFETCH(int, link);
        QVERIFY(openLink(Link(link), {QStringLiteral("--frozen")}));
        scan(14, 15);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        QCOMPARE(table().gridRowCount(), 1 + 2 + 1);
        ctx->log.Clear();
        grid().menuAction(QStringLiteral("Readallmeters1"))->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        QCOMPARE(logCountStarting(QStringLiteral("Respond: ")), 2);
        QCOMPARE(sim->received(req(15)), 2); // one from the scan, one from read all
    }

    void readAllPassesOverARowWithoutAddress_data() { addLinkRows(); }
    void readAllPassesOverARowWithoutAddress()
    {
        QFETCH(int, link);
        QVERIFY(openLink(Link(link), {QStringLiteral("--frozen")}));
        loadTable("A0000004;4;\r\nB0000000;;\r\nC0000005;5;\r\n");
        grid().menuAction(QStringLiteral("Readallmeters1"))->trigger();
        const QStringList locked{"Group_search", "Group_advanced", "Butt_command_send", "Butt_readonce"};
        verifyEnabled(locked, false);
        QVERIFY(window->ProgressBar1->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        verifyEnabled(locked, true);
        QVERIFY(!window->ProgressBar1->isVisible());
        QCOMPARE(page().Butt_readall->text(), QStringLiteral("Read all meters"));
        QCOMPARE(sim->received(req(4)), 1);
        QCOMPARE(sim->received(req(5)), 1);
        QCOMPARE(table().Cell(1, 0), QStringLiteral("31500004"));
        QCOMPARE(table().Cell(2, 0), QStringLiteral("B0000000"));
        QCOMPARE(table().Cell(3, 0), QStringLiteral("31500005"));
    }

    // A scan that starts during a read-all (a gateway's greeting can start one) ends the
    // read-all; once the scan is over every control is free again.
    void scanDuringReadAllFreesTheControlsAfterwards()
    {
        QVERIFY(openLink(Link::Pty, {QStringLiteral("--frozen")}));
        loadTable("A0000030;30;\r\nB0000031;31;\r\nC0000032;32;\r\n"); // silent addresses: no answer crosses into the scan
        grid().menuAction(QStringLiteral("Readallmeters1"))->trigger();
        QVERIFY(ctx->readAll.running());
        QVERIFY(ctx->scan.Start(5, 5));
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        QVERIFY(!ctx->readAll.running());
        verifyEnabled({"Group_search", "Group_advanced", "Butt_command_send", "Butt_readonce", "Butt_readall",
                       "Butt_find_id", "Butt_find_all"},
                      true);
        QCOMPARE(table().Cell(3, 0), QStringLiteral("C0000032")); // the imported rows stay
        QCOMPARE(table().Cell(4, 0), QStringLiteral("31500005")); // the scan's meter after them
    }

    void selectedRowsReadFlaggedRowsOnly_data() { addLinkRows(); }
    void selectedRowsReadFlaggedRowsOnly()
    {
        QFETCH(int, link);
        QVERIFY(openLink(Link(link), {QStringLiteral("--frozen")}));
        loadTable("A0000004;4;\r\nB0000005;5;\r\nC0000006;6;\r\nD0000007;7;\r\nE0000008;8;\r\n");
        clickRow(2);
        clickRow(4, Qt::ControlModifier);
        QCOMPARE(table().CountSelectedRows(), 2);
        QTest::mouseClick(page().Butt_readonce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        for (int a : {4, 6, 8})
            QCOMPARE(sim->received(req(a)), 0);
        QCOMPARE(sim->received(req(5)), 1);
        QCOMPARE(sim->received(req(7)), 1);
        QCOMPARE(table().Cell(1, 0), QStringLiteral("A0000004"));
        QCOMPARE(table().Cell(2, 0), QStringLiteral("31500005"));
        QCOMPARE(table().Cell(4, 0), QStringLiteral("51700007"));
        QCOMPARE(table().Cell(5, 0), QStringLiteral("E0000008"));
    }

    void multiTelegramFollowUps_data() { addLinkRows(); }
    void multiTelegramFollowUps()
    {
        QFETCH(int, link);
        ctx->settings.values.multiTelegram = true;
        QVERIFY(openLink(Link(link), {QStringLiteral("--frozen")}));
        loadTable("DDDD0013;13;\r\n");
        clickRow(1);
        QTest::mouseClick(page().Butt_readonce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        // Each follow-up toggles the FCB: 7Bh, 5Bh, 7Bh.
        QCOMPARE(sim->received(req(13)), 2);
        QCOMPARE(sim->received(req(13, mbus::REQ_UD2_5B)), 1);
        QCOMPARE(logCountStarting(QStringLiteral("Respond: ")), 3);
        QCOMPARE(logCountStarting(QStringLiteral("Read-out incomplete")), 0);
        QCOMPARE(table().Cell(1, 0), QStringLiteral("13300013"));
    }

    void csvRoundTrip()
    {
        QVERIFY(connectTo(Link::Pty, {QStringLiteral("--frozen")}));
        scan(4, 6);
        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 10000);
        table().SetCell(2, MeterTable::ColAesKey, QStringLiteral("00112233445566778899AABBCCDDEEFF"));
        QList<QStringList> before;
        for (int r = 1; r < table().gridRowCount() - 1; ++r)
            before << table().Row(r);
        ctx->settings.values.decimalSeparator = QStringLiteral(",");
        const QString path = dir->filePath(QStringLiteral("meters.csv"));
        prompts->fileNames.enqueue(path);
        QTest::mouseClick(page().Butt_save_data, Qt::LeftButton);
        QVERIFY(prompts->lastPreset.endsWith(QStringLiteral("meters_data.csv")));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QCOMPARE(text.count("\r\n"), 4); // three meters and the empty growth row
        QVERIFY(text.startsWith("31500004;4;;WTR;84,210;m3;Water;"));

        prompts->fileNames.enqueue(path);
        prompts->answers.enqueue(QMessageBox::Yes); // replace the scanned rows
        QTest::mouseClick(page().Butt_load_data, Qt::LeftButton);
        QCOMPARE(prompts->asked.last().text, QStringLiteral("Replace the 3 rows of the table with the rows of meters.csv?"));
        QCOMPARE(table().gridRowCount(), 1 + 4);
        for (int r = 1; r <= 3; ++r) {
            QStringList expected = before[r - 1];
            expected[MeterTable::ColValue].replace(QLatin1Char('.'), QLatin1Char(','));
            QCOMPARE(table().Row(r), expected);
        }
    }

    // "Load" reads and checks the whole file before it touches the table: a file that is no
    // meter table is refused with one message naming it and its first bad line, and a table
    // with rows is replaced only after a Yes.
    void loadChecksTheFileFirst_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("answer"); // to the replace question; 0: none is asked
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rowCount");
        QByteArray many;
        for (int i = 0; i < metercsv::MaxImportedRows + 4; ++i)
            many += QByteArray::number(i).rightJustified(8, '0') + ";\r\n";
        const QString notATable = QStringLiteral("%1 is not a meter table:\n");
        const QString nothing = QStringLiteral(".\n\nNothing was loaded; the table is as it was.");
        QTest::newRow("more lines than rows, replaced") << many << int(QMessageBox::Yes)
                                             << "Replace the 3 rows of the table with the rows of in.csv?" << MeterTable::MaxRows - 1;
        QTest::newRow("kept on No") << many << int(QMessageBox::No)
                                    << "Replace the 3 rows of the table with the rows of in.csv?" << 4;
        QTest::newRow("20 separators")
            << QByteArray("12345678;\r\n" + QByteArray(20, ';') + "\r\n") << 0
            << notATable + "line 2: it holds more than 19 fields" + nothing << 4;
        QTest::newRow("two lines of text") << QByteArray("meters of the site\r\nsecond line\r\n") << 0
                                           << notATable + "line 1: it holds no field ended by the separator \";\"" + nothing << 4;
        QTest::newRow("binary") << QByteArray("\x89PNG\r\n\x1A\n\x00\x00;\r", 12) << 0
                                << notATable + "line 1: it holds a control character (code 89): not a text file" + nothing << 4;
        QTest::newRow("not an ID") << QByteArray("21400001;1;\r\nname;street;city;\r\n") << 0
                                   << notATable + "line 2: the ID \"name\" is not 8 characters of 0-9 and A-F" + nothing << 4;
        QTest::newRow("unreadable") << QByteArray() << 0 << "You chose wrong file for import!\nContact administrator!" << 4;
    }
    void loadChecksTheFileFirst()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, answer);
        QFETCH(QString, message);
        QFETCH(int, rowCount);
        table().SetDataRows({{"11111111", "1"}, {"22222222", "2"}, {"33333333", "3"}}, false);
        const QString path = file.isEmpty() ? dir->filePath(QStringLiteral("missing.csv"))
                                            : writeFile(QStringLiteral("in.csv"), file);
        prompts->fileNames.enqueue(path);
        if (answer)
            prompts->answers.enqueue(QMessageBox::StandardButton(answer));
        grid().setFocus();
        QTest::keyClick(&grid(), Qt::Key_L, Qt::ControlModifier);
        QCOMPARE(prompts->asked.size(), 1);
        QCOMPARE(prompts->asked.last().text, message.contains(QLatin1String("%1")) ? message.arg(path) : message);
        QCOMPARE(table().gridRowCount(), rowCount);
        if (rowCount == MeterTable::MaxRows - 1)
            QCOMPARE(table().Cell(rowCount - 1, 0), QString::number(rowCount - 2).rightJustified(8, '0'));
        else
            QCOMPARE(table().Cell(1, 0), QStringLiteral("11111111")); // the table as it was
    }

    void exportFailureIsReported()
    {
        prompts->fileNames.enqueue(dir->filePath(QStringLiteral("no/such/folder/meters.csv")));
        QTest::mouseClick(page().Butt_save_data, Qt::LeftButton);
        QCOMPARE(prompts->asked.size(), 1);
        QCOMPARE(prompts->asked[0].title, QStringLiteral("Error saving file"));
        QCOMPARE(prompts->asked[0].text, QStringLiteral("File cannot be written, no rights!\nContact administrator."));
    }

    void editingFromTheContextMenu()
    {
        table().SetDataRows({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}}, false);
        clickRow(5);
        clickRow(3, Qt::ControlModifier); // the focus follows the last click
        grid().menuAction(QStringLiteral("Deleteselectedrow1"))->trigger();
        QCOMPARE(table().gridRowCount(), 5);
        QCOMPARE(table().Cell(3, 0), QStringLiteral("d"));
        QVERIFY(table().RowSelected(5)); // the flag stayed with row number 5
        QCOMPARE(page().Label_id->text(), QStringLiteral("ID:d"));
        grid().menuAction(QStringLiteral("Addrowintable1"))->trigger();
        QCOMPARE(table().gridRowCount(), 6);
        QCOMPARE(table().Cell(4, 0), QString());
        QCOMPARE(table().Cell(5, 0), QStringLiteral("e"));
        QTest::mouseClick(page().Butt_clear_grid, Qt::LeftButton);
        QCOMPARE(table().gridRowCount(), 2);
        QCOMPARE(table().CountSelectedRows(), 0);
    }

    void selectionRules()
    {
        table().SetDataRows({{"a", "1"}, {"b", "2"}, {"c", "3"}}, false);
        // On the ID (a double-click on the address edits it).
        const QPoint row2 = grid().visualRect(table().index(1, MeterTable::ColId)).center();
        QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, row2);
        QTest::mouseRelease(grid().viewport(), Qt::LeftButton, {}, row2);
        QCOMPARE(table().CountSelectedRows(), 3); // double-click then release: every row
        clickRow(2, Qt::ControlModifier);
        QVERIFY(table().RowSelected(1) && !table().RowSelected(2) && table().RowSelected(3));
        clickRow(3);
        QCOMPARE(table().CountSelectedRows(), 1);
        QCOMPARE(page().Label_id->text(), QStringLiteral("ID:c"));
        QTest::mouseClick(grid().horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        QCOMPARE(table().CountSelectedRows(), 0); // a click on the title row selects nothing
    }

    void italianCaptions()
    {
        window->SetLanguage(2);
        QCOMPARE(table().headerData(3, Qt::Horizontal).toString(), QStringLiteral("Produttore "));
        QCOMPARE(page().Butt_readonce->text(), QStringLiteral("Leggi selezionati"));
        setRange(1, 1);
        QTest::mouseClick(search().Butt_find_primary, Qt::LeftButton); // unscripted: Cancel
        QCOMPARE(prompts->asked.last().title, QStringLiteral("Conferma cancellazione"));
        QCOMPARE(prompts->asked.last().text, QStringLiteral("Vuoi cancellare la tabella?"));
        window->SetLanguage(1);
    }

    // Italian chosen in the middle of a scan of the simulated bus, with three extra columns in
    // the settings file: the table keeps its rows and takes the Italian titles over 12 + 3
    // columns, the scan reads every address to the end and logs in English, and the open
    // Settings dialog switches at once. Back to English no accent mark is left.
    void languageSwitchDuringAScan()
    {
        window.reset();
        writeFile(QStringLiteral("ravset.ini"), "[Titles]\r\nCount=3\r\n");
        window = std::make_unique<MainWindow>(*ctx);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(table().columnCount(), 12 + 3);
        QVERIFY(connectTo(Link::LanAdapter, {QStringLiteral("--frozen")}));
        openSettingsDialog();
        QCOMPARE(ctx->settings.values.remoteIp, QStringLiteral("127.0.0.1"));
        if (QTest::currentTestFailed())
            return;
        TSettings &dialog = *settingsDialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        QVERIFY(!dialog.Label6->isVisible() && !dialog.Label7->isVisible());

        scan(1, 40); // one tick per address: some seconds, most of them silent
        QTRY_VERIFY_WITH_TIMEOUT(table().Cell(3, MeterTable::ColAddress) == QStringLiteral("3"), 10000);
        const QList<QStringList> before = dataRows();
        QVERIFY(testing::SwitchLanguageDuring(*window, true, ctx->scan));
        QCOMPARE(dataRows(), before);
        QCOMPARE(table().columnCount(), 12 + 3);
        QCOMPARE(titles(), ItalianTitles);
        QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Stop"));
        QCOMPARE(search().Butt_find_all->text(), QStringLiteral("Trova tutti"));
        QCOMPARE(page().Butt_readonce->text(), QStringLiteral("Leggi selezionati"));
        QCOMPARE(window->Settings1->text(), QStringLiteral("Impostazioni"));
        QCOMPARE(window->Italian1->text(), QStringLiteral("Italian"));
        ConfigPanel &config = *window->configPanel;
        QVERIFY(config.Label36->isVisible() && config.Label37->isVisible());
        // The dialog follows on the posted language change, while the scan goes on.
        QTRY_COMPARE(dialog.windowTitle(), QStringLiteral("Impostazioni"));
        QCOMPARE(dialog.Label2->text(), QStringLiteral("Velocita"));
        QCOMPARE(dialog.Label3->text(), QStringLiteral("Parita"));
        QVERIFY(dialog.Label6->isVisible() && dialog.Label7->isVisible());
        QVERIFY(scanning());
        QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Stop"));
        QCOMPARE(titles(), ItalianTitles);
        verifyTitlesFit();

        QTRY_VERIFY_WITH_TIMEOUT(!scanning(), 30000);
        QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Cerca"));
        QVERIFY2(window->statusText(1).startsWith(QStringLiteral("Scan ended: 16 meters answered in ")),
                 qPrintable(window->statusText(1)));
        for (int address = 2; address <= 40; ++address) // the first request goes out with the connection
            QCOMPARE(logCount(QStringLiteral("Reading device %1").arg(address)), 1);
        QCOMPARE(table().gridRowCount(), 1 + 16 + 1);
        QCOMPARE(table().Row(1), before.first());
        for (int r = 1; r <= 15; ++r)
            QCOMPARE(table().Cell(r, MeterTable::ColAddress), QString::number(r));
        QCOMPARE(table().Cell(16, MeterTable::ColAddress), QStringLiteral("20")); // the Ravelin receiver
        QCOMPARE(table().columnCount(), 12 + 3);

        const QList<QStringList> scanned = dataRows();
        window->English1->trigger();
        QCOMPARE(dataRows(), scanned);
        QCOMPARE(titles(), EnglishTitles);
        QVERIFY(!config.Label36->isVisible() && !config.Label37->isVisible());
        QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Find"));
        QCOMPARE(page().Butt_readonce->text(), QStringLiteral("Read selected"));
        QCOMPARE(window->Settings1->text(), QStringLiteral("Settings"));
        QTRY_COMPARE(dialog.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(dialog.Label2->text(), QStringLiteral("Speed"));
        QVERIFY(!dialog.Label6->isVisible() && !dialog.Label7->isVisible());
        verifyTitlesFit();
    }

    // Italian chosen while a read runs: the read ends as it would have, its rows read, and the
    // captions it leaves are Italian (a batch run's own "Read all meters").
    void languageSwitchDuringARead_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QString>("readAllCaption");
        QTest::newRow("read all meters") << "all" << QStringList{"31500004", "31500005", "41600006"}
                                         << "Leggi tutti i dispositivi";
        QTest::newRow("read selected") << "selected" << QStringList{"A0000004", "31500005", "C0000006"} << "Leggi tutti";
        QTest::newRow("read the flagged rows") << "flagged" << QStringList{"31500004", "B0000005", "41600006"}
                                               << "Leggi tutti i dispositivi";
    }
    void languageSwitchDuringARead()
    {
        QFETCH(QString, read);
        QFETCH(QStringList, ids);
        QFETCH(QString, readAllCaption);
        QVERIFY(openLink(Link::Pty, {QStringLiteral("--frozen")}));
        loadTable("A0000004;4;\r\nB0000005;5;\r\nC0000006;6;\r\n");
        BusRun *run = &ctx->readAll;
        if (read == QLatin1String("all")) {
            grid().menuAction(QStringLiteral("Readallmeters1"))->trigger();
        } else {
            if (read == QLatin1String("selected")) {
                clickRow(2);
                run = &ctx->singleRead;
            } else {
                clickRow(1);
                clickRow(3, Qt::ControlModifier);
                run = &ctx->selectedRows;
            }
            QTest::mouseClick(page().Butt_readonce, Qt::LeftButton);
        }
        QSignalSpy ended(run, &BusRun::finished);
        QVERIFY(testing::SwitchLanguageDuring(*window, true, *run));
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!busy(), 10000);
        for (int r = 1; r <= 3; ++r)
            QCOMPARE(table().Cell(r, MeterTable::ColId), ids[r - 1]);
        QCOMPARE(titles(), ItalianTitles);
        QCOMPARE(page().Butt_readonce->text(), QStringLiteral("Leggi selezionati"));
        QCOMPARE(page().Butt_readall->text(), readAllCaption);
        QCOMPARE(search().Butt_find_primary->text(), QStringLiteral("Trova"));
        verifyEnabled({"Group_search", "Group_advanced", "Butt_command_send", "Butt_readonce"}, true);
    }
};

QTEST_MAIN(TstNetworkE2e)
#include "tst_network_e2e.moc"
