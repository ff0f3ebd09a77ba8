#pragma once
// The radio-meter table's CSV file ("orvo_data.csv"): one line per data row, every cell
// followed by the export separator, no header line.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include "protocol/network/MeterCsv.h"

namespace ravset::tamrix {

inline constexpr int RadioColumns = 10;
inline constexpr int TelegramColumn = 8;
inline constexpr int MaxRadioImportRows = 126;
// A whole telegram's hex dump (258 bytes at three characters) fits its field.
inline constexpr int MaxTelegramField = 3 * 258;
// Larger files are no radio table: refused before they are read.
inline constexpr qint64 MaxRadioFileBytes = 1 << 20;

QByteArray ExportRadioTableText(const QVector<QStringList> &dataRows, const QString &exportSeparator);
// Up to 10 fields a line go to columns 0 to 9 (the eleventh separator refuses the line and
// stops the import); fields are cut to 64 characters, the telegram to MaxTelegramField.
metercsv::ImportResult ParseRadioTableText(const QByteArray &fileText, const QString &exportSeparator);

} // namespace ravset::tamrix
