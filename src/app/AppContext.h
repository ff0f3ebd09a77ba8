#pragma once
#include "engine/config/AutoAddressing.h"
#include "engine/config/ConfigCommands.h"
#include "engine/decode/FullReport.h"
#include "engine/decode/ResponseDecoder.h"
#include "engine/link/Channel.h"
#include "engine/link/CustomCommand.h"
#include "engine/network/BatchRuns.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseEngine.h"
#include "engine/network/RunProgress.h"
#include "engine/network/SecondaryFind.h"
#include "engine/network/SecondarySearch.h"
#include "engine/shell/ShellContext.h"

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
    SecondaryFind secondaryFind{log, settings, channel, meterTable, decoder, responseEngine};
    SecondarySearch secondarySearch{log, settings, channel, meterTable, decoder, responseEngine, secondaryFind, progress};
    ConfigCommands configCommands{log,           settings,  channel,       meterTable,
                                  responseEngine, batchRuns, secondaryFind, customCommand};
    AutoAddressing autoAddressing{log, channel, meterTable, responseEngine, secondaryFind, configCommands};
};

} // namespace ravset
