// The main window and the Settings dialog against a settings file in a temporary folder,
// offscreen, with every message box and file dialog answered by a script.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSerialPortInfo>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QApplication>
#include <memory>
#include <utility>
#include <pty.h>
#include <unistd.h>

#include "engine/link/Channel.h"
#include "engine/link/SerialPort.h"
#include "app/AppContext.h"
#include "protocol/shell/IniFile.h"
#include "protocol/shell/LogPrintLayout.h"
#include "protocol/shell/SettingsFile.h"
#include "ui/link/CustomCommandPanel.h"
#include "ui/network/SearchPanel.h"
#include "ui/ravelin/RavelinPanel.h"
#include "ui/shell/LogPanel.h"
#include "support/ScriptedPrompter.h"
#include "support/TempProgram.h"
#include "app/MainWindow.h"
#include "ui/shell/TSettings.h"

using namespace ravset;

namespace {

// The main window and the Settings dialog of a temporary program (see TempProgram).
struct Program : testing::TempProgram {
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<TSettings> dialog;

    explicit Program(const QByteArray &ini = {}) : TempProgram(ini)
    {
        main = std::make_unique<MainWindow>(*context);
        dialog = std::make_unique<TSettings>(*context);
        main->setSettingsDialog(dialog.get());
    }
};

// A path below a regular file: nothing can be created there, not even by root.
QString PathBelowAFile(const QTemporaryDir &dir, const QString &name)
{
    const QString blocker = dir.filePath(QStringLiteral("a-file"));
    QFile file(blocker);
    if (file.open(QIODevice::WriteOnly))
        file.close();
    return blocker + QLatin1Char('/') + name;
}

int PdfPageCount(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QString pdf = QString::fromLatin1(file.readAll());
    return int(pdf.count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))));
}

// The ticked boxes of the interlocked groups and the enabled connection groups.
QString InterlockState(const TSettings &s)
{
    QStringList on;
    for (QCheckBox *box : {s.Check_xport, s.Check_tolvar_server, s.Check_ethernet, s.Check_MSB, s.Check_LSB,
                           s.Check_autokelda, s.Check_autombus, s.Check_autoSecondary, s.Check_keepAlive})
        if (box->isChecked())
            on << box->objectName().mid(6); // without "Check_"
    if (s.GroupBox3->isEnabled())
        on << QStringLiteral("G3");
    if (s.GroupBox4->isEnabled())
        on << QStringLiteral("G4");
    return on.join(QLatin1Char(' '));
}

} // namespace

class TstShellWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithDefaults();
    void languageAtStartAndClose_data();
    void languageAtStartAndClose();
    void switchingLanguageSetsCaptions();
    void closeSavesWindowValuesAndKeepsOthers();
    void closeButtonAsksNothing();
    void closeClosesTheSerialPort();
    void exitAsks_data();
    void exitAsks();
    void unwritableSettingsStillClose();
    void activationReappliesTexts();
    void saveLog();
    void saveLogPreset_data();
    void saveLogPreset();
    void saveLogIntoUnwritableFolder();
    void logBoundFromSettingsFile();
    void copySelectedLogLines();
    void logFollowsItsEnd();
    void logShowsLongLinesWhole();
    void logFollowsAfterResize();
    void printLog_data();
    void printLog();
    void printCancelledPrintsNothing();
    void printWrapsWideLines_data();
    void printWrapsWideLines();
    void printedRowsFitThePage_data();
    void printedRowsFitThePage();
    void keyFilters_data();
    void keyFilters();
    void pasteKeepsWhatKeysAllow_data();
    void pasteKeepsWhatKeysAllow();
    void readOnlyUpDowns();

    void interlocks_data();
    void interlocks();
    void controlsAreLiveSettings();
    void applyWritesEveryKey();
    void applyUnwritableWarnsAndCloses();
    void realWarningBoxKeepsEdits();
    void cancelUndoesEdits_data();
    void cancelUndoesEdits();
    void reloadsOnEveryActivation();
    void portListIsTheSystems();
    void portControlsFollowThePort();
    void dialogTexts();
};

void TstShellWindows::startsWithDefaults()
{
    Program p; // no settings file at all
    MainWindow &w = *p.main;
    QCOMPARE(w.windowTitle(), QStringLiteral("M-bus and wireless configuration and read utility"));
    QCOMPARE(w.searchPanel->UD_address_min->value(), 0);
    QCOMPARE(w.searchPanel->UD_address_max->value(), 0);
    QCOMPARE(w.searchPanel->UD_timeout->value(), 500);
    QCOMPARE(p.context->settings.responseTimeoutMs, 500);
    QVERIFY(w.English1->isChecked());
    QVERIFY(!w.Italian1->isChecked());
    QVERIFY(p.context->settings.english);
    QCOMPARE(w.ravelinPanel->Edit_ravelinID->text(), QStringLiteral("00000001"));
    QCOMPARE(w.ravelinPanel->Edit_orvoAddress->text(), QStringLiteral("0"));
    QCOMPARE(w.ravelinPanel->Label_ravelinID->text(), QStringLiteral("Enter Orvo ID "));
    QCOMPARE(w.ravelinPanel->Label_orvoAddress->text(), QStringLiteral("Primary address"));
    QCOMPARE(p.context->window.dir, p.context->programFolder());
    QVERIFY(p.context->window.dir.endsWith(QLatin1Char('/')));
    QCOMPARE(p.context->window.extraColumnCount, 0);
    QVERIFY(w.customCommandPanel->Check_hex->isChecked());
    QVERIFY(!w.customCommandPanel->Check_ascii->isChecked());
    QCOMPARE(w.PageControl1->currentWidget(), w.TabSheet1);
    QCOMPARE(w.PageControl1->tabText(0), QStringLiteral("   M-bus devices   "));
    QCOMPARE(w.StatusPanel[0]->width(), 150);
    QVERIFY(w.StatusPanel[1]->width() >= 400); // the run's line takes the rest of the bar
    QCOMPARE(w.StatusPanel[2]->width(), 50);
    QCOMPARE(p.context->settingsPath(), p.dir.filePath(QStringLiteral("ravset.ini")));
    QCOMPARE(p.context->settings.values, DialogSettings());
}

