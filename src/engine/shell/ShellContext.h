#pragma once
#include <QObject>
#include <QString>

#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/shell/Translation.h"
#include "protocol/shell/ProgramFolders.h"
#include "protocol/shell/WindowSettings.h"

namespace ravset {

class IniFile;
class Prompter;

// What every window and panel shares, whatever its subsystem: the activity log, the live
// settings, the main window's file values, the prompter and the program's paths. It knows no
// subsystem; the program's assembly (src/app) adds the subsystems' engine objects beside it.
class ShellContext : public QObject {
    Q_OBJECT
public:
    // `programPath` is the program file; the settings file and "files/" sit beside it with
    // ".ini", or in the user's folders when the program's folder is not to be written
    // (ResolveProgramFolders). Tests pass a path inside a temporary folder.
    explicit ShellContext(const QString &programPath, QObject *parent = nullptr);
    ~ShellContext() override;

    QString programPath() const { return m_programPath; }
    // The program's folder with a trailing separator.
    QString programFolder() const { return m_programFolder; }
    // The settings file: the program's path with ".ini", or the user's ravset.ini.
    QString settingsPath() const { return m_folders.settingsPath; }
    // The folder that holds "files/" (with a trailing "/"): the program's folder, or the
    // user's data folder.
    QString dataFolder() const { return m_folders.dataFolder; }
    // Where the settings and the files are, and why.
    const ProgramFolders &folders() const { return m_folders; }
    // Writes the settings file, making its folder first when it is the user's and new.
    bool saveSettings(const IniFile &ini) const;
    // The folder file dialogs start in: the working folder of the settings file, or the
    // default one (the program's folder, or the home folder when installed) when it names none.
    QString workingFolder() const { return window.dir.isEmpty() ? defaultWorkingFolder() : window.dir; }
    QString defaultWorkingFolder() const;
    // Makes the program's folder the process's current folder (done before every
    // settings access, so relative names resolve beside the program).
    void enterProgramFolder() const;
    // The language chosen in the main window: the flag every window and run tests, and the
    // Italian texts installed or removed with it. False when the Italian texts could not be
    // loaded (the captions stay English).
    bool chooseEnglish(bool english)
    {
        settings.setEnglish(english);
        return translation.setItalian(!english);
    }

    ActivityLog log;
    LiveSettings settings;
    // The Italian texts, installed while Italian is chosen.
    Translation translation;
    // The main window's own file values (working folder, language, extra column titles...),
    // loaded at its start-up and saved when it closes.
    WindowSettings window;

    // Message boxes and file/print dialogs go through this; main() installs the real
    // dialogs, tests a scripted answerer. Not owned. Null means the real dialogs.
    Prompter *prompter = nullptr;

private:
    QString m_programPath;
    QString m_programFolder;
    ProgramFolders m_folders;
};

} // namespace ravset
