// The main window as a technician meets it, offscreen against ravset-sim's demo bus behind the
// LAN adapter: the room the table gets at a laptop's 1366x768 and the splitters kept in the
// settings file, typed numbers that stay as typed and are refused with their command's
// message, the address-taken questions, the address column edited in place and used by
// automatic addressing, Settings' Cancel, replies of several lines, the status line after
// every run and the secondary search's progress bar.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "app/AppContext.h"
#include "app/MainWindow.h"
#include "engine/network/RunProgress.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"
#include "protocol/network/Selection.h"
#include "protocol/shell/IniFile.h"
#include "protocol/shell/SettingsFile.h"
#include "support/ProgramE2e.h"
#include "support/ScriptedPrompter.h"
#include "support/SimProcess.h"
#include "ui/config/ConfigPanel.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/RunStatusLines.h"
#include "ui/network/SearchPanel.h"
#include "ui/ravelin/RavelinPanel.h"
#include "ui/shell/TSettings.h"
#include "ui/tamrix/TamrixPanel.h"

using namespace ravset;
using testing::SimLink;

namespace {

QString req(int address) { return HexDump(BuildShortFrame(mbus::REQ_UD2, std::uint8_t(address))).trimmed(); }
QString selection(const QString &id) { return HexDump(SelectionFromText(id).value_or(QByteArray())).trimmed(); }

// A table as a scan of the demo bus's meters 4, 5 and 6 leaves it (without their readings).
const QVector<QStringList> ThreeMeters{{"31500004", "4"}, {"31500005", "5"}, {"41600006", "6"}};

} // namespace

class TstWindowE2e : public QObject, testing::ProgramE2e {
    Q_OBJECT

    QString statusLine() const { return window->statusText(1); }

