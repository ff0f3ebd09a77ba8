#pragma once
#include "engine/accounts/UserRights.h"
#include "engine/bus/BusArbiter.h"
#include "engine/config/AutoAddressing.h"
#include "engine/config/ConfigCommands.h"
#include "engine/decode/FullReport.h"
#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ReadAllRun.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/RunProgress.h"
#include "engine/network/ScanRun.h"
#include "engine/network/SecondaryFind.h"
#include "engine/network/SecondarySearch.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/network/SingleReadRun.h"

namespace ravset {

class ActivityLog;
class LiveSettings;

// The wired bus's engine objects, built in the order they depend on each other: the arbiter
// first (every run registers with it as it is built), the user's rights (everything until a
// login sets them; the commands that change meters ask them), the channel, the meter table and its
// decoder, the runs, the secondary search and the configuration. The desktop program, the
// command-line tool and the engine tests all build the bus from this one list.
struct BusEngines {
    BusEngines(ActivityLog &log, LiveSettings &settings);
    BusEngines(const BusEngines &) = delete;
    BusEngines &operator=(const BusEngines &) = delete;

    BusArbiter arbiter;
    UserRights rights;
    Channel channel;
    CustomCommand customCommand;
    MeterTable meterTable;
    FullReport fullReport;
    ResponseDecoder decoder;
    RunProgress progress;
    MeterRequests meterRequests;
    ScanRun scan;
    ReadAllRun readAll;
    SelectedRowsRun selectedRows;
    SingleReadRun singleRead;
    SecondaryFind secondaryFind;
    SecondarySearch secondarySearch;
    ConfigCommands configCommands;
    AutoAddressing autoAddressing;
};

} // namespace ravset
