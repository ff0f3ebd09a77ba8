#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ravset::metercsv {

inline constexpr int ValueColumn = 4;
inline constexpr int MaxFieldsPerLine = 19;  // the 20th separator of a line is refused
inline constexpr int MaxFieldLength = 64;    // longer fields are cut
// The meter table's 1024 rows (every primary address of a bus and what the secondary
// search finds besides) less the title and growth rows.
inline constexpr int MaxImportedRows = 1022;
inline constexpr qint64 MaxTableFileBytes = 2 << 20; // above 1022 lines of 19 fields of 64 characters

// The value column's text as written to the file: the decimal mark of a number (optional
// sign, digits, one "." or "," between digits, an optional exponent as large values are
// written) becomes the first character of
// `decimalSeparator`; the sign and the digits stay. A text that is not such a number is
// written as it stands, and so is every value when the setting is empty.
QString ExportValueText(const QString &value, const QString &decimalSeparator);

// The whole file: one line per data row, each cell followed by the separator (the last
// one too), value column through ExportValueText, CR LF after every line, one byte per
// character.
QByteArray ExportTableText(const QVector<QStringList> &dataRows, const QString &exportSeparator,
                           const QString &decimalSeparator);

struct ImportResult {
    QVector<QStringList> rows; // fields of each imported line, at most MaxFieldsPerLine each
    bool tooManyFields = false; // a line reached its 20th separator; the import stopped there
};

// Splits the file text into rows. Lines end at CR, LF or both; text after a line's last
// separator is dropped; an empty separator stores no field. At most MaxImportedRows lines
// are read.
ImportResult ParseTableText(const QByteArray &fileText, const QString &exportSeparator);

// Why a file is no meter table: the first line (from 1) the import would read that is no row
// of the table, and the reason; line 0 with an empty reason when every line is one. A line is
// a row when it is empty, or when it holds at least one field ended by the separator and at
// most MaxFieldsPerLine, no control character, an ID field that is empty or 8 characters of
// 0-9 and A-F, and an address field that is empty or a primary address 0..255 in decimal. A
// file without a line is refused too (line 0, with its reason).
struct TableFileFault {
    int line = 0;
    QString reason;
    bool refused() const { return !reason.isEmpty(); }
};
TableFileFault CheckTableText(const QByteArray &fileText, const QString &exportSeparator);

// The checks of the ID and address fields alone: an empty text, or the reason it is neither
// (the same as CheckTableText's). The table's address column takes an edit by this rule.
QString IdFieldFault(const QString &text);
QString AddressFieldFault(const QString &text);

// The same splitting with a table's own limits: at most `maxFields` fields a line (the
// next separator refuses the line), at most `maxRows` lines, and each field cut to
// `fieldLength(index)` characters.
struct SeparatedLimits {
    int maxFields = MaxFieldsPerLine;
    int maxRows = MaxImportedRows;
    int (*fieldLength)(int index) = nullptr; // null: MaxFieldLength for every field
};
ImportResult ParseSeparatedText(const QByteArray &fileText, const QString &exportSeparator,
                                const SeparatedLimits &limits);

} // namespace ravset::metercsv
