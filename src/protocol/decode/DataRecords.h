#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>
#include "protocol/decode/DecodeOptions.h"

namespace ravset {

// The function field of a DIF (bits 4 and 5).
enum class DataFunction { Instantaneous, Maximum, Minimum, DuringError };

// What a record's DIF and DIFEs say of its value (EN 13757-3): the function, and the
// storage number (DIF bit 6 its lowest bit, then four bits from each DIFE), the tariff (two
// bits from each DIFE) and the subunit (one bit from each DIFE). The function text shows
// only the first DIFE's nibbles; these are the numbers the whole chain gives.
struct DataInformation {
    DataFunction function = DataFunction::Instantaneous;
    // False when the chain holds more DIFEs than the ten EN 13757-3 allows: the numbers
    // below are then unknown (zero), since they would no longer fit.
    bool numbersKnown = true;
    qint64 storage = 0;
    int tariff = 0;
    int subunit = 0;
    friend bool operator==(const DataInformation &, const DataInformation &) = default;
};

// The DIF at `bytes[0]` and the DIFEs after it, `count` bytes in all.
DataInformation ReadDataInformation(const std::uint8_t *bytes, qsizetype count);

// One line of the record list GridFullTelegram: seven text fields, and what the DIF chain
// says as numbers.
struct DecodedRecord {
    QString number;    // 0: record number, decimal, counting from 1 per response
    QString value;     // 1: value text
    QString unit;      // 2: unit text
    QString quantity;  // 3: quantity text
    QString difBytes;  // 4: DIF and DIFE bytes, "XX " each
    QString vif;       // 5: VIF byte, "XX"
    QString vifeBytes; // 6: bytes between the VIF and the data field, "XX " each
    // Set for every record read from a DIF; the manufacturer block and the values the maker
    // rules find inside it have none.
    std::optional<DataInformation> information;

    // The seven fields in the order above.
    QStringList fields() const { return {number, value, unit, quantity, difBytes, vif, vifeBytes}; }
    friend bool operator==(const DecodedRecord &, const DecodedRecord &) = default;
};

// Everything a walk over the data records produces.
struct RecordWalk {
    QList<DecodedRecord> records;    // the record list, in telegram order
    QList<QStringList> reportRows;   // report-table rows (every mode, unless DecodeOptions::reportRows
                                     // is off): function, value, unit, quantity
    QStringList reportLines;         // report text lines (full-read mode only)
    QStringList logLines;            // activity-log lines, in order ("Exception Apator - ...")
    bool moreRecordsFollow = false;  // the manufacturer block opened with DIF 1Fh
};

// Index of the first data record in a long frame (after the 12-byte fixed header).
inline constexpr qsizetype FirstRecordIndex = 19;

// Walks the data records from `start` up to the checksum byte. Every truncation ends the walk
// safely; no byte beyond the frame is read.
RecordWalk DecodeRecords(const QByteArray &frame, const DecodeOptions &options,
                         qsizetype start = FirstRecordIndex);

// Data-field byte count of a DIF coding (low nibble); the two codings without a fixed length:
inline constexpr int VariableFieldLength = -2;  // Dh: from the LVAR byte
inline constexpr int SpecialFunctionField = -1; // Fh: handled by the walk
int DataFieldLength(std::uint8_t dif);

// Function text of a DIF (its high nibble); `extension` is bit 7 of the DIF.
struct FunctionInfo {
    QString text;
    bool extension = false;
};
FunctionInfo FunctionText(std::uint8_t dif);

// "Storage is: " + storage (when below 10) + ", Tariff is: " + tariff + " ".
QString DifeText(std::uint8_t dife);

// Texts of one data field: the DIF is at difIndex, the data at dataIndex. `length` is the
// number of bytes the field takes in the frame (for LVAR data including the LVAR byte).
struct DataFieldText {
    QString function;
    QString value;
    int length = 0;
};
DataFieldText DecodeDataField(const QByteArray &frame, qsizetype difIndex, qsizetype dataIndex,
                              std::uint8_t vif, double scale, QStringView decimalSeparator);

// Value text of a data field that runs past the end of the frame.
QString IncompleteDataText();

// Date (VIF 6Ch/ECh, two bytes) or date and time (6Dh/EDh, four bytes, type F): "15.12.20",
// "8:05, 15.12.20". Six bytes of 6Dh/EDh (a 48-bit field) are type I, with the seconds:
// "8:00:00, 22.7.16". Too few bytes give IncompleteDataText().
QString DecodeDateTime(std::uint8_t vif, QByteArrayView data);

// IEEE 754 single (b3 most significant) times `scale`, nine significant digits and five
// decimals: 00 00 80 3F -> "1.00000". Exponent 255 gives "NaN or Infinite".
QString DecodeReal32(QByteArrayView data, double scale, QStringView decimalSeparator);

} // namespace ravset