void TstShellWindows::languageAtStartAndClose_data()
{
    QTest::addColumn<int>("inFile");
    QTest::addColumn<int>("switchTo"); // 0: no switch
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("saved");
    QTest::newRow("0 shows English, saved back") << 0 << 0 << true << "0";
    QTest::newRow("3 shows English, saved back") << 3 << 0 << true << "3";
    QTest::newRow("255 shows English, saved back") << 255 << 0 << true << "255";
    QTest::newRow("Italian") << 2 << 0 << false << "2";
    QTest::newRow("unknown then Italian") << 3 << 2 << false << "2";
    QTest::newRow("Italian then English") << 2 << 1 << true << "1";
}

void TstShellWindows::languageAtStartAndClose()
{
    QFETCH(int, inFile);
    QFETCH(int, switchTo);
    QFETCH(bool, english);
    QFETCH(QString, saved);
    Program p("[Misc]\r\nLanguage=" + QByteArray::number(inFile) + "\r\n");
    if (switchTo == 1)
        p.main->English1->trigger();
    if (switchTo == 2)
        p.main->Italian1->trigger();
    QCOMPARE(p.main->English1->isChecked(), english);
    QCOMPARE(p.main->Italian1->isChecked(), !english);
    QCOMPARE(p.context->settings.english, english);
    QCOMPARE(p.main->customCommandPanel->Butt_command_send->text(), english ? QStringLiteral("Send") : QStringLiteral("Invia"));
    QVERIFY(p.main->close());
    QCOMPARE(p.setting("misc", "language"), saved);
}

void TstShellWindows::switchingLanguageSetsCaptions()
{
    Program p;
    MainWindow &w = *p.main;
    w.Italian1->trigger();
    QCOMPARE(w.ools1->title(), QStringLiteral("Strumenti"));
    QCOMPARE(w.Exit1->text(), QStringLiteral("Esci"));
    QCOMPARE(w.About2->text(), QStringLiteral("Info"));
    QCOMPARE(w.searchPanel->Group_search->title(), QStringLiteral("   Scansione Rete   "));
    QCOMPARE(w.searchPanel->Butt_find_all->text(), QStringLiteral("Trova tutti"));
    QCOMPARE(w.logPanel->BitBtn7->text(), QStringLiteral("Stampa log"));
    QCOMPARE(w.customCommandPanel->Label4->text(), QStringLiteral("Invia custom string"));
    // The Language menu's own items and the devices page keep their texts.
    QCOMPARE(w.English1->text(), QStringLiteral("English"));
    QCOMPARE(w.Italian1->text(), QStringLiteral("Italian"));
    QCOMPARE(w.PageControl1->tabText(0), QStringLiteral("   M-bus devices   "));
    w.English1->trigger();
    QCOMPARE(w.ools1->title(), QStringLiteral("Tools"));
    QCOMPARE(w.searchPanel->Label8->text(), QStringLiteral("Resp. timeout"));
    QCOMPARE(w.logPanel->BitBtn5->text(), QStringLiteral("Clear log"));
}

void TstShellWindows::closeSavesWindowValuesAndKeepsOthers()
{
    Program p("[Plexa]\r\nIP=127.0.0.1\r\n[Titles]\r\nCount=1\r\nTitle1=Extra\r\n[Mine]\r\nKey=kept\r\n");
    MainWindow &w = *p.main;
    w.searchPanel->UD_address_min->setValue(3);
    w.searchPanel->UD_address_max->setValue(250);
    w.searchPanel->UD_timeout->setValue(1500);
    w.ravelinPanel->Edit_ravelinID->setText(QStringLiteral("87654321"));
    w.ravelinPanel->Edit_orvoAddress->setText(QStringLiteral("12"));
    QVERIFY(w.close());
    QCOMPARE(p.setting("Mbus", "SearchFrom"), QStringLiteral("3"));
    QCOMPARE(p.setting("Mbus", "SearchTo"), QStringLiteral("250"));
    QCOMPARE(p.setting("Mbus", "Timeout"), QStringLiteral("1500"));
    QCOMPARE(p.setting("Misc", "Dir"), p.context->programFolder());
    QCOMPARE(p.setting("Ravelin", "Secondary"), QStringLiteral("87654321"));
    QCOMPARE(p.setting("Ravelin", "Primary"), QStringLiteral("12"));
    QCOMPARE(p.setting("Plexa", "IP"), QStringLiteral("127.0.0.1"));
    QCOMPARE(p.setting("Titles", "Title1"), QStringLiteral("Extra"));
    QCOMPARE(p.setting("Mine", "Key"), QStringLiteral("kept"));

    // A new start reads back what was saved.
    Program again(p.settingsFile().toBytes());
    QCOMPARE(again.main->searchPanel->UD_address_max->value(), 250);
    QCOMPARE(again.main->searchPanel->UD_timeout->value(), 1500);
    QCOMPARE(again.context->settings.responseTimeoutMs, 1500);
}

