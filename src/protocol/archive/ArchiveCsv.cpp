#include "protocol/archive/ArchiveCsv.h"

#include "protocol/archive/History.h"
#include "protocol/decode/Conversions.h"
#include "protocol/network/MeterCsv.h"

namespace ravset::archive {

QString CsvLine(const QStringList &fields, QChar separator)
{
    QString line;
    for (qsizetype k = 0; k < fields.size(); ++k) {
        if (k > 0)
            line += separator;
        const QString &field = fields[k];
        const bool quoted = field.contains(separator) || field.contains(QLatin1Char('"'))
                            || field.contains(QLatin1Char('\n')) || field.contains(QLatin1Char('\r'));
        if (!quoted) {
            line += field;
            continue;
        }
        QString inner = field;
        inner.replace(QLatin1String("\""), QLatin1String("\"\""));
        line += QLatin1Char('"') + inner + QLatin1Char('"');
    }
    return line + QStringLiteral("\r\n");
}

QStringList ExportTitles()
{
    return {QStringLiteral("ID"),       QStringLiteral("Manufacturer"), QStringLiteral("Medium"),
            QStringLiteral("Version"),  QStringLiteral("Address"),      QStringLiteral("Time"),
            QStringLiteral("Channel"),  QStringLiteral("Access"),       QStringLiteral("Status"),
            QStringLiteral("Record"),   QStringLiteral("Function"),     QStringLiteral("Storage"),
            QStringLiteral("Tariff"),   QStringLiteral("Subunit"),      QStringLiteral("Value"),
            QStringLiteral("Unit"),     QStringLiteral("Quantity")};
}

QChar CsvSeparator(const QString &exportSeparator)
{
    return exportSeparator.isEmpty() ? QLatin1Char(';') : exportSeparator.at(0);
}

QByteArray ExportReadingsCsv(const QList<ArchivedReading> &readings, QChar separator, const QString &decimalSeparator)
{
    QString text = CsvLine(ExportTitles(), separator);
    const auto value = [&](const QString &v) { return metercsv::ExportValueText(v, decimalSeparator); };
    for (const ArchivedReading &r : readings) {
        const QStringList head{r.meterId,
                               r.manufacturer,
                               r.medium,
                               QString::number(r.version),
                               OptionalText(r.address),
                               LocalTimeText(r.timeMs),
                               r.channel,
                               QString::number(r.accessNumber),
                               HexByte(std::uint8_t(r.status))};
        if (r.records.isEmpty()) {
            text += CsvLine(head + QStringList{QString(), QString(), QString(), QString(), QString(),
                                               value(r.mainValue), r.mainUnit, QStringLiteral("Main value")},
                            separator);
            continue;
        }
        for (const ArchivedRecord &rec : r.records)
            text += CsvLine(head + QStringList{QString::number(rec.number), rec.function, OptionalText(rec.storage),
                                               OptionalText(rec.tariff), OptionalText(rec.subunit), value(rec.value),
                                               rec.unit, rec.quantity},
                            separator);
    }
    return text.toUtf8();
}

} // namespace ravset::archive
