#include "engine/config/BusEngines.h"

#include "engine/shell/ActivityLog.h"

namespace ravset {

BusEngines::BusEngines(ActivityLog &log, LiveSettings &settings)
    : rights(arbiter)
    , channel(log, settings)
    , customCommand(arbiter, channel)
    , decoder(log, settings, meterTable, fullReport)
    , meterRequests(log, settings, channel, meterTable, decoder, progress)
    , scan(arbiter, meterRequests)
    , readAll(arbiter, meterRequests)
    , selectedRows(arbiter, meterRequests)
    , singleRead(arbiter, meterRequests, selectedRows)
    , secondaryFind(arbiter, log, settings, channel, meterTable, decoder, meterRequests, singleRead)
    , secondarySearch(arbiter, log, settings, channel, meterTable, decoder, meterRequests, singleRead, secondaryFind,
                      progress)
    , configCommands(log, settings, channel, meterTable, meterRequests, singleRead, selectedRows, secondaryFind,
                     customCommand, rights)
    , autoAddressing(arbiter, log, channel, meterTable, singleRead, secondaryFind, configCommands, rights)
{
    // A start the rules refuse says so in the log, whichever run it was.
    QObject::connect(&arbiter, &BusArbiter::refused, &log, [&log](const QString &line) { log.LogAdd(line); });
}

} // namespace ravset
