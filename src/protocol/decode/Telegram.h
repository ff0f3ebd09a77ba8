#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>
#include "protocol/decode/Conversions.h"
#include "protocol/decode/DataRecords.h"
#include "protocol/decode/DecodeOptions.h"

namespace ravset {

// The fixed header of a variable-data answer, as the texts that reach the table, log and report.
struct ResponseHeader {
    QString address;      // A field, decimal ("0".."255")
    QString id;           // bytes 10, 9, 8, 7 as two upper-case hex digits each
    QString manufacturer; // UnpackManufacturer(byte 11, byte 12)
    QString medium;       // MediumText(byte 14)
    MediumUnitTexts units;// MediumUnits(medium)
    QString version;      // byte 13, decimal
    QString accessNumber; // byte 15, decimal
    QString status;       // byte 16, two upper-case hex digits
    QString model;        // DecodeModel(byte 13), or "MB1/MB2" (BMT meter whose m3 main value was found)
    QString pulseWidth;   // DecodePulseWidth(byte 16) for the maker's own devices ("QVX", known model), else empty
};

// Bytes a long frame needs for the fixed header plus checksum and stop byte.
inline constexpr qsizetype MinimumResponseLength = 21;

// Reads the header of a frame of at least MinimumResponseLength bytes (model without the BMT
// rule); a shorter frame gives empty texts.
ResponseHeader ReadResponseHeader(const QByteArray &frame);

// Everything one received response decodes to. DecodeResponse logs `logLines`, and when
// `usable` is true replaces its record list, sets MoreRecordsFollow and either places the
// reading (normal mode) or appends the report (full-read mode).
struct DecodedTelegram {
    // The frame passed the checks and carries a whole fixed header. When false, nothing but
    // the log lines is filled, and the caller changes nothing else.
    bool usable = false;
    // In order: "Respond: " + HexDump(frame) (unless DecodeOptions::echoResponse is off);
    // then the check messages ("Wrong CRC", "Wrong STOP byte", "Wrong length in the header")
    // or ShortHeaderMessage(); then what the walk and the ZPA reading log.
    QStringList logLines;

    ResponseHeader header;

    // Main value and unit: the first record whose unit is one of the medium's units, or in
    // normal mode for a ZPA meter the sum of its two registers. Empty when nothing matches.
    // Filled in both modes; DecodeResponse uses it in normal mode only.
    QString mainValue;
    QString mainUnit;

    // The walk: record list, report-table rows, report lines of the records, MoreRecordsFollow.
    // In normal mode a ZPA meter's records are not walked (all empty).
    RecordWalk walk;

    // Full-read mode only: the two header lines of the report text and the header row of the
    // report table, which come before the walk's lines and rows. The "Decoded at" line is
    // added by the caller (DecodedAtText).
    QStringList reportHeaderLines;
    QStringList reportHeaderRow;
};

// The log text of a frame that passes the checks but is too short for the fixed header.
QString ShortHeaderMessage();

// The whole decode of one received response.
DecodedTelegram DecodeTelegram(const QByteArray &frame, const DecodeOptions &options);

// "Decoded at " + time (long format) + ", " + date (short format) in the given locale.
QString DecodedAtText(const QDateTime &when, const QLocale &locale = QLocale::system());

} // namespace ravset
