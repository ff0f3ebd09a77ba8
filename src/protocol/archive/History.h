#pragma once
#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

#include "protocol/archive/ArchiveReading.h"

namespace ravset::archive {

// What a chart or a column follows in a meter's read-outs: its main value (the meter
// table's Value), or one data record, known by its number and its DIF and VIF bytes so that
// records of different telegrams with the same number are never mixed.
struct Quantity {
    bool main = true;
    int number = 0;
    QString dif;
    QString vif;
    QString name;  // the decoder's quantity text (often empty), "Main value" for the main value
    QString unit;  // the unit of the newest read-out that has it
    // What the DIF chain says, for telling records of one unit apart.
    QString function;
    std::optional<qint64> storage;
    std::optional<int> tariff;

    bool matches(const ArchivedRecord &record) const
    {
        return !main && record.number == number && record.dif == dif && record.vif == vif;
    }
    friend bool operator==(const Quantity &, const Quantity &) = default;
};

// The main value first, then every record the read-outs hold, by number (one entry for each
// number, DIF and VIF), named and with the unit of the newest read-out that has it.
QList<Quantity> QuantitiesOf(const QList<ArchivedReading> &readings);

// One point of a series: a time and a number, and the read-out it comes from.
struct SeriesPoint {
    qint64 timeMs = 0;
    double value = 0;
    qsizetype reading = 0; // index into the read-outs
    qint64 sinceMs = 0;    // a consumption: the time since the read-out before
    friend bool operator==(const SeriesPoint &, const SeriesPoint &) = default;
};

struct Series {
    QString unit;
    QList<SeriesPoint> points; // in time order
};

// The quantity's numbers over the read-outs (in time order): read-outs without the
// quantity, with a text that is no number, or with another unit than `quantity.unit` give
// no point.
Series SeriesOf(const QList<ArchivedReading> &readings, const Quantity &quantity);

// The consumption per day: for each point after the first, the difference to the point
// before divided by the days between them, at the later point's time; two points at the same
// time give none. The unit gets "/day".
Series ConsumptionPerDay(const Series &values);

// The value text of a quantity in one read-out (empty when it does not have it).
QString ValueTextOf(const ArchivedReading &reading, const Quantity &quantity);

// "2026-03-01 14:05:09" in the local time zone.
QString LocalTimeText(qint64 timeMs);

// A time bound for a query from the text a person types: "2026-03-01" (the start of that
// local day, or with `upper` its last millisecond), "2026-03-01 14:05", "2026-03-01T14:05:09"
// (local time) or with "Z" or an offset. Nothing for any other text.
std::optional<qint64> ParseTimeBound(QStringView text, bool upper);

} // namespace ravset::archive
