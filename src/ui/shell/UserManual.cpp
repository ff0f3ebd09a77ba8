#include "ui/shell/UserManual.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "engine/shell/ShellContext.h"

namespace ravset {

QString UserManualPath(const QString &programFolder)
{
    return programFolder + UserManualName;
}

void OpenUserManual(const ShellContext &context)
{
    context.enterProgramFolder();
    // The path is absolute, so a file dialog that moved the current folder does not matter;
    // a missing file is not handed on, where the desktop would answer with a message of its own.
    const QString path = UserManualPath(context.programFolder());
    if (QFileInfo(path).isFile())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace ravset
