#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "protocol/archive/ArchiveReading.h"

namespace ravset::archive {

// One line of a CSV file for a spreadsheet: the fields joined by `separator`, a field that
// holds the separator, a quote or a line break put in quotes (its quotes doubled), CR LF at
// the end.
QString CsvLine(const QStringList &fields, QChar separator);

// The separator of the archive's CSV files: the export separator setting's first character,
// ';' when the setting is empty.
QChar CsvSeparator(const QString &exportSeparator);

// The office's export: a title line, then one line per data record of every read-out, the
// meter's ID and the read-out's time on each (a read-out without records gives one line with
// its main value). Values take `decimalSeparator` as their decimal mark. UTF-8.
QByteArray ExportReadingsCsv(const QList<ArchivedReading> &readings, QChar separator, const QString &decimalSeparator);

// The titles of that export.
QStringList ExportTitles();

// A field that may be missing (an address, a storage number): empty when there is none.
template <typename T>
QString OptionalText(const std::optional<T> &value)
{
    return value ? QString::number(*value) : QString();
}

} // namespace ravset::archive
