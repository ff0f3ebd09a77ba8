#pragma once
#include "engine/archive/Archive.h"
#include "engine/config/BusEngines.h"
#include "engine/shell/ShellContext.h"

namespace ravset::cli {

// The program's wired-bus engine objects without any window: the very list the desktop
// program's assembly builds, for the command-line tool, and the archive.
class CliEngines : public ShellContext, public BusEngines {
    Q_OBJECT
public:
    explicit CliEngines(const QString &programPath, QObject *parent = nullptr)
        : ShellContext(programPath, parent), BusEngines(log, settings)
    {
    }

    // Opened by the session, unless --no-archive or the command only reads the archive.
    Archive archive{log};
};

} // namespace ravset::cli