void TstShellWindows::closeButtonAsksNothing()
{
    Program p;
    QSignalSpy closing(p.main.get(), &TForm11::closing);
    QSignalSpy closed(p.main.get(), &TForm11::closed);
    p.main->show();
    QVERIFY(p.main->close());
    QVERIFY(p.prompts.asked.isEmpty());
    QCOMPARE(closing.count(), 1);
    QCOMPARE(closed.count(), 1);
    QVERIFY(QFile::exists(p.context->settingsPath()));
}

void TstShellWindows::closeClosesTheSerialPort()
{
    int master = -1;
    int slave = -1;
    char name[128] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    Program p;
    p.dialog->Combo_com_name->setCurrentText(QString::fromLatin1(name));
    p.context->channel.ToggleSerialPort();
    QVERIFY(p.context->channel.PortOpen());
    QVERIFY(p.main->close());
    QVERIFY(!p.context->channel.PortOpen());
    ::close(slave);
    ::close(master);
}

void TstShellWindows::exitAsks_data()
{
    QTest::addColumn<bool>("italian");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    QTest::newRow("English, Yes") << false << true << "Exit Confirmation" << "Are you sure you want to exit?";
    QTest::newRow("English, No") << false << false << "Exit Confirmation" << "Are you sure you want to exit?";
    QTest::newRow("Italian, Yes") << true << true << "Conferma uscita" << "Sei sicuro di voler uscire?";
    QTest::newRow("Italian, No") << true << false << "Conferma uscita" << "Sei sicuro di voler uscire?";
}

void TstShellWindows::exitAsks()
{
    QFETCH(bool, italian);
    QFETCH(bool, yes);
    QFETCH(QString, title);
    QFETCH(QString, text);
    Program p;
    if (italian)
        p.main->Italian1->trigger();
    p.main->show();
    QSignalSpy closed(p.main.get(), &TForm11::closed);
    p.prompts.answers.enqueue(yes ? QMessageBox::Yes : QMessageBox::No);
    p.main->Exit1->trigger();
    QCOMPARE(p.prompts.asked.size(), 1);
    QCOMPARE(p.prompts.asked.at(0).title, title);
    QCOMPARE(p.prompts.asked.at(0).text, text);
    QCOMPARE(p.prompts.asked.at(0).icon, QMessageBox::Warning);
    QCOMPARE(closed.count(), yes ? 1 : 0);
    QCOMPARE(p.main->isVisible(), !yes);
    QCOMPARE(QFile::exists(p.context->settingsPath()), yes);
}

void TstShellWindows::unwritableSettingsStillClose()
{
    QTemporaryDir dir;
    // The program "lives" below a regular file: its settings file can be neither read nor written.
    AppContext context(PathBelowAFile(dir, QStringLiteral("ravset")));
    ScriptedPrompter prompts;
    context.prompter = &prompts;
    MainWindow w(context);
    QCOMPARE(w.searchPanel->UD_timeout->value(), 500);
    QSignalSpy closed(&w, &TForm11::closed);
    QVERIFY(w.close());
    QCOMPARE(closed.count(), 1);
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Saving settings"));
    QCOMPARE(prompts.asked.at(0).text, QStringLiteral("Settings will not be saved, no write permission"));
    QCOMPARE(prompts.asked.at(0).icon, QMessageBox::Warning);
}

void TstShellWindows::activationReappliesTexts()
{
    Program p;
    QSignalSpy activated(p.main.get(), &TForm11::activated);
    p.main->logPanel->BitBtn6->setText(QStringLiteral("stale"));
    p.main->show();
    p.main->activateWindow();
    QTRY_VERIFY(activated.count() >= 1);
    QCOMPARE(p.main->logPanel->BitBtn6->text(), QStringLiteral("Save log"));
}

void TstShellWindows::saveLog()
{
    Program p;
    ActivityLog &log = p.context->log;
    log.LogAdd(QStringLiteral("Sent: 10 5B FE 59 16 "));
    log.LogAdd(QString());
    log.LogAdd(QStringLiteral("Respond: E5 "));
    const QString target = p.dir.filePath(QStringLiteral("saved.txt"));
    p.prompts.fileNames.enqueue(target);
    p.main->logPanel->BitBtn6->click();
    QCOMPARE(p.prompts.lastPreset, p.context->window.dir + QStringLiteral("log.txt"));
    QFile file(target);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("Sent: 10 5B FE 59 16 \r\n\r\nRespond: E5 \r\n"));
    QCOMPARE(log.lineCount(), 3);

    // Cancelling the dialog writes nothing and logs nothing.
    p.main->logPanel->BitBtn6->click();
    QCOMPARE(log.lineCount(), 3);

    p.main->logPanel->BitBtn5->click();
    QCOMPARE(log.lineCount(), 0);
}

void TstShellWindows::saveLogPreset_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("preset"); // empty: the program's folder
    QTest::newRow("no folder in the file") << QByteArray() << QString();
    QTest::newRow("folder with separator") << QByteArray("[Misc]\nDir=/data/logs/\n") << "/data/logs/log.txt";
    QTest::newRow("folder without separator") << QByteArray("[Misc]\nDir=/data/logs\n") << "/data/logs/log.txt";
    QTest::newRow("empty folder") << QByteArray("[Misc]\nDir=\n") << QString();
}

void TstShellWindows::saveLogPreset()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, preset);
    Program p(file);
    p.main->logPanel->SaveLog(); // the script cancels the dialog
    QCOMPARE(p.prompts.lastPreset, preset.isEmpty() ? p.context->programFolder() + QStringLiteral("log.txt") : preset);
    QCOMPARE(p.context->log.lineCount(), 0);
}

