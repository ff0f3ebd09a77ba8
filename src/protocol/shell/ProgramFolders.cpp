#include "protocol/shell/ProgramFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace ravset {

namespace {

QString WithSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// The program's path with its extension replaced by ".ini" ("ravset" gives "ravset.ini").
QString SettingsBeside(const QFileInfo &program)
{
    const QString base = program.suffix().isEmpty()
        ? program.absoluteFilePath()
        : program.absolutePath() + QLatin1Char('/') + program.completeBaseName();
    return base + QStringLiteral(".ini");
}

// An installed tree: <prefix>/bin/ravset beside <prefix>/share/doc/ravset/, as the package
// lays it out. Such a folder is never written, even by a user who could (root in /usr/bin).
bool InInstalledTree(const QString &programFolder)
{
    return QFileInfo(programFolder + QStringLiteral("../share/doc/ravset")).isDir();
}

QString UserFolder(QStandardPaths::StandardLocation location)
{
    return WithSlash(QStandardPaths::writableLocation(location)) + QStringLiteral("ravset/");
}

} // namespace

QString ProgramFolders::defaultWorkingFolder() const
{
    return place == Place::BesideProgram ? programFolder : WithSlash(QDir::homePath());
}

ProgramFolders ResolveProgramFolders(const QString &programPath)
{
    const QFileInfo program(QFileInfo(programPath).absoluteFilePath());
    ProgramFolders folders;
    folders.programFolder = WithSlash(program.absolutePath());
    if (InInstalledTree(folders.programFolder))
        folders.reason = QStringLiteral("%1 is an installed program's folder").arg(folders.programFolder);
    // A folder that is not there at all (a test's program below a file) is no installed one:
    // its settings fail to save where they are.
    else if (QFileInfo(folders.programFolder).isDir() && !QFileInfo(folders.programFolder).isWritable())
        folders.reason = QStringLiteral("%1 is not writable").arg(folders.programFolder);
    if (folders.reason.isEmpty()) {
        folders.settingsPath = SettingsBeside(program);
        folders.dataFolder = folders.programFolder;
        return folders;
    }
    folders.place = ProgramFolders::Place::UserFolders;
    folders.settingsPath = UserFolder(QStandardPaths::GenericConfigLocation) + QStringLiteral("ravset.ini");
    folders.dataFolder = UserFolder(QStandardPaths::GenericDataLocation);
    return folders;
}

QString ProgramBeside(const QString &toolFolder)
{
    return WithSlash(toolFolder) + QStringLiteral("ravset");
}

QString FoldersText(const ProgramFolders &folders)
{
    const QString where = QStringLiteral("Settings: %1\nFiles: %2").arg(folders.settingsPath, folders.filesFolder());
    if (folders.place == ProgramFolders::Place::BesideProgram)
        return where + QStringLiteral("\n(beside the program)");
    return where + QStringLiteral("\n(in the user's folders: ") + folders.reason + QLatin1Char(')');
}

} // namespace ravset
