#pragma once
#include <QObject>
#include <QString>

#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/shell/Translation.h"
#include "protocol/shell/WindowSettings.h"

namespace ravset {

class Prompter;

// What every window and panel shares, whatever its subsystem: the activity log, the live
// settings, the main window's file values, the prompter and the program's paths. It knows no
// subsystem; the program's assembly (src/app) adds the subsystems' engine objects beside it.
class ShellContext : public QObject {
    Q_OBJECT
public:
    // `programPath` is the program file; the settings file sits beside it with ".ini".
    // Tests pass a path inside a temporary folder.
    explicit ShellContext(const QString &programPath, QObject *parent = nullptr);
    ~ShellContext() override;

    QString programPath() const { return m_programPath; }
    // The program's folder with a trailing separator.
    QString programFolder() const { return m_programFolder; }
    // The program's path with its extension replaced by ".ini".
    QString settingsPath() const { return m_settingsPath; }
    // The folder file dialogs start in: the working folder of the settings file, or the
    // program's folder when the file names none.
    QString workingFolder() const { return window.dir.isEmpty() ? m_programFolder : window.dir; }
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
    QString m_settingsPath;
};

} // namespace ravset
