#include "protocol/archive/History.h"

#include <QDateTime>
#include <QHash>
#include <QTimeZone>
#include <algorithm>

namespace ravset::archive {

QList<Quantity> QuantitiesOf(const QList<ArchivedReading> &readings)
{
    Quantity main;
    main.name = QStringLiteral("Main value");
    QList<Quantity> records;
    QHash<QString, qsizetype> seen; // number, DIF and VIF -> index in `records`
    // Newest first, so each entry keeps the newest name and unit.
    for (auto it = readings.crbegin(); it != readings.crend(); ++it) {
        if (main.unit.isEmpty() && !it->mainUnit.isEmpty())
            main.unit = it->mainUnit;
        for (const ArchivedRecord &r : it->records) {
            const QString key = QString::number(r.number) + QLatin1Char('|') + r.dif + QLatin1Char('|') + r.vif;
            if (seen.contains(key))
                continue;
            seen.insert(key, records.size());
            records.append(Quantity{false, r.number, r.dif, r.vif, r.quantity, r.unit, r.function, r.storage, r.tariff});
        }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const Quantity &a, const Quantity &b) { return a.number < b.number; });
    records.prepend(main);
    return records;
}

Series SeriesOf(const QList<ArchivedReading> &readings, const Quantity &quantity)
{
    Series series;
    series.unit = quantity.unit;
    for (qsizetype k = 0; k < readings.size(); ++k) {
        const ArchivedReading &reading = readings[k];
        if (quantity.main) {
            if (reading.mainNumeric && reading.mainUnit == quantity.unit)
                series.points.append({reading.timeMs, *reading.mainNumeric, k});
            continue;
        }
        for (const ArchivedRecord &r : reading.records)
            if (quantity.matches(r)) {
                if (r.numeric && r.unit == quantity.unit)
                    series.points.append({reading.timeMs, *r.numeric, k});
                break;
            }
    }
    return series;
}

Series ConsumptionPerDay(const Series &values)
{
    constexpr double MsPerDay = 86400000.0;
    Series series;
    series.unit = values.unit + QStringLiteral("/day");
    for (qsizetype k = 1; k < values.points.size(); ++k) {
        const SeriesPoint &before = values.points[k - 1];
        const SeriesPoint &after = values.points[k];
        const qint64 ms = after.timeMs - before.timeMs;
        if (ms <= 0)
            continue;
        series.points.append({after.timeMs, (after.value - before.value) * MsPerDay / double(ms), after.reading, ms});
    }
    return series;
}

QString ValueTextOf(const ArchivedReading &reading, const Quantity &quantity)
{
    if (quantity.main)
        return reading.mainValue;
    for (const ArchivedRecord &r : reading.records)
        if (quantity.matches(r))
            return r.value;
    return {};
}

QString LocalTimeText(qint64 timeMs)
{
    return QDateTime::fromMSecsSinceEpoch(timeMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<qint64> ParseTimeBound(QStringView text, bool upper)
{
    const QString t = text.trimmed().toString();
    const QDate day = QDate::fromString(t, Qt::ISODate);
    if (day.isValid() && t.size() == 10) {
        const QDateTime start = day.startOfDay();
        return upper ? day.addDays(1).startOfDay().toMSecsSinceEpoch() - 1 : start.toMSecsSinceEpoch();
    }
    QString iso = t;
    if (iso.size() > 10 && iso[10] == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    const QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
    if (!when.isValid() || iso.size() < 16)
        return std::nullopt;
    return when.toMSecsSinceEpoch();
}

} // namespace ravset::archive
