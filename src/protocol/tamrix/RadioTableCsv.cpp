#include "protocol/tamrix/RadioTableCsv.h"

namespace ravset::tamrix {

QByteArray ExportRadioTableText(const QVector<QStringList> &dataRows, const QString &exportSeparator)
{
    // No decimal separator: every cell is written as it stands.
    return metercsv::ExportTableText(dataRows, exportSeparator, QString());
}

metercsv::ImportResult ParseRadioTableText(const QByteArray &fileText, const QString &exportSeparator)
{
    metercsv::SeparatedLimits limits;
    limits.maxFields = RadioColumns;
    limits.maxRows = MaxRadioImportRows;
    limits.fieldLength = [](int index) {
        return index == TelegramColumn || index == RawTelegramColumn ? MaxTelegramField : metercsv::MaxFieldLength;
    };
    return metercsv::ParseSeparatedText(fileText, exportSeparator, limits);
}

} // namespace ravset::tamrix
