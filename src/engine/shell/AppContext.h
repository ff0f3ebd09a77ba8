#pragma once
#include <QObject>
#include <QString>

#include "engine/decode/FullReport.h"
#include "engine/decode/ResponseDecoder.h"
#include "engine/link/Channel.h"
#include "engine/link/CustomCommand.h"
#include "engine/network/BatchRuns.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseEngine.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/tamrix/Acquisition.h"
#include "engine/tamrix/ProgrammingRun.h"
#include "engine/tamrix/RadioTable.h"
#include "engine/tamrix/TamrixReceiver.h"
#include "protocol/shell/WindowSettings.h"

namespace ravset {

class Prompter;

// The engine-side objects the whole program shares, created once by main() (or by a test)
// and handed to every window and panel. A plain holder: each subsystem adds its engine
// object as a member below, in the order they depend on each other.
class AppContext : public QObject {
    Q_OBJECT
public:
    // `programPath` is the program file; the settings file sits beside it with ".ini".
    // Tests pass a path inside a temporary folder.
    explicit AppContext(const QString &programPath, QObject *parent = nullptr);
    ~AppContext() override;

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

    ActivityLog log;
    LiveSettings settings;
    // The main window's own file values (working folder, language, extra column titles...),
    // loaded at its start-up and saved when it closes.
    WindowSettings window;

    // Message boxes and file/print dialogs go through this; main() installs the real
    // dialogs, tests a scripted answerer. Not owned. Null means the real dialogs.
    Prompter *prompter = nullptr;

    // --- engine objects of the subsystems (add new members here) ---
    Channel channel{log, settings};
    CustomCommand customCommand{channel};
    MeterTable meterTable;
    FullReport fullReport;
    ResponseDecoder decoder{log, settings, meterTable, fullReport};
    RunProgress progress;
    ResponseEngine responseEngine{log, settings, channel, meterTable, decoder, progress};
    BatchRuns batchRuns{log, settings, channel, meterTable, decoder, responseEngine, progress};
    RadioTable radioTable;
    TamrixReceiver tamrix{channel, customCommand, radioTable};
    Acquisition acquisition{channel, radioTable};
    ProgrammingRun programmingRun{channel, radioTable, tamrix, progress};

private:
    QString m_programPath;
    QString m_programFolder;
    QString m_settingsPath;
};

} // namespace ravset
