#pragma once
#include <QString>

#include "protocol/radio/RadioKeys.h"
#include "protocol/tamrix/TamrixCommands.h"

namespace ravset {

class MeterTable;
class RadioTable;

// The keys the program tries on a radio meter's telegram, in this order: the radio table's
// key cell of a row holding the meter's ID, the meter table's AES-128 key of a row holding
// it, and the key the Tamrix key entry holds, tried for every meter.
radio::RadioKeyring RadioMeterKeys(const QString &id, const RadioTable &radioTable, const MeterTable &meterTable,
                                   const tamrix::KeyOptions &keyEntry);

} // namespace ravset
