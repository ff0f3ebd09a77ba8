#include <QApplication>

#include "engine/shell/AppContext.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/TForm11.h"
#include "ui/shell/TSettings.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravset"));

    ravset::AppContext context(QCoreApplication::applicationFilePath());
    ravset::DialogPrompter dialogs;
    context.prompter = &dialogs;

    // Windows are created once, in this order, and only shown and hidden afterwards.
    ravset::TForm11 mainWindow(context);
    ravset::TSettings settingsDialog(context);
    mainWindow.setSettingsDialog(&settingsDialog);

    // Closing the main window ends the program, whatever other window is still open.
    QObject::connect(&mainWindow, &ravset::TForm11::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    mainWindow.show();
    return app.exec();
}
