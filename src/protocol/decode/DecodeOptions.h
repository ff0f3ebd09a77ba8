#pragma once
#include <QString>

namespace ravset {

// The inputs that change how a response is decoded. The decoder holds no state of its own:
// the caller passes the live setting and the run's mode with every call.
struct DecodeOptions {
    // Full-read mode: the response goes to the detailed report (report lines are produced).
    bool fullRead = false;
    // "Decode Apator wMbus from Orvo": take the volume out of an Apator manufacturer block.
    bool decodeApator = false;
    // Decimal separator for every number the decoder writes; the user's locale by default.
    QString decimalSeparator = SystemDecimalSeparator();
    // Parts of the result a caller may have no use for (ravset-decode prints neither); left
    // out, their texts are not built. The "Respond: " line that starts the log lines:
    bool echoResponse = true;
    // The report-table rows of the records (RecordWalk::reportRows):
    bool reportRows = true;

    static QString SystemDecimalSeparator();
};

} // namespace ravset
