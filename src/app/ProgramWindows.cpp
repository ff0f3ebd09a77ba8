#include "app/ProgramWindows.h"

#include <QAction>
#include <QCoreApplication>

#include "app/AppContext.h"
#include "ui/accounts/RightsBinding.h"
#include "ui/link/LinkWiring.h"
#include "ui/shell/UserManual.h"

namespace ravset {

static AppContext &WithDialogs(AppContext &context, Prompter &dialogs)
{
    if (!context.prompter)
        context.prompter = &dialogs;
    return context;
}

ProgramWindows::ProgramWindows(AppContext &context)
    : context(context)
    , login(WithDialogs(context, dialogs))
    , mainWindow(context)
    , settingsDialog(context)
    , usersDialog(context, context.rights)
    , aboutWindow(context.folders())
{
    mainWindow.setSettingsDialog(&settingsDialog);
    AttachChannelToSettingsDialog(settingsDialog, context.channel); // Apply closes the listener
    rights = new RightsBinding(mainWindow, context.rights, usersDialog, *mainWindow.configPanel,
                               *mainWindow.meterTablePanel);
    // Help: the one About window, and the manual beside the program or in the package's
    // documentation folder.
    QObject::connect(mainWindow.About2, &QAction::triggered, &aboutWindow, &TFAbout::showAbout);
    QObject::connect(mainWindow.UserManual2, &QAction::triggered, &mainWindow,
                     [this] { OpenUserManual(this->context, &mainWindow); });

    QObject::connect(&login, &TLogin::loggedIn, &mainWindow, [this](const accounts::Rights &granted) {
        this->context.rights.set(granted);
        mainWindow.show();
        login.hide();
    });
    // The login is the program's first window: closing it ends the program, whatever other
    // window is still open; closing the main window closes it.
    QObject::connect(&mainWindow, &TForm11::closed, &login, &QWidget::close);
    QObject::connect(&login, &TLogin::closed, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
}

ProgramWindows::~ProgramWindows()
{
    if (context.prompter == &dialogs)
        context.prompter = nullptr;
}

void ProgramWindows::start()
{
    context.rights.set(accounts::Rights::none());
    // No account to log in with: said before the login asks for a name.
    if (!login.CheckAccountFile())
        return;
    login.show();
}

} // namespace ravset