// The log keeps the settings file's number of lines; the file names none, the default.
void TstShellWindows::logBoundFromSettingsFile()
{
    QCOMPARE(Program("[Misc]\nLogLines=2500\n").context->log.maxLines(), 2500);
    QCOMPARE(Program().context->log.maxLines(), 100000);
}

void TstShellWindows::saveLogIntoUnwritableFolder()
{
    Program p;
    p.context->log.LogAdd(QStringLiteral("one"));
    p.context->log.LogAdd(QStringLiteral("two"));
    const QString target = PathBelowAFile(p.dir, QStringLiteral("log.txt"));
    p.prompts.fileNames.enqueue(target);
    p.main->logPanel->SaveLog();
    QCOMPARE(p.context->log.lineCount(), 3);
    QCOMPARE(p.context->log.lines().mid(0, 2), QStringList({QStringLiteral("one"), QStringLiteral("two")}));
    // One line: the fixed text, the file and the system's reason.
    const QString prefix = QStringLiteral("Can not write file, no rights... ") + target + QStringLiteral(": ");
    QVERIFY2(p.context->log.lastLine().startsWith(prefix), qPrintable(p.context->log.lastLine()));
    QVERIFY(p.context->log.lastLine().size() > prefix.size());
}

void TstShellWindows::copySelectedLogLines()
{
    Program p;
    for (const char *line : {"first", "second", "third"})
        p.context->log.LogAdd(QLatin1String(line));
    QListView *view = p.main->logPanel->Memo_current;
    QItemSelectionModel *selection = view->selectionModel();
    // Selected from the bottom up; copied in log order.
    selection->select(p.context->log.index(2), QItemSelectionModel::Select);
    selection->select(p.context->log.index(0), QItemSelectionModel::Select);
    p.main->logPanel->Copy_log->trigger();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("first\nthird"));
}

void TstShellWindows::logFollowsItsEnd()
{
    Program p;
    p.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
    QScrollBar *bar = p.main->logPanel->Memo_current->verticalScrollBar();
    for (int i = 0; i < 500; ++i)
        p.context->log.LogAdd(QStringLiteral("line %1").arg(i));
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    // Scrolled back by the user: new lines do not pull the view down.
    bar->setValue(0);
    p.context->log.LogAdd(QStringLiteral("one more"));
    QCoreApplication::processEvents();
    QCOMPARE(bar->value(), 0);
}

// A long line (a hex dump of a long frame) among short ones.
static QString WideLogLine()
{
    QString dump = QStringLiteral("Respond: ");
    for (int i = 0; i < 200; ++i)
        dump += QStringLiteral("%1 ").arg(i & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return dump;
}

// The log line `row` is inside the view from its top to its bottom.
static bool RowShownWhole(const QListView *view, int row)
{
    const QRect rect = view->visualRect(view->model()->index(row, 0));
    return rect.isValid() && rect.top() >= 0 && rect.bottom() < view->viewport()->height();
}

void TstShellWindows::logShowsLongLinesWhole()
{
    Program p;
    p.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
    QListView *view = p.main->logPanel->Memo_current;
    const QString wide = WideLogLine();
    for (int i = 0; i < 100; ++i)
        p.context->log.LogAdd(i == 50 ? wide : QStringLiteral("line %1").arg(i));
    const int wideWidth = view->fontMetrics().horizontalAdvance(wide);
    // The wide line's row holds all of its text, and the horizontal bar reaches its end.
    QTRY_VERIFY(view->visualRect(p.context->log.index(50)).width() >= wideWidth);
    QScrollBar *across = view->horizontalScrollBar();
    QVERIFY(across->isVisible());
    QVERIFY(across->maximum() + view->viewport()->width() >= wideWidth);
    // The bar does not cover the newest line.
    QTRY_VERIFY(RowShownWhole(view, 99));
    // Clearing forgets the wide line.
    p.main->logPanel->ClearLog();
    p.context->log.LogAdd(QStringLiteral("short"));
    QTRY_COMPARE(across->maximum(), 0);
}

void TstShellWindows::logFollowsAfterResize()
{
    Program p;
    p.main->resize(1100, 900);
    p.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.main.get()));
    QListView *view = p.main->logPanel->Memo_current;
    QScrollBar *bar = view->verticalScrollBar();
    for (int i = 0; i < 300; ++i)
        p.context->log.LogAdd(QStringLiteral("line %1").arg(i));
    QTRY_VERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
    const int tall = view->viewport()->height();
    p.main->resize(1100, 600);
    QTRY_VERIFY(view->viewport()->height() < tall);
    QTRY_VERIFY(RowShownWhole(view, 299));
    // New lines after the resize are still followed, a wide one too.
    p.context->log.LogAdd(QStringLiteral("after the resize"));
    p.context->log.LogAdd(WideLogLine());
    QTRY_VERIFY(RowShownWhole(view, 301));
    QCOMPARE(bar->value(), bar->maximum());
}

void TstShellWindows::printLog_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("pages");
    QTest::newRow("empty log: the header page") << 0 << 1;
    QTest::newRow("36 lines fill one page") << 36 << 1;
    QTest::newRow("37 lines need two") << 37 << 2;
    QTest::newRow("71 lines fill two") << 71 << 2;
    QTest::newRow("72 lines need three") << 72 << 3;
}

void TstShellWindows::printLog()
{
    QFETCH(int, lines);
    QFETCH(int, pages);
    Program p;
    for (int i = 0; i < lines; ++i)
        p.context->log.LogAdd(QStringLiteral("line %1").arg(i));
    p.prompts.printToPdf = p.dir.filePath(QStringLiteral("log.pdf"));
    p.main->logPanel->BitBtn7->click();
    QCOMPARE(PdfPageCount(p.prompts.printToPdf), pages);
}

