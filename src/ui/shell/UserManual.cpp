#include "ui/shell/UserManual.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <functional>

#include "engine/shell/ShellContext.h"
#include "ui/shell/Prompter.h"

namespace ravset {

namespace {

// Hands `path` to the desktop's viewer; `failed` gets the reason when none opened it. Where
// the desktop opens documents through xdg-open (as Qt does on Linux), it is run here so that
// its answer is seen: it ends with a non-zero status when no program is set up for the file.
// The process has no parent, so a viewer that xdg-open keeps running outlives the program.
void OpenDocument(const QString &path, QObject *receiver, const std::function<void(const QString &)> &failed)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            failed(QStringLiteral("the desktop has no program for it"));
        return;
    }
    auto *process = new QProcess;
    process->setProgram(opener);
    process->setArguments({path});
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, receiver, [process, failed](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit)
            failed(QStringLiteral("xdg-open stopped"));
        else if (code != 0)
            failed(QStringLiteral("xdg-open ended with exit status %1").arg(code));
    });
    QObject::connect(process, &QProcess::errorOccurred, receiver, [process, failed, opener](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        failed(QStringLiteral("%1 could not be started: %2").arg(opener, process->errorString()));
    });
    process->start();
}

} // namespace

QStringList UserManualPlaces(const QString &programFolder)
{
    const QString folder = QDir::fromNativeSeparators(programFolder);
    return {QDir::cleanPath(folder + UserManualName),
            QDir::cleanPath(folder + QStringLiteral("../share/doc/ravset/") + UserManualName)};
}

QString FindUserManual(const QString &programFolder)
{
    for (const QString &place : UserManualPlaces(programFolder))
        if (QFileInfo(place).isFile())
            return place;
    return {};
}

void OpenUserManual(const ShellContext &context, QWidget *parent)
{
    context.enterProgramFolder();
    // The paths are absolute, so a file dialog that moved the current folder does not matter.
    const QString manual = FindUserManual(context.programFolder());
    const QString title = QCoreApplication::translate("UserManual", "User Manual");
    if (manual.isEmpty()) {
        const QStringList places = UserManualPlaces(context.programFolder());
        PromptsOf(context).tell(parent, title,
                                QCoreApplication::translate("UserManual", "The user manual %1 was not found: it is looked "
                                                                          "for as %2 and as %3.")
                                    .arg(UserManualName, QDir::toNativeSeparators(places.at(0)),
                                         QDir::toNativeSeparators(places.at(1))));
        return;
    }
    // The answer comes later from xdg-open; `parent` receives it, so it is dropped once the
    // window is gone.
    OpenDocument(manual, parent, [&context, parent, manual, title](const QString &reason) {
        PromptsOf(context).tell(parent, title,
                                QCoreApplication::translate("UserManual", "No program opened the user manual %1 (%2). "
                                                                          "Install a PDF viewer, or open the file with one.")
                                    .arg(QDir::toNativeSeparators(manual), reason));
    });
}

} // namespace ravset
