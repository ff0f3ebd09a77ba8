#pragma once
#include <QByteArray>
#include <QChar>
#include <QList>
#include <QString>
#include <optional>

#include "protocol/archive/ArchiveReading.h"

namespace ravset::cli {

// A meter's read-outs from the archive as `history` prints them, oldest first. Without
// `record` each read-out's main value; with it the data record of that number, and only the
// read-outs that hold one.
struct HistoryView {
    QList<archive::ArchivedReading> readings;
    std::optional<int> record;

    // The read-outs shown with the record of each (null without `record`).
    QList<std::pair<const archive::ArchivedReading *, const archive::ArchivedRecord *>> rows() const;
};

// Aligned columns for a person.
QByteArray FormatHistoryText(const HistoryView &view);
// A title line, then a line per read-out with the meter's ID on each; numbers with
// `decimalSeparator`.
QByteArray FormatHistoryCsv(const HistoryView &view, QChar separator, const QString &decimalSeparator);
// One object per read-out, its time in UTC (ISO 8601), with its records (only record N with
// `record`).
QByteArray FormatHistoryJson(const HistoryView &view);

} // namespace ravset::cli