void TstShellWindows::printCancelledPrintsNothing()
{
    Program p;
    p.context->log.LogAdd(QStringLiteral("line"));
    p.main->logPanel->PrintLog(); // the script cancels the print dialog
    QVERIFY(QDir(p.dir.path()).entryList({QStringLiteral("*.pdf")}).isEmpty());
    QCOMPARE(p.context->log.lineCount(), 1);
}

void TstShellWindows::printWrapsWideLines_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("wraps");
    QTest::newRow("hex dump") << WideLogLine() << true;
    QTest::newRow("one long word") << QString(600, QLatin1Char('A')) << true;
    QTest::newRow("short line") << QStringLiteral("Sent: 10 5B FE 59 16 ") << false;
    QTest::newRow("empty line") << QString() << false;
}

void TstShellWindows::printWrapsWideLines()
{
    QFETCH(QString, line);
    QFETCH(bool, wraps);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("wrap.pdf")));
    const int width = printer.width() - 2 * (printer.width() / 210 * 22); // 22 mm each side
    const QStringList rows = LogPanel::WrapForPrint(line, LogPanel::PrintFont(), &printer, width);
    QCOMPARE(rows.join(QString()), line);
    QCOMPARE(rows.size() > 1, wraps);
    QFontMetrics metrics(LogPanel::PrintFont(), &printer);
    for (const QString &row : rows) {
        QString shown = row;
        while (shown.endsWith(QLatin1Char(' ')))
            shown.chop(1);
        QVERIFY2(metrics.horizontalAdvance(shown) <= width, qPrintable(row));
    }

    // Printed after 35 short lines, the rows of a wide line run onto a second page.
    QStringList log;
    for (int i = 0; i < 35; ++i)
        log << QStringLiteral("line %1").arg(i);
    log << line;
    LogPanel::PrintLines(printer, log);
    QCOMPARE(PdfPageCount(printer.outputFileName()), LogPrintPageCount(35 + int(rows.size())));
    QCOMPARE(PdfPageCount(printer.outputFileName()), wraps ? 2 : 1);
}

void TstShellWindows::printedRowsFitThePage_data()
{
    QTest::addColumn<QPageSize::PageSizeId>("size");
    QTest::newRow("A4") << QPageSize::A4;
    QTest::newRow("Letter") << QPageSize::Letter;
}

void TstShellWindows::printedRowsFitThePage()
{
    QFETCH(QPageSize::PageSizeId, size);
    QTemporaryDir dir;
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(dir.filePath(QStringLiteral("fit.pdf")));
    printer.setPageSize(QPageSize(size));
    QPainter painter(&printer);
    painter.setFont(LogPanel::PrintFont());
    const int lineHeight = painter.fontMetrics().height();
    // Row 35, the last of every page, starts 70 text heights below the first row.
    const int lastRowBottom = printer.height() / 297 * 30 + 35 * 2 * lineHeight + lineHeight;
    QVERIFY2(lastRowBottom <= printer.height(), qPrintable(QStringLiteral("%1 > %2").arg(lastRowBottom).arg(printer.height())));
}

void TstShellWindows::keyFilters_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("listening port: digits only") << "Edit_tcp_port" << "5a9-6 1" << "5961";
    QTest::newRow("remote port: digits only") << "Edit_plexa_port" << "1x0.0" << "100";
    QTest::newRow("remote IP: digits and dots") << "Edit_plexa_ip" << "127.0.a0.1/" << "127.0.0.1";
    QTest::newRow("network number: digits and dots") << "Edit_net_number" << "1 .2,.3" << "1.2.3";
    QTest::newRow("secondary address: digits and F") << "Edit_id" << "12fF34aE" << "12F34";
    QTest::newRow("address range: digits") << "UD_address_max" << "2x5" << "25";
    QTest::newRow("timeout: digits") << "UD_timeout" << "9-0.0" << "900";
    QTest::newRow("Ravelin address: digits") << "Edit_orvoAddress" << "1e2" << "12";
}

void TstShellWindows::keyFilters()
{
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Program p;
    QWidget *widget = p.dialog->findChild<QWidget *>(control);
    if (!widget)
        widget = p.main->findChild<QWidget *>(control);
    QVERIFY(widget);
    if (auto *spin = qobject_cast<QSpinBox *>(widget)) {
        spin->clear();
        QTest::keyClicks(spin, typed);
        QCOMPARE(spin->cleanText(), expected);
        return;
    }
    auto *edit = qobject_cast<QLineEdit *>(widget);
    QVERIFY(edit);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), expected);
    // Editing keys still work.
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), expected.chopped(1));
}

void TstShellWindows::pasteKeepsWhatKeysAllow_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("keyboardOnly");
    QTest::newRow("listening port") << "Edit_tcp_port" << "port 59615" << "59615" << false;
    QTest::newRow("remote IP") << "Edit_plexa_ip" << "ip: 127.0.0.1" << "127.0.0.1" << false;
    QTest::newRow("network number") << "Edit_net_number" << "1.2.3.4" << "1.2.3.4" << false;
    QTest::newRow("secondary address") << "Edit_id" << "1a2b3F" << "123F" << false;
    QTest::newRow("Ravelin ID") << "Edit_ravelinID" << "ID 1234" << "1234" << false;
    // Cleaned before the length limit cuts it (the context menu's paste cuts first).
    QTest::newRow("longer than the edit") << "Edit_ravelinID" << "ID 1234-5678-9012-3456 (new)" << "123456789012345" << true;
}

