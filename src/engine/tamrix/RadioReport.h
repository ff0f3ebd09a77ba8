#pragma once
#include "protocol/radio/RadioDecoder.h"

namespace ravset {

class FullReport;

// A decoded radio telegram into the detailed report, as a full read writes a wired meter's:
// the header lines, the reason when the records are not all there, the report lines of the
// records (decoded with DecodeOptions::fullRead), the time; the same rows in its table.
void WriteRadioReport(FullReport &report, const radio::RadioTelegram &telegram);

} // namespace ravset
