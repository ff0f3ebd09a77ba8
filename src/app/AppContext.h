#pragma once
#include "engine/decode/FullReport.h"
#include "engine/decode/ResponseDecoder.h"
#include "engine/link/Channel.h"
#include "engine/link/CustomCommand.h"
#include "engine/network/BatchRuns.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseEngine.h"
#include "engine/network/RunProgress.h"
#include "engine/ravelin/RavelinOperations.h"
#include "engine/shell/ShellContext.h"
#include "engine/tamrix/Acquisition.h"
#include "engine/tamrix/ProgrammingRun.h"
#include "engine/tamrix/RadioTable.h"
#include "engine/tamrix/TamrixReceiver.h"

namespace ravset {

// The program's engine objects, created once by main() (or by a test) beside the shared shell
// context, in the order they depend on each other. Only the assembly in src/app sees this
// whole; every window and panel is handed just the objects it uses.
class AppContext : public ShellContext {
    Q_OBJECT
public:
    using ShellContext::ShellContext;

    // --- engine objects of the subsystems (add new members here) ---
    Channel channel{log, settings};
    CustomCommand customCommand{channel};
    MeterTable meterTable;
    FullReport fullReport;
    ResponseDecoder decoder{log, settings, meterTable, fullReport};
    RunProgress progress;
    ResponseEngine responseEngine{log, settings, channel, meterTable, decoder, progress};
    BatchRuns batchRuns{log, settings, channel, meterTable, decoder, responseEngine, progress};
    RavelinOperations ravelin{log, settings, channel, meterTable, responseEngine};
    RadioTable radioTable;
    TamrixReceiver tamrix{channel, customCommand, radioTable};
    Acquisition acquisition{channel, radioTable};
    ProgrammingRun programmingRun{channel, radioTable, tamrix, progress};
};

} // namespace ravset