void TstShellWindows::pasteKeepsWhatKeysAllow()
{
    QFETCH(QString, control);
    QFETCH(QString, pasted);
    QFETCH(QString, expected);
    QFETCH(bool, keyboardOnly);
    Program p;
    auto *edit = p.dialog->findChild<QLineEdit *>(control);
    if (!edit)
        edit = p.main->findChild<QLineEdit *>(control);
    QVERIFY(edit);
    QGuiApplication::clipboard()->setText(pasted);
    // From the keyboard and from the context menu.
    for (const bool keyboard : {true, false}) {
        if (!keyboard && keyboardOnly)
            break;
        edit->setText(QStringLiteral("9"));
        edit->setCursorPosition(0);
        if (keyboard)
            QTest::keySequence(edit, QKeySequence::Paste);
        else
            edit->paste();
        QCOMPARE(edit->text(), expected + QStringLiteral("9"));
        QCOMPARE(edit->cursorPosition(), int(expected.size()));
    }
    // What the program itself puts in is left as it is.
    edit->setText(QStringLiteral("a1"));
    QCOMPARE(edit->text(), QStringLiteral("a1"));
}

void TstShellWindows::readOnlyUpDowns()
{
    Program p;
    QSpinBox *retry = p.dialog->UD_retry_read;
    QCOMPARE(retry->value(), 1);
    QTest::keyClicks(retry, QStringLiteral("7"));
    QCOMPARE(retry->value(), 1);
    retry->stepUp();
    QCOMPARE(retry->value(), 2);
    QCOMPARE(p.context->settings.values.retries, 2);
    QTest::keyClick(retry, Qt::Key_Up);
    QCOMPARE(retry->value(), 3);
}

void TstShellWindows::interlocks_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("state");

    QTest::newRow("defaults: no channel, both groups enabled") << QByteArray() << QStringList() << "MSB keepAlive G3 G4";
    QTest::newRow("listener and LAN adapter in file: LAN adapter wins")
        << QByteArray("[Misc]\nUseEthernet=1\nUsePlexa=1\n") << QStringList() << "xport MSB keepAlive G4";
    QTest::newRow("all three channels in file: Tolvar-2 wins")
        << QByteArray("[misc]\nuseethernet=1\nuseplexa=1\nusetolvarserv=1\n") << QStringList()
        << "tolvar_server MSB keepAlive G4";
    QTest::newRow("listener alone") << QByteArray("[Misc]\nUseEthernet=1\n") << QStringList() << "ethernet MSB keepAlive G3";
    QTest::newRow("MSB and LSB both off stay off")
        << QByteArray("[Misc]\nMSBSearch=0\nLSBSearch=0\n") << QStringList() << "keepAlive G3 G4";
    QTest::newRow("first click restores the pair")
        << QByteArray("[Misc]\nMSBSearch=0\nLSBSearch=0\n") << QStringList{"Check_LSB"} << "LSB keepAlive G3 G4";
    QTest::newRow("MSB and LSB both on: LSB wins")
        << QByteArray("[Misc]\nMSBSearch=1\nLSBSearch=1\n") << QStringList() << "LSB keepAlive G3 G4";
    QTest::newRow("unticking MSB ticks LSB") << QByteArray() << QStringList{"Check_MSB"} << "LSB keepAlive G3 G4";
    QTest::newRow("ticking the LAN adapter") << QByteArray() << QStringList{"Check_xport"} << "xport MSB keepAlive G4";
    QTest::newRow("LAN adapter then listener")
        << QByteArray() << QStringList{"Check_xport", "Check_ethernet"} << "ethernet MSB keepAlive G3";
    QTest::newRow("listener then Tolvar-2")
        << QByteArray() << QStringList{"Check_ethernet", "Check_tolvar_server"} << "tolvar_server MSB keepAlive G4";
    QTest::newRow("unticking the listener disables both")
        << QByteArray("[Misc]\nUseEthernet=1\n") << QStringList{"Check_ethernet"} << "MSB keepAlive";
    QTest::newRow("unticking Tolvar-2 disables both")
        << QByteArray() << QStringList{"Check_tolvar_server", "Check_tolvar_server"} << "MSB keepAlive";
    QTest::newRow("auto read unticks keep alive") << QByteArray() << QStringList{"Check_autombus"} << "MSB autombus G3 G4";
    QTest::newRow("auto search unticks auto read")
        << QByteArray() << QStringList{"Check_autombus", "Check_autoSecondary"} << "MSB autoSecondary G3 G4";
    QTest::newRow("keep alive after auto read in file wins")
        << QByteArray("[Ethernet]\nAutoMbus=1\nKeepAlive=1\n") << QStringList() << "MSB keepAlive G3 G4";
    QTest::newRow("auto read without keep alive in file")
        << QByteArray("[Ethernet]\nAutoMbus=1\nKeepAlive=0\n") << QStringList() << "MSB autombus G3 G4";
    QTest::newRow("hidden Orma box unticks auto read")
        << QByteArray("[Ethernet]\nAutoMbus=1\nKeepAlive=0\n") << QStringList{"Check_autokelda"} << "MSB autokelda G3 G4";
    QTest::newRow("hidden Orma box leaves keep alive")
        << QByteArray() << QStringList{"Check_autokelda"} << "MSB autokelda keepAlive G3 G4";
}

