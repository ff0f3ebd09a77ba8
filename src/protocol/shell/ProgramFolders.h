#pragma once
#include <QString>

namespace ravset {

// Where the program keeps what it writes: its settings file and its folder "files/" (the
// account file, the archive). Every part that reads or writes them asks ResolveProgramFolders,
// so the program, ravset-cli and ravset-users always agree.
//
// A build tree or a portable copy keeps both beside the program. An installed program (its
// folder cannot be written, or it sits in an installed tree: <prefix>/bin beside
// <prefix>/share/doc/ravset) keeps them in the user's folders instead:
// $XDG_CONFIG_HOME/ravset/ravset.ini and $XDG_DATA_HOME/ravset/files/ (Qt's
// QStandardPaths, so ~/.config and ~/.local/share when the variables are unset), and nothing
// is ever written into the program's folder.
struct ProgramFolders {
    enum class Place { BesideProgram, UserFolders };
    Place place = Place::BesideProgram;
    // The program's folder, with a trailing "/".
    QString programFolder;
    // The settings file: the program's path with ".ini" beside it, or
    // $XDG_CONFIG_HOME/ravset/ravset.ini.
    QString settingsPath;
    // The folder that holds "files/": the program's folder or $XDG_DATA_HOME/ravset/, with a
    // trailing "/".
    QString dataFolder;
    // Why the user's folders are used: "/usr/bin/ is not writable"; empty beside the program.
    QString reason;

    QString filesFolder() const { return dataFolder + QStringLiteral("files/"); }
    // Where file dialogs start when the settings name no folder: the program's folder beside
    // it, the user's home folder when installed.
    QString defaultWorkingFolder() const;
};

// The folders of the program at `programPath` (the desktop program's own file).
ProgramFolders ResolveProgramFolders(const QString &programPath);

// The desktop program's path as the tools beside it see it: "ravset" in `toolFolder`. The
// tools read and write where the program does.
QString ProgramBeside(const QString &toolFolder);

// For people (Help > About, ravset-cli --help): a line for the settings file, one for the
// files folder, and one saying why they are where they are.
QString FoldersText(const ProgramFolders &folders);

} // namespace ravset
