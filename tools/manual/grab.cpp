// ravset-manual-grab: pictures of the program's real windows for the user manual, grabbed
// offscreen while the windows work the built-in demo bus (the simulator's, served in this
// process on a loopback port): a primary scan, a full read, the Tamrix acquisition. Run at
// build time, so the manual always shows the windows as they are.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <functional>

#include "app/AppContext.h"
#include "app/ProgramWindows.h"
#include "lib/Bus.h"
#include "protocol/accounts/AccountFile.h"
#include "lib/SimLog.h"
#include "lib/Transports.h"
#include "ui/decode/TFormFullMbus.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/NetworkRuns.h"
#include "ui/network/SearchPanel.h"
#include "ui/tamrix/TamrixPanel.h"

using namespace ravset;

namespace {

// Answers every question Yes (the scan's "clear the table?") and every file dialog with Cancel.
class YesPrompter : public Prompter {
public:
    bool askYesNo(QWidget *, const QString &, const QString &, QMessageBox::Icon) override { return true; }
    QMessageBox::StandardButton askYesNoCancel(QWidget *, const QString &, const QString &, QMessageBox::Icon) override
    {
        return QMessageBox::Yes;
    }
    void tell(QWidget *, const QString &, const QString &, QMessageBox::Icon) override {}
    QString saveFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    QString openFileName(QWidget *, const QString &, const QString &, const QString &) override { return {}; }
    bool setUpPrinter(QWidget *, QPrinter &) override { return false; }
};

struct Failure {
    QString text;
};

// Runs the event loop until `done` holds; `what` names the step in the failure.
void WaitFor(const std::function<bool()> &done, int ms, const QString &what)
{
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            throw Failure{QStringLiteral("%1 did not happen within %2 ms").arg(what).arg(ms)};
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

// Lets the windows settle (layouts, repaints) for a moment.
void Settle(int ms = 200)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
}

void Save(QWidget &window, const QString &folder, const QString &name)
{
    Settle();
    const QString path = QDir(folder).filePath(name);
    if (!window.grab().save(path, "PNG"))
        throw Failure{QStringLiteral("%1: cannot write the picture").arg(path)};
}

// The demo's settings file, as scripts/run-demo writes it: the LAN serial adapter at the
// simulator's port, the Apator decoding on, a scan range over the demo bus.
void WriteDemoSettings(const QString &path, quint16 port)
{
    QFile file(path);
    const QByteArray text = QStringLiteral("[Misc]\r\nUsePlexa=1\r\nUseEthernet=0\r\nUseTolvarServ=0\r\nwApator=1\r\n"
                                           "[Plexa]\r\nIP=127.0.0.1\r\nPort=%1\r\n"
                                           "[Mbus]\r\nSearchFrom=1\r\nSearchTo=20\r\nTimeout=300\r\n"
                                           "[Ravelin]\r\nPrimary=20\r\nSecondary=30200020\r\n")
                                .arg(port)
                                .toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        throw Failure{QStringLiteral("%1: %2").arg(path, file.errorString())};
}

// Two accounts for the users dialog's list: the demo's administrator and an operator.
void WriteDemoAccounts(const QString &programFolder)
{
    using namespace accounts;
    QList<AccountRecord> records;
    auto add = [&](const char *name, const QString &level, bool device) {
        AccountRecord record;
        record.userName = QLatin1String(name);
        record.accessLevel = level;
        record.registrationDate = QLocale().toString(QDate(2026, 1, 15), QLocale::ShortFormat);
        record.device = device;
        record.communication = record.display = device;
        if (!SetPassword(record, QLatin1String(name)))
            throw Failure{QStringLiteral("no random bytes for the demo accounts")};
        records.append(record);
    };
    add("demo", Administrator, true);
    add("tech", Operator, false);
    const QString path = AccountFilePath(programFolder);
    QString error;
    if (!MakeAccountFolder(QFileInfo(path).absolutePath()))
        throw Failure{QStringLiteral("%1: the folder cannot be made").arg(path)};
    if (!WriteAccountFile(path, records, &error))
        throw Failure{error};
}

void GrabAll(const QString &out)
{
    sim::SetSimLogSink([](const QString &) {}); // the bus's frame log is not wanted here
    auto bus = sim::Bus::demo();
    bus->setFrozen(true); // the same values on every build
    sim::RawTcpServer adapter(*bus, sim::LineTiming{});
    if (!adapter.listen(0))
        throw Failure{QStringLiteral("the demo bus cannot listen on 127.0.0.1")};

    QTemporaryDir folder;
    if (!folder.isValid())
        throw Failure{QStringLiteral("no temporary folder: %1").arg(folder.errorString())};
    WriteDemoSettings(folder.filePath(QStringLiteral("ravset.ini")), adapter.port());
    WriteDemoAccounts(folder.path() + QLatin1Char('/'));
    YesPrompter prompts;
    AppContext context(folder.filePath(QStringLiteral("ravset")));
    context.prompter = &prompts;
    ProgramWindows windows(context);
    MainWindow &main = windows.mainWindow;

    windows.login.show();
    Save(windows.login, out, QStringLiteral("login.png"));
    windows.login.hide();

    main.show();
    main.resize(1366, 768); // a laptop's screen: the window is laid out to fit it
    main.PageControl1->setCurrentWidget(main.TabSheet1);
    main.searchPanel->Butt_find_primary->click();
    WaitFor([&] { return context.scan.running(); }, 5000, QStringLiteral("the scan's start"));
    WaitFor([&] { return !context.scan.running(); }, 60000, QStringLiteral("the end of the scan"));
    if (context.meterTable.gridRowCount() < 10)
        throw Failure{QStringLiteral("the scan found %1 meters on the demo bus").arg(context.meterTable.gridRowCount() - 1)};

    // A full read of the first meter fills the report window.
    MeterGridView *grid = main.meterTablePanel->Grid_bmeters;
    grid->setCurrentIndex(context.meterTable.index(0, 1)); // the first meter (row 1), as a click
    context.meterTable.ClearRowFlags();
    context.meterTable.SetRowSelected(1, true);
    grid->menuAction(QStringLiteral("Fullread1"))->trigger();
    TFormFullMbus *report = main.networkRuns->reportWindow();
    WaitFor([&] { return report->isVisible() && !context.singleRead.running(); }, 10000,
            QStringLiteral("the report of the full read"));
    Save(*report, out, QStringLiteral("report.png"));
    report->hide();
    Save(main, out, QStringLiteral("main-window.png"));

    windows.settingsDialog.show();
    Save(windows.settingsDialog, out, QStringLiteral("settings.png"));
    windows.settingsDialog.hide();

    // The Tamrix page: acquire the radio meters the demo's receiver hears.
    main.PageControl1->setCurrentWidget(main.TabSheet5);
    TamrixPanel &tamrix = *main.tamrixPanel;
    tamrix.Check_wMbusExists->setChecked(true);
    // The demo key of the QDS meter in mode 5, so the picture shows a decrypted value.
    tamrix.Edit_encryption->setText(QStringLiteral("2B7E151628AED2A6ABF7158809CF4F3C"));
    tamrix.BitBtn26->click();
    WaitFor([&] { return context.radioTable.DataRowCount() >= 6; }, 20000, QStringLiteral("the Tamrix acquisition"));
    tamrix.BitBtn26->click();
    WaitFor([&] { return tamrix.BitBtn26->isEnabled(); }, 10000, QStringLiteral("the end of the acquisition"));
    Save(main, out, QStringLiteral("tamrix-page.png"));
    main.PageControl1->setCurrentWidget(main.TabSheet1);

    windows.usersDialog.show();
    Save(windows.usersDialog, out, QStringLiteral("users.png"));
    windows.usersDialog.hide();

    windows.aboutWindow.showAbout();
    Save(windows.aboutWindow, out, QStringLiteral("about.png"));
    windows.aboutWindow.hide();
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        err << "usage: ravset-manual-grab PICTURE_FOLDER\n";
        return 2;
    }
    if (!QDir().mkpath(args[1])) {
        err << "ravset-manual-grab: " << args[1] << ": cannot create the folder\n";
        return 1;
    }
    try {
        GrabAll(args[1]);
    } catch (const Failure &failure) {
        err << "ravset-manual-grab: " << failure.text << '\n';
        return 1;
    }
    return 0;
}