void TstShellWindows::interlocks()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, clicks);
    QFETCH(QString, state);
    Program p(file);
    for (const QString &name : clicks) {
        auto *box = p.dialog->findChild<QCheckBox *>(name);
        QVERIFY2(box, qPrintable(name));
        box->click();
    }
    QCOMPARE(InterlockState(*p.dialog), state);
    // The live settings say the same as the boxes.
    const DialogSettings &live = p.context->settings.values;
    QCOMPARE(live.usePlexa, p.dialog->Check_xport->isChecked());
    QCOMPARE(live.useEthernet, p.dialog->Check_ethernet->isChecked());
    QCOMPARE(live.useTolvarServer, p.dialog->Check_tolvar_server->isChecked());
    QCOMPARE(live.lsbSearch, p.dialog->Check_LSB->isChecked());
    QCOMPARE(live.keepAlive, p.dialog->Check_keepAlive->isChecked());
}

void TstShellWindows::controlsAreLiveSettings()
{
    Program p("[Com port]\nName=COM4\nSpeed=9600\n[Plexa]\nEthTimeout=5000\n[Misc]\nRetry=-2\n");
    const DialogSettings &live = p.context->settings.values;
    QCOMPARE(live.comName, QStringLiteral("COM4"));
    QCOMPARE(live.comSpeed, QStringLiteral("9600"));
    // Values outside an up-down's range are brought into it.
    QCOMPARE(live.ethTimeout, 999);
    QCOMPARE(live.retries, 0);
    QSignalSpy changed(&p.context->settings, &LiveSettings::valuesChanged);
    p.dialog->Combo_com_speed->setCurrentText(QStringLiteral("1200"));
    QCOMPARE(live.comSpeed, QStringLiteral("1200"));
    p.dialog->Edit_plexa_ip->setText(QStringLiteral("127.0.0.1"));
    QCOMPARE(live.remoteIp, QStringLiteral("127.0.0.1"));
    p.dialog->Check_5B->click();
    QVERIFY(live.use5B);
    p.dialog->UD_timerReload->stepUp();
    QCOMPARE(live.timerReload, 1);
    QCOMPARE(changed.count(), 4);
    QCOMPARE(live, p.dialog->currentValues());
}

void TstShellWindows::applyWritesEveryKey()
{
    Program p("[Mbus]\nTimeout=900\n[Other]\nKey=kept\n");
    TSettings &s = *p.dialog;
    s.show();
    s.Check_ethernet->click();
    s.Edit_tcp_port->setText(QStringLiteral("6001"));
    s.Edit_tcp_allow->setText(QStringLiteral("127.0.0.5, 127.1.0.0/16"));
    s.Check_MSB->click();
    s.Combo_com_parity->setCurrentText(QStringLiteral("Odd"));
    s.UD_eth_timeout->setValue(80);
    QSignalSpy applied(&s, &TSettings::applied);
    s.BitBtn1->click();
    QVERIFY(!s.isVisible());
    QCOMPARE(applied.count(), 1);
    QCOMPARE(applied.at(0).at(0).toBool(), true);
    const IniFile file = p.settingsFile();
    QCOMPARE(ReadDialogSettings(file), s.currentValues());
    QCOMPARE(p.setting("Misc", "UseEthernet"), QStringLiteral("1"));
    QCOMPARE(p.setting("Misc", "LSBSearch"), QStringLiteral("1"));
    QCOMPARE(p.setting("Misc", "MSBSearch"), QStringLiteral("0"));
    QCOMPARE(p.setting("Ethernet", "Port"), QStringLiteral("6001"));
    QCOMPARE(p.setting("Ethernet", "AllowFrom"), QStringLiteral("127.0.0.5, 127.1.0.0/16"));
    QCOMPARE(p.setting("Plexa", "Port"), QStringLiteral("10001"));
    QCOMPARE(p.setting("Plexa", "EthTimeout"), QStringLiteral("80"));
    QCOMPARE(p.setting("Com port", "Parity"), QStringLiteral("Odd"));
    QCOMPARE(p.setting("Mbus", "Timeout"), QStringLiteral("900"));
    QCOMPARE(p.setting("Other", "Key"), QStringLiteral("kept"));
    QVERIFY(p.prompts.asked.isEmpty());
}

void TstShellWindows::applyUnwritableWarnsAndCloses()
{
    QTemporaryDir dir;
    AppContext context(PathBelowAFile(dir, QStringLiteral("ravset")));
    ScriptedPrompter prompts;
    context.prompter = &prompts;
    TSettings s(context);
    s.show();
    s.Check_xport->click();
    QSignalSpy applied(&s, &TSettings::applied);
    s.Apply();
    QVERIFY(!s.isVisible());
    QCOMPARE(applied.count(), 1);
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Saving settings"));
    QCOMPARE(prompts.asked.at(0).text, QStringLiteral("Settings will not be saved, no write permission"));
    // The edit stays in effect.
    QVERIFY(context.settings.values.usePlexa);
}

void TstShellWindows::realWarningBoxKeepsEdits()
{
    // The real message box, closed from a timer as a user would: the dialog closes after it
    // and the edits stay in effect.
    QTemporaryDir dir;
    AppContext context(PathBelowAFile(dir, QStringLiteral("ravset")));
    TSettings s(context);
    s.show();
    s.activateWindow();
    QTRY_VERIFY(s.isActiveWindow());
    s.Check_xport->click();
    QString seen;
    QTimer closer;
    connect(&closer, &QTimer::timeout, &s, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            seen = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(20);
    s.Apply();
    closer.stop();
    QCOMPARE(seen, QStringLiteral("Settings will not be saved, no write permission"));
    QVERIFY(!s.isVisible());
    QVERIFY(s.Check_xport->isChecked());
    QVERIFY(context.settings.values.usePlexa);
}

void TstShellWindows::cancelUndoesEdits_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << "button";
    QTest::newRow("Escape key") << "escape";
    QTest::newRow("close button") << "close";
}

