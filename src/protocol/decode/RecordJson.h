#pragma once
// A decoded record as a JSON object, the same in every tool that prints JSON.
#include <QJsonObject>

#include "protocol/decode/DataRecords.h"

namespace ravset {

// "instantaneous", "maximum", "minimum", "error".
QString FunctionName(DataFunction function);

// The record's number, its texts as the decoder wrote them (value, unit, quantity), the
// numbers of its DIF chain (function, storage, tariff, subunit; null for the manufacturer
// block and the values read inside it) and its bytes (dif, vif, vife).
QJsonObject RecordJson(const DecodedRecord &record);

} // namespace ravset
