#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace ravset::metercsv {

inline constexpr int ValueColumn = 4;
inline constexpr int MaxFieldsPerLine = 19;  // the 20th separator of a line is refused
inline constexpr int MaxFieldLength = 64;    // longer fields are cut
inline constexpr int MaxImportedRows = 126;  // 128 table rows less the title and growth rows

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