void TstShellWindows::cancelUndoesEdits()
{
    // A file that selects the LAN adapter; every edit below picks another channel or value.
    QFETCH(QString, how);
    Program p("[Misc]\nUsePlexa=1\nRetry=2\n[Com port]\nName=COM3\n");
    TSettings &s = *p.dialog;
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    const DialogSettings before = p.context->settings.values;
    QVERIFY(before.usePlexa);
    s.Check_xport->click(); // untick "Use Plexa": the serial port
    s.Check_ethernet->click();
    s.Combo_com_name->setCurrentText(QStringLiteral("ttyUSB7"));
    s.UD_retry_read->stepUp();
    QVERIFY(p.context->settings.values.useEthernet); // edits count at once
    if (how == QLatin1String("button"))
        s.BitBtn2->click();
    else if (how == QLatin1String("escape"))
        QTest::keyClick(&s, Qt::Key_Escape);
    else
        s.close();
    QVERIFY(!s.isVisible());
    QCOMPARE(p.setting("Misc", "UseEthernet"), QStringLiteral("<missing>")); // nothing written
    // What the next command uses is what the dialog held before the edits.
    QCOMPARE(p.context->settings.values, before);
    QCOMPARE(s.currentValues(), before);
    QVERIFY(s.Check_xport->isChecked());
    QVERIFY(!s.Check_ethernet->isChecked());
}

// The port list holds what the system has now and the configured port, even when that one is
// not plugged in; a port configured before and gone from the file leaves the list.
void TstShellWindows::portListIsTheSystems()
{
    Program p("[Com port]\nName=ttyUSB9\n");
    QComboBox *ports = p.dialog->Combo_com_name;
    QStringList system;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        system << info.portName();
    QCOMPARE(ports->currentText(), QStringLiteral("ttyUSB9"));
    QCOMPARE(p.context->settings.values.comName, QStringLiteral("ttyUSB9"));
    QStringList items;
    for (int i = 0; i < ports->count(); ++i)
        items << ports->itemText(i);
    QCOMPARE(items, PortChoices(system, QStringLiteral("ttyUSB9")));
    QVERIFY(!items.contains(QStringLiteral("COM30"))); // no names the system does not have
    QFile file(p.context->settingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[Com port]\nName=ttyACM7\n");
    file.close();
    p.dialog->LoadSettings();
    QCOMPARE(ports->currentText(), QStringLiteral("ttyACM7"));
    QCOMPARE(ports->itemText(0), QStringLiteral("ttyACM7"));
    QVERIFY(system.contains(QStringLiteral("ttyUSB9")) || ports->findText(QStringLiteral("ttyUSB9")) == -1);
}

void TstShellWindows::reloadsOnEveryActivation()
{
    Program p("[Misc]\nUsePlexa=0\n");
    MainWindow &w = *p.main;
    TSettings &s = *p.dialog;
    w.show();
    w.Settings1->trigger();
    QTRY_VERIFY(s.isActiveWindow());
    s.Check_xport->click();
    QVERIFY(p.context->settings.values.usePlexa);
    w.activateWindow();
    QTRY_VERIFY(w.isActiveWindow());
    QVERIFY(s.Check_xport->isChecked()); // still live while the dialog is not active
    s.activateWindow();
    QTRY_VERIFY(!s.Check_xport->isChecked());
    QVERIFY(!p.context->settings.values.usePlexa);
}

void TstShellWindows::portControlsFollowThePort()
{
    Program p;
    QVERIFY(p.dialog->GroupBox1->isEnabled());
    p.context->settings.setPortControlsEnabled(false);
    QVERIFY(!p.dialog->GroupBox1->isEnabled());
    p.context->settings.setPortControlsEnabled(true);
    QVERIFY(p.dialog->GroupBox1->isEnabled());
}

void TstShellWindows::dialogTexts()
{
    Program p("[Misc]\nLanguage=2\n");
    TSettings &s = *p.dialog;
    QCOMPARE(s.windowTitle(), QStringLiteral("Impostazioni"));
    QCOMPARE(s.Label2->text(), QStringLiteral("Velocita"));
    QCOMPARE(s.BitBtn2->text(), QStringLiteral("Cancella"));
    QVERIFY(s.Label6->isVisibleTo(&s));
    QVERIFY(s.Label7->isVisibleTo(&s));
    // Each accent rides over the last letter of its word.
    s.show();
    QVERIFY(QTest::qWaitForWindowExposed(&s));
    for (const auto &[word, accent] : {std::pair{s.Label2, s.Label6}, std::pair{s.Label3, s.Label7}}) {
        const QFontMetrics metrics(word->font());
        const int centre = word->mapFrom(accent->parentWidget(), accent->geometry().center()).x();
        QVERIFY2(centre > metrics.horizontalAdvance(word->text().chopped(1))
                     && centre < metrics.horizontalAdvance(word->text()),
                 qPrintable(word->text()));
    }
    s.hide();
    // Switching takes effect at the dialog's next loading.
    p.main->English1->trigger();
    QCOMPARE(s.windowTitle(), QStringLiteral("Impostazioni"));
    s.LoadSettings();
    QCOMPARE(s.windowTitle(), QStringLiteral("Settings"));
    QCOMPARE(s.BitBtn1->text(), QStringLiteral("Apply"));
    QVERIFY(!s.Label6->isVisibleTo(&s));
    QVERIFY(!s.Label7->isVisibleTo(&s));
}

QTEST_MAIN(TstShellWindows)
#include "tst_shellwindows.moc"
