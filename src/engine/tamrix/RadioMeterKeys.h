#pragma once
#include <QString>
#include <QStringList>

#include "protocol/radio/RadioKeys.h"
#include "protocol/tamrix/TamrixCommands.h"

namespace ravset {

class MeterTable;
class RadioTable;

// The keys the program tries on a radio meter's telegram, in this order: the radio table's
// key cell of a row holding one of the meter's IDs (the sender's, and the long header's
// when there is one: column 0 or "Auxiliary ID "), the meter table's AES-128 key of a row
// holding one of them, and the key the Tamrix key entry holds, tried for every meter. A key
// found for one of the IDs is the meter's under each of them, whichever the decoder asks for.
radio::RadioKeyring RadioMeterKeys(const QStringList &ids, const RadioTable &radioTable, const MeterTable &meterTable,
                                   const tamrix::KeyOptions &keyEntry);

} // namespace ravset