    // The demo bus behind the LAN adapter, answering at once (so the timeout can be short).
    bool connectToDemoBus()
    {
        sim = std::make_unique<testing::SimProcess>();
        ctx->settings.values.ethTimeout = 20;
        ctx->settings.values.retries = 0;
        ctx->settings.setResponseTimeoutMs(100);
        return testing::ConnectProgramToSim(*ctx, *sim, SimLink::LanAdapter, QString(), {QStringLiteral("--frozen")});
    }
    bool idle() const { return !ctx->arbiter.anyRunning() && !ctx->customCommand.answerPending(); }
    void clickRow(int row, int column = MeterTable::ColId)
    {
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(table().index(row - 1, column)).center());
    }
    // Types into a number box or an edit the way a user does: everything selected, then the keys.
    static void typeInto(QWidget *field, const QString &text)
    {
        auto *edit = qobject_cast<QLineEdit *>(field);
        if (!edit)
            edit = field->findChild<QLineEdit *>();
        QVERIFY(edit);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    static QString typedText(QWidget *field)
    {
        auto *edit = qobject_cast<QLineEdit *>(field);
        return (edit ? edit : field->findChild<QLineEdit *>())->text();
    }
    int logCount(const QString &line) const { return int(ctx->log.lines().count(line)); }
    // How many rows of the grid are in view from top to bottom.
    int visibleRows() const
    {
        int rows = 0;
        for (int r = 0; r < table().rowCount(); ++r) {
            const QRect cell = grid().visualRect(table().index(r, 0));
            rows += cell.isValid() && cell.top() >= 0 && cell.bottom() < grid().viewport()->height() ? 1 : 0;
        }
        return rows;
    }

private Q_SLOTS:
    void init() { QVERIFY(startProgram()); }
    void cleanup() { stopProgram(); }

    // At 1366x768 the window fits the screen and the table shows at least ten rows with the
    // configuration group beside it; more room shows more rows. The group hidden, the table
    // keeps its rows.
    void tableRoomAtEachSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("configuration");
        QTest::addColumn<int>("rows");
        QTest::newRow("1366x768, configuration shown") << QSize(1366, 768) << true << 10;
        QTest::newRow("1366x768, configuration hidden") << QSize(1366, 768) << false << 10;
        QTest::newRow("1600x1000, configuration shown") << QSize(1600, 1000) << true << 15;
    }
    void tableRoomAtEachSize()
    {
        QFETCH(QSize, size);
        QFETCH(bool, configuration);
        QFETCH(int, rows);
        QVector<QStringList> many;
        for (int i = 1; i <= 40; ++i)
            many.append({QString::number(31500000 + i), QString::number(i)});
        table().SetDataRows(many, true);
        config().setConfigurationAllowed(configuration);
        const QSize minimum = window->minimumSizeHint();
        QVERIFY2(minimum.width() <= 1366 && minimum.height() <= 768,
                 qPrintable(QStringLiteral("minimum %1x%2").arg(minimum.width()).arg(minimum.height())));
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        QTRY_VERIFY2(visibleRows() >= rows, qPrintable(QString::number(visibleRows())));
        QCOMPARE(config().Group_advanced->isVisible(), configuration);
        if (configuration) // the group stands beside the table, not over it
            QVERIFY(!config().geometry().intersects(page().geometry()));
        // Every column shows its ID whole.
        QVERIFY(grid().columnWidth(MeterTable::ColId) > grid().fontMetrics().horizontalAdvance(QStringLiteral("31500040")));
    }

    // Where the user leaves the splitters is where the next start finds them.
    void splittersKeptInTheSettingsFile()
    {
        window->resize(1366, 768);
        QTRY_COMPARE(window->size(), QSize(1366, 768));
        QSplitter *log = window->Splitter_log;
        QSplitter *devices = window->Splitter_devices;
        const int logRoom = log->sizes().at(0) + log->sizes().at(1);
        const int devicesRoom = devices->sizes().at(0) + devices->sizes().at(1);
        log->setSizes({logRoom - 250, 250});
        devices->setSizes({devicesRoom / 2, devicesRoom - devicesRoom / 2});
        const QList<int> logSizes = log->sizes();
        const QList<int> devicesSizes = devices->sizes();
        window->close();
        const IniFile file = IniFile::load(ctx->settingsPath());
        QCOMPARE(file.readString(QStringLiteral("Window"), QStringLiteral("LogSplitter"), QString()),
                 QStringLiteral("%1,%2").arg(logSizes[0]).arg(logSizes[1]));

        window = std::make_unique<MainWindow>(*ctx);
        window->resize(1366, 768);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(window->Splitter_log->sizes(), logSizes);
        QCOMPARE(window->Splitter_devices->sizes(), devicesSizes);
    }

    // Numbers and texts typed into the fields that lead to a telegram stay as they were typed,
    // and the command refuses them with its message: nothing reaches the bus.
    void typedValuesAreRefusedNotCut_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("message");
        const QString underTwoFifty = QStringLiteral("Incorrect primary address, must be under 250...");
        QTest::newRow("address 255") << "UD_new_address" << "255" << "Butt_set_address" << underTwoFifty;
        QTest::newRow("address 260") << "UD_new_address" << "260" << "Butt_set_address" << underTwoFifty;
        QTest::newRow("address 999") << "UD_new_address" << "999" << "Butt_set_address" << underTwoFifty;
        QTest::newRow("scan to 300") << "UD_address_max" << "300" << "Butt_find_primary"
                                     << "Incorrect scan range, addresses must be 0..255...";
        QTest::newRow("ID of nine digits") << "Edit_new_id" << "123456789" << "Butt_set_id"
                                           << "Incorrect ID, must be 8 digits...";
        QTest::newRow("baud 24000") << "Combo_set_baud" << "24000" << "Butt_set_baud" << "Wrong baud...";
        QTest::newRow("pulses of nine digits") << "Edit_valuePulses" << "123456789" << "Butt_setValue"
                                               << "Incorrect pulse value, at most 8 digits...";
        QTest::newRow("find by nine digits") << "Edit_id" << "315000050" << "Butt_find_id" << "Incorrect ID entered";
        QTest::newRow("Ravelin start 255") << "UD_autoAddress" << "255" << "BitBtn54"
                                           << "Incorrect start address, must be 1..250...";
        QTest::newRow("Ravelin address 1000") << "Edit_orvoAddress" << "1000" << "BitBtn52"
                                              << "Error in RavelinPrimary address, skipping...";
        QTest::newRow("meter ID of nine digits") << "Edit_IDravelin" << "401000010" << "BitBtn42"
                                                 << "Meter ID is wrong, must be 8 digits...";
    }
    void typedValuesAreRefusedNotCut()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, button);
        QFETCH(QString, message);
        QVERIFY(connectToDemoBus());
        window->ravelinPanel->Edit_ravelinID->setText(QStringLiteral("30200020"));
        window->ravelinPanel->Edit_orvoAddress->setText(QStringLiteral("20"));
        table().SetDataRows(ThreeMeters, false);
        clickRow(2); // 31500005 at 5
        QWidget *input = window->findChild<QWidget *>(field);
        QVERIFY2(input, qPrintable(field));
        typeInto(input, typed);
        QCOMPARE(typedText(input), typed); // nothing cut away
        QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QCOMPARE(logCount(message), 1);
        QCOMPARE(sim->logCount(QStringLiteral("rx: ")), 0);
        QCOMPARE(typedText(input), typed);
        QVERIFY(prompts->asked.isEmpty());
    }

    // An address in range goes out, and the status line says the meter answers there; an
    // address another meter of the table holds is asked about first.
    void setPrimaryAddress_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer"); // to the address-taken question; 0: none is asked
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("line");
        QTest::newRow("249") << "249" << 0 << true << "Set primary address: meter 31500005 answers at address 249 now";
        QTest::newRow("taken, No") << "4" << int(QMessageBox::No) << false << "";
        QTest::newRow("taken, Yes") << "4" << int(QMessageBox::Yes) << true
                                    << "Set primary address: meter 31500005 answers at address 4 now";
    }
    void setPrimaryAddress()
    {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(bool, sent);
        QFETCH(QString, line);
        QVERIFY(connectToDemoBus());
        table().SetDataRows(ThreeMeters, false);
        clickRow(2);
        typeInto(config().UD_new_address, typed);
        if (answer)
            prompts->answers.enqueue(QMessageBox::StandardButton(answer));
        QTest::mouseClick(config().Butt_set_address, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        if (answer) {
            QCOMPARE(prompts->asked.size(), 1);
            QCOMPARE(prompts->asked[0].title, QStringLiteral("Address taken"));
            QVERIFY2(prompts->asked[0].text.contains(
                         QStringLiteral("address 4 (row 2, meter 31500005) is taken by meter 31500004 (row 1)")),
                     qPrintable(prompts->asked[0].text));
        } else {
            QVERIFY(prompts->asked.isEmpty());
        }
        QCOMPARE(sim->received(selection(QStringLiteral("31500005"))), sent ? 1 : 0);
        QCOMPARE(table().Cell(2, MeterTable::ColAddress), sent ? typed : QStringLiteral("5"));
        if (sent) // the line follows once the events of the run's end have run
            QTRY_VERIFY2_WITH_TIMEOUT(statusLine().startsWith(line), qPrintable(statusLine()), 5000);
    }

    // "Send table with meters in Ravelin" asks when an address the table would get is held by
    // another meter or by the receiver itself; No sends nothing.
    void sendTableAsksAboutTakenAddresses()
    {
        QVERIFY(connectToDemoBus());
        window->ravelinPanel->Edit_ravelinID->setText(QStringLiteral("30200020"));
        window->ravelinPanel->Edit_orvoAddress->setText(QStringLiteral("20"));
        table().SetDataRows({{"40100001", "20"}, {"40100002", "7"}, {"40100003", "7"}}, false);
        window->ravelinPanel->Check_tableAddress->setChecked(true);
        prompts->answers.enqueue(QMessageBox::No);
        QTest::mouseClick(window->ravelinPanel->BitBtn54, Qt::LeftButton);
        QCOMPARE(prompts->asked.size(), 1);
        const QString text = prompts->asked[0].text;
        QVERIFY2(text.contains(QStringLiteral("address 20 (row 1, meter 40100001) is taken by the Ravelin receiver 30200020")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("address 7 (row 2, meter 40100002) is taken by meter 40100003 (row 3)")),
                 qPrintable(text));
        QVERIFY(idle());
        QCOMPARE(sim->logCount(QStringLiteral("rx: ")), 0);
    }

    // Automatic addressing straight from the table: the address typed into the Addr. cell is
    // the one the meter gets; a refused text leaves the cell alone.
    void addressColumnEditedThenAutoAddressing()
    {
        QVERIFY(connectToDemoBus());
        table().SetDataRows({{"31500005", "5"}, {"41600006", "6"}}, false);
        const QModelIndex cell = table().index(0, MeterTable::ColAddress);
        QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, grid().visualRect(cell).center());
        auto *editor = grid().findChild<QLineEdit *>(QStringLiteral("Edit_address"));
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("256"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(prompts->asked.size(), 1);
        QCOMPARE(prompts->asked[0].text,
                 QStringLiteral("The address was not changed: the address \"256\" is no primary address (0 to 255)."));
        QCOMPARE(table().Cell(1, MeterTable::ColAddress), QStringLiteral("5"));
        grid().setCurrentIndex(cell);
        QTest::keyClick(&grid(), Qt::Key_F2);
        editor = grid().findChild<QLineEdit *>(QStringLiteral("Edit_address"));
        QVERIFY(editor);
        editor->selectAll();
        QTest::keyClicks(editor, QStringLiteral("55"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(table().Cell(1, MeterTable::ColAddress), QStringLiteral("55"));

        QTest::mouseClick(config().BitBtn22, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->autoAddressing.running(), 10000);
        QCOMPARE(logCount(QStringLiteral("Auto addressing has finished!")), 1);
        QTRY_VERIFY2(statusLine().startsWith(QStringLiteral("Auto addressing ended: 2 of 2 meters answered at the address in their row")),
                 qPrintable(statusLine()));
        // The meter answers at its new address.
        clickRow(1);
        QTest::mouseClick(page().Butt_readonce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QTRY_COMPARE(sim->received(req(55)), 1);
        // The line follows once the events of the run's end have run.
        QTRY_VERIFY2_WITH_TIMEOUT(statusLine().startsWith(QStringLiteral("Read selected: meter 31500005 at address 55 answered")),
                                  qPrintable(statusLine()), 5000);
    }

    // Unticking "Use Plexa" and cancelling leaves the LAN adapter in use: the scan that
    // follows reaches the demo bus instead of COM1.
    void settingsCancelKeepsTheChannel()
    {
        QVERIFY(connectToDemoBus());
        openSettingsDialog();
        QVERIFY(settingsDialog->Check_xport->isChecked());
        settingsDialog->Check_xport->click();
        QVERIFY(!ctx->settings.values.usePlexa);
        QTest::mouseClick(settingsDialog->BitBtn2, Qt::LeftButton);
        QVERIFY(ctx->settings.values.usePlexa);
        search().UD_address_min->setValue(5);
        search().UD_address_max->setValue(5);
        prompts->answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(search().Butt_find_primary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        QCOMPARE(sim->received(req(5)), 1);
        QCOMPARE(table().Cell(1, MeterTable::ColId), QStringLiteral("31500005"));
    }

    // The receiver's replies of several lines are shown whole, one log line each.
    void receiverRepliesShownWhole_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("starts");
        QTest::newRow("Info") << "BitBtn36" << QStringList{"Tamrix service", "Date: ", "pito=1 nrol=0"};
        QTest::newRow("wm-bus") << "BitBtn37" << QStringList{"wmod=1 rtra=0", "entries 0"};
    }
    void receiverRepliesShownWhole()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, starts);
        QVERIFY(connectToDemoBus());
        ctx->settings.setResponseTimeoutMs(300);
        window->PageControl1->setCurrentWidget(window->TabSheet5);
        QTest::mouseClick(window->tamrixPanel->findChild<QPushButton *>(button), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 5000);
        const QStringList lines = ctx->log.lines();
        for (const QString &start : starts) {
            int found = 0;
            for (const QString &line : lines)
                found += line.startsWith(start) && !line.contains(QLatin1Char('\n')) ? 1 : 0;
            QVERIFY2(found == 1, qPrintable(start + QLatin1String("\n") + lines.join(QLatin1Char('\n'))));
        }
    }

    // After every run one status line says what it did.
    void statusLineAfterEveryRun_data()
    {
        QTest::addColumn<QString>("run");
        QTest::addColumn<QString>("line");
        QTest::newRow("find all") << "find all" << "Search by secondary address ended: 16 meters found in ";
        QTest::newRow("read all") << "read all" << "Read all ended: 2 of 3 meters read, 1 without a valid answer, in ";
        QTest::newRow("read of flagged rows") << "flagged" << "Read selected ended: 2 of 2 meters read, in ";
        QTest::newRow("find one") << "find" << "Find 31500005: meter 31500005 at address 5 answered";
        QTest::newRow("find a silent ID") << "find silent" << "Find 99999999: no valid answer from meter 99999999";
        QTest::newRow("set baud") << "baud" << "Set baud rate: sent to address 5; the meter is not read again, so the change is not confirmed";
        QTest::newRow("set medium") << "medium" << "Set medium: meter 31500005 read again after the change, at address 5";
        QTest::newRow("set new ID") << "id" << "Set new ID: the meter at address 5 answers with ID 31500099 now";
    }
    void statusLineAfterEveryRun()
    {
        QFETCH(QString, run);
        QFETCH(QString, line);
        QVERIFY(connectToDemoBus());
        table().SetDataRows({{"31500004", "4"}, {"31500005", "5"}, {"99999999", "99"}}, false);
        window->setStatusText(1, QStringLiteral("the previous line"));
        clickRow(2);
        if (run == QLatin1String("find all")) {
            prompts->answers.enqueue(QMessageBox::Yes);
            QTest::mouseClick(search().Butt_find_all, Qt::LeftButton);
        } else if (run == QLatin1String("read all")) {
            grid().menuAction(QStringLiteral("Readallmeters1"))->trigger();
        } else if (run == QLatin1String("flagged")) {
            QTest::mouseClick(grid().viewport(), Qt::LeftButton, Qt::ControlModifier,
                              grid().visualRect(table().index(0, 0)).center());
            QTest::mouseClick(page().Butt_readonce, Qt::LeftButton);
        } else if (run.startsWith(QLatin1String("find"))) {
            typeInto(search().Edit_id, run == QLatin1String("find") ? QStringLiteral("31500005") : QStringLiteral("99999999"));
            QTest::mouseClick(search().Butt_find_id, Qt::LeftButton);
        } else if (run == QLatin1String("baud")) {
            config().Combo_set_baud->setCurrentText(QStringLiteral("2400"));
            QTest::mouseClick(config().Butt_set_baud, Qt::LeftButton);
        } else if (run == QLatin1String("medium")) {
            config().Combo_medium->setCurrentIndex(config().Combo_medium->findText(QStringLiteral("Water")));
            QTest::mouseClick(config().Butt_set_medium, Qt::LeftButton);
        } else {
            typeInto(config().Edit_new_id, QStringLiteral("31500099"));
            QTest::mouseClick(config().Butt_set_id, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ctx->arbiter.anyRunning() || statusLine() != QLatin1String("the previous line"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(idle(), 120000);
        QTRY_VERIFY2(statusLine().startsWith(line), qPrintable(statusLine()));
        QCOMPARE(window->runStatus->lastLine(), statusLine());
    }

    // The secondary search's progress bar follows the digits done: it only moves on, in many
    // steps, and is full before it hides.
    void searchProgressFollowsTheDigits()
    {
        QVERIFY(connectToDemoBus());
        QList<int> shown;
        connect(&ctx->progress, &RunProgress::changed, this, [&] {
            if (ctx->progress.visible)
                shown << window->ProgressBar1->value();
        });
        prompts->answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(search().Butt_find_all, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ctx->secondarySearch.running(), 5000);
        QCOMPARE(window->ProgressBar1->maximum(), 100);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->secondarySearch.running(), 120000);
        QVERIFY(!window->ProgressBar1->isVisible());
        QVERIFY(!shown.isEmpty());
        QCOMPARE(shown.last(), 100);
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY2(shown[i] >= shown[i - 1], qPrintable(QStringLiteral("%1 after %2").arg(shown[i]).arg(shown[i - 1])));
        QVERIFY2(QSet<int>(shown.begin(), shown.end()).size() > 11, "more steps than the ten top digits");
    }
};

QTEST_MAIN(TstWindowE2e)
#include "tst_window_e2e.moc"
