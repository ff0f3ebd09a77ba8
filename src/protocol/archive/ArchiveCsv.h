#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "protocol/archive/ArchiveReading.h"

namespace ravset::archive {

// One line of a CSV file for a spreadsheet: the fields joined by `separator`, a field that
// holds the separator, a quote or a line break put in quotes (its quotes doubled), CR LF at
// the end.
QString CsvLine(const QStringList &fields, QChar separator);

// The office's export: a title line, then one line per data record of every read-out, the
// meter's ID and the read-out's time on each (a read-out without records gives one line with
// its main value). Values take `decimalSeparator` as their decimal mark. UTF-8.
QByteArray ExportReadingsCsv(const QList<ArchivedReading> &readings, QChar separator, const QString &decimalSeparator);

// The titles of that export.
QStringList ExportTitles();

} // namespace ravset::archive
