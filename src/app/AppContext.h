#pragma once
#include "engine/config/BusEngines.h"
#include "engine/ravelin/RavelinOperations.h"
#include "engine/ravelin/RavelinTableRuns.h"
#include "engine/shell/ShellContext.h"
#include "engine/tamrix/AcquisitionRun.h"
#include "engine/tamrix/ProgrammingRun.h"
#include "engine/tamrix/RadioMeterKeys.h"
#include "engine/tamrix/RadioTable.h"
#include "engine/tamrix/TamrixReceiver.h"

namespace ravset {

// The program's engine objects, created once by main() (or by a test) beside the shared shell
// context: the wired bus's (`BusEngines`, shared with the command-line tool, the rights among
// them), then the receivers', in the order they depend on each other. Only the assembly in
// src/app sees this whole; every window and panel is handed just the objects it uses.
class AppContext : public ShellContext, public BusEngines {
    Q_OBJECT
public:
    explicit AppContext(const QString &programPath, QObject *parent = nullptr)
        : ShellContext(programPath, parent), BusEngines(log, settings)
    {
        // A radio meter's keys: the radio table's, the meter table's, the Tamrix key entry's.
        acquisition.setKeySource([this](const QStringList &ids) {
            return RadioMeterKeys(ids, radioTable, meterTable, tamrix.keyOptions());
        });
    }

    // --- engine objects of the receivers (add new members here) ---
    RavelinOperations ravelin{arbiter, log, settings, channel, meterTable, meterRequests, singleRead, rights};
    RavelinTableRuns ravelinTable{arbiter, log, settings, channel, meterTable, meterRequests, ravelin, rights};
    RadioTable radioTable;
    TamrixReceiver tamrix{channel, customCommand, radioTable, rights};
    AcquisitionRun acquisition{arbiter, channel, radioTable};
    ProgrammingRun programmingRun{arbiter, channel, radioTable, tamrix, progress, rights};
};

} // namespace ravset
