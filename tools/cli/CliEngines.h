#pragma once
#include "engine/bus/BusArbiter.h"
#include "engine/config/ConfigCommands.h"
#include "engine/decode/FullReport.h"
#include "engine/link/Channel.h"
#include "engine/link/CustomCommand.h"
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
#include "engine/shell/ShellContext.h"

namespace ravset::cli {

// The program's wired-bus engine objects without any window: the same objects, built in the
// same order as the desktop program's assembly builds them, for the command-line tool.
class CliEngines : public ShellContext {
    Q_OBJECT
public:
    using ShellContext::ShellContext;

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
    SecondaryFind secondaryFind{arbiter, log, settings, channel, meterTable, decoder, meterRequests, singleRead};
    SecondarySearch secondarySearch{arbiter,       log,        settings,      channel,  meterTable, decoder,
                                    meterRequests, singleRead, secondaryFind, progress};
    ConfigCommands configCommands{log,        settings,     channel,       meterTable,   meterRequests,
                                  singleRead, selectedRows, secondaryFind, customCommand};
};

} // namespace ravset::cli
