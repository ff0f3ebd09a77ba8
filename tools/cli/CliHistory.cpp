#include "CliHistory.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliOutput.h"
#include "protocol/archive/ArchiveCsv.h"
#include "protocol/archive/History.h"
#include "protocol/decode/Conversions.h"
#include "protocol/network/MeterCsv.h"

namespace ravset::cli {

using namespace archive;

namespace {

template <typename T>
QJsonValue OptionalJson(const std::optional<T> &value)
{
    return value ? QJsonValue(qint64(*value)) : QJsonValue(QJsonValue::Null);
}

QStringList Titles(bool record)
{
    if (!record)
        return {QStringLiteral("Time"),   QStringLiteral("Channel"), QStringLiteral("Address"), QStringLiteral("Access"),
                QStringLiteral("Status"), QStringLiteral("Value"),   QStringLiteral("Unit")};
    return {QStringLiteral("Time"),    QStringLiteral("Record"),  QStringLiteral("Function"),
            QStringLiteral("Storage"), QStringLiteral("Tariff"),  QStringLiteral("Subunit"),
            QStringLiteral("Value"),   QStringLiteral("Unit"),    QStringLiteral("Quantity")};
}

// One row as text; `value` turns the value text into the output's form.
QStringList Row(const ArchivedReading &r, const ArchivedRecord *record, const std::function<QString(const QString &)> &value)
{
    if (!record)
        return {LocalTimeText(r.timeMs), r.channel,       OptionalText(r.address), QString::number(r.accessNumber),
                HexByte(std::uint8_t(r.status)),    value(r.mainValue), r.mainUnit};
    return {LocalTimeText(r.timeMs),     QString::number(record->number), record->function,
            OptionalText(record->storage), OptionalText(record->tariff),  OptionalText(record->subunit),
            value(record->value),        record->unit,                    record->quantity};
}

QJsonObject RecordJson(const ArchivedRecord &c)
{
    return {{QStringLiteral("number"), c.number},
            {QStringLiteral("function"), c.function.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(c.function)},
            {QStringLiteral("storage"), OptionalJson(c.storage)},
            {QStringLiteral("tariff"), OptionalJson(c.tariff)},
            {QStringLiteral("subunit"), OptionalJson(c.subunit)},
            {QStringLiteral("value"), c.value},
            {QStringLiteral("unit"), c.unit},
            {QStringLiteral("quantity"), c.quantity},
            {QStringLiteral("dif"), c.dif},
            {QStringLiteral("vif"), c.vif}};
}

} // namespace

QList<std::pair<const ArchivedReading *, const ArchivedRecord *>> HistoryView::rows() const
{
    QList<std::pair<const ArchivedReading *, const ArchivedRecord *>> shown;
    for (const ArchivedReading &r : readings) {
        if (!record) {
            shown.append({&r, nullptr});
            continue;
        }
        const auto found = std::find_if(r.records.begin(), r.records.end(),
                                        [this](const ArchivedRecord &c) { return c.number == *record; });
        if (found != r.records.end())
            shown.append({&r, &*found});
    }
    return shown;
}

QByteArray FormatHistoryText(const HistoryView &view)
{
    QList<QStringList> rows{Titles(view.record.has_value())};
    const auto asIs = [](const QString &v) { return v; };
    for (const auto &[reading, record] : view.rows())
        rows.append(Row(*reading, record, asIs));
    QByteArray out;
    AppendAligned(out, rows);
    return out;
}

QByteArray FormatHistoryCsv(const HistoryView &view, QChar separator, const QString &decimalSeparator)
{
    QString text = CsvLine(QStringList{QStringLiteral("ID")} + Titles(view.record.has_value()), separator);
    const auto number = [&](const QString &v) { return metercsv::ExportValueText(v, decimalSeparator); };
    for (const auto &[reading, record] : view.rows())
        text += CsvLine(QStringList{reading->meterId} + Row(*reading, record, number), separator);
    return text.toUtf8();
}

QByteArray FormatHistoryJson(const HistoryView &view)
{
    QJsonArray out;
    for (const auto &[reading, record] : view.rows()) {
        const ArchivedReading &r = *reading;
        QJsonArray records;
        if (record)
            records.append(RecordJson(*record));
        else
            for (const ArchivedRecord &c : r.records)
                records.append(RecordJson(c));
        out.append(QJsonObject{
            {QStringLiteral("id"), r.meterId},
            {QStringLiteral("time"), QDateTime::fromMSecsSinceEpoch(r.timeMs, Qt::UTC).toString(Qt::ISODateWithMs)},
            {QStringLiteral("source"), SourceName(r.source)},
            {QStringLiteral("channel"), r.channel},
            {QStringLiteral("manufacturer"), r.manufacturer},
            {QStringLiteral("version"), r.version},
            {QStringLiteral("medium"), r.medium},
            {QStringLiteral("address"), OptionalJson(r.address)},
            {QStringLiteral("accessNumber"), r.accessNumber},
            {QStringLiteral("status"), HexByte(std::uint8_t(r.status))},
            // Texts, so a value keeps its sign and decimals as the decoder wrote them.
            {QStringLiteral("value"), r.mainValue},
            {QStringLiteral("unit"), r.mainUnit},
            {QStringLiteral("records"), records}});
    }
    return QJsonDocument(out).toJson(QJsonDocument::Indented);
}

} // namespace ravset::cli
