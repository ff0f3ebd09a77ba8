// Fuzzes the two table files: the meter table's CSV (bit 01h of the first byte clear) and the
// radio-meter table's (set); the separator is the second byte. Every import stays within its
// limits (lines, fields, field lengths), and an imported table written out and imported again
// gives the same rows.
#include "FuzzCheck.h"
#include "protocol/network/MeterCsv.h"
#include "protocol/tamrix/RadioTableCsv.h"

using namespace ravset;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 2)
        return 0;
    const bool radio = data[0] & 0x01;
    // A line end as the separator would make every field a line of its own.
    if (data[1] == 0x0D || data[1] == 0x0A)
        return 0;
    const QString separator = QString(QLatin1Char(char(data[1])));
    const QByteArray text = fuzz::Bytes(data + 2, size - 2);

    const metercsv::ImportResult imported =
        radio ? tamrix::ParseRadioTableText(text, separator) : metercsv::ParseTableText(text, separator);
    const int maxRows = radio ? tamrix::MaxRadioImportRows : metercsv::MaxImportedRows;
    const int maxFields = radio ? tamrix::RadioColumns : metercsv::MaxFieldsPerLine;
    Require(imported.rows.size() <= maxRows);
    for (const QStringList &row : imported.rows) {
        Require(row.size() <= maxFields);
        for (qsizetype f = 0; f < row.size(); ++f) {
            const bool telegram = radio && (f == tamrix::TelegramColumn || f == tamrix::RawTelegramColumn);
            const int longest = telegram ? tamrix::MaxTelegramField : metercsv::MaxFieldLength;
            Require(row[f].size() <= longest);
            Require(!row[f].contains(separator.at(0)) && !row[f].contains(u'\r') && !row[f].contains(u'\n'));
        }
    }
    if (imported.tooManyFields)
        return 0;
    const QByteArray written = radio ? tamrix::ExportRadioTableText(imported.rows, separator)
                                     : metercsv::ExportTableText(imported.rows, separator, QString());
    const metercsv::ImportResult again =
        radio ? tamrix::ParseRadioTableText(written, separator) : metercsv::ParseTableText(written, separator);
    Require(!again.tooManyFields);
    Require(again.rows == imported.rows);
    return 0;
}
