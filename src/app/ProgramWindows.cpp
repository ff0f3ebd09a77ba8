#include "app/ProgramWindows.h"

#include <QCoreApplication>

#include "app/AppContext.h"
#include "ui/link/LinkWiring.h"

namespace ravset {

static AppContext &WithDialogs(AppContext &context, Prompter &dialogs)
{
    if (!context.prompter)
        context.prompter = &dialogs;
    return context;
}

ProgramWindows::ProgramWindows(AppContext &context)
    : context(context)
    , mainWindow(WithDialogs(context, dialogs))
    , settingsDialog(context)
{
    mainWindow.setSettingsDialog(&settingsDialog);
    AttachChannelToSettingsDialog(settingsDialog, context.channel); // Apply closes the listener
    // Closing the main window ends the program, whatever other window is still open.
    QObject::connect(&mainWindow, &TForm11::closed, QCoreApplication::instance(), &QCoreApplication::quit,
                     Qt::QueuedConnection);
}

ProgramWindows::~ProgramWindows()
{
    if (context.prompter == &dialogs)
        context.prompter = nullptr;
}

void ProgramWindows::start()
{
    // Until the login window exists, the program opens on the main window.
    mainWindow.show();
}

} // namespace ravset
