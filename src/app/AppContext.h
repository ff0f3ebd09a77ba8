#pragma once
#include "engine/accounts/UserRights.h"
#include "engine/bus/BusArbiter.h"
#include "engine/config/AutoAddressing.h"
#include "engine/config/ConfigCommands.h"
#include "engine/link/Channel.h"
#include "engine/link/CustomCommand.h"
#include "engine/decode/FullReport.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ReadAllRun.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/RunProgress.h"
#include "engine/network/ScanRun.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/network/SingleReadRun.h"
#include "engine/network/SecondaryFind.h"
#include "engine/network/SecondarySearch.h"
#include "engine/ravelin/RavelinOperations.h"
#include "engine/ravelin/RavelinTableRuns.h"
#include "engine/shell/ShellContext.h"
#include "engine/tamrix/AcquisitionRun.h"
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
    // Every run registers with the arbiter as it is built, so it comes first.
    BusArbiter arbiter;
    Channel channel{log, settings};
    CustomCommand customCommand{channel};
    MeterTable meterTable;
    FullReport fullReport;
    ResponseDecoder decoder{log, settings, meterTable, fullReport};
    RunProgress progress;
    MeterRequests meterRequests{log, settings, channel, meterTable, decoder, progress};
    ScanRun scan{arbiter, meterRequests};
    ReadAllRun readAll{arbiter, meterRequests};
    SelectedRowsRun selectedRows{arbiter, meterRequests};
    SingleReadRun singleRead{arbiter, meterRequests, selectedRows};
    RavelinOperations ravelin{arbiter, log, settings, channel, meterTable, meterRequests, singleRead};
    RavelinTableRuns ravelinTable{arbiter, log, settings, channel, meterTable, meterRequests, ravelin};
    RadioTable radioTable;
    TamrixReceiver tamrix{channel, customCommand, radioTable};
    AcquisitionRun acquisition{arbiter, channel, radioTable};
    ProgrammingRun programmingRun{arbiter, channel, radioTable, tamrix, progress};
    SecondaryFind secondaryFind{arbiter, log, settings, channel, meterTable, decoder, meterRequests, singleRead};
    SecondarySearch secondarySearch{arbiter, log,           settings,   channel,       meterTable, decoder,
                                    meterRequests, singleRead, secondaryFind, progress};
    ConfigCommands configCommands{log,        settings,     channel,       meterTable,   meterRequests,
                                  singleRead, selectedRows, secondaryFind, customCommand};
    AutoAddressing autoAddressing{arbiter, log, channel, meterTable, singleRead, secondaryFind, configCommands};
    // The logged-in user's rights (everything until a login sets them); what they deny joins
    // the arbiter's locks.
    UserRights rights{arbiter};
};

} // namespace ravset
