#include <QApplication>

#include "app/AppContext.h"
#include "app/ProgramWindows.h"

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravset"));
    // The desktop entry the package installs: a desktop takes the program's icon from it.
    QGuiApplication::setDesktopFileName(QStringLiteral("ravset"));

    ravset::AppContext context(QCoreApplication::applicationFilePath());
    ravset::ProgramWindows windows(context);
    windows.start();
    return app.exec();
}
