#pragma once
// The radio-meter table's CSV file ("orvo_data.csv"): one line per data row, every cell
// followed by the export separator, no header line.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include "protocol/network/MeterCsv.h"

namespace ravset::tamrix {

// Ten columns of the receiver's, then the decoder's seven (key, value, unit, encryption,
// RSSI, last heard, heard) and the whole telegram from L. Files of ten columns a line, as
// written before the decoder's columns came, read as they are.
inline constexpr int RadioColumns = 18;
inline constexpr int ReceiverColumns = 10;
inline constexpr int TelegramColumn = 8;
inline constexpr int RawTelegramColumn = 17;
inline constexpr int MaxRadioImportRows = 126;
// A whole telegram's hex dump (its CRCs and the receiver's bytes included, three
// characters a byte) fits its field.
inline constexpr int MaxTelegramField = 3 * 297;
// Larger files are no radio table: refused before they are read.
inline constexpr qint64 MaxRadioFileBytes = 1 << 20;

QByteArray ExportRadioTableText(const QVector<QStringList> &dataRows, const QString &exportSeparator);
// Up to 18 fields a line go to columns 0 to 17 (the nineteenth separator refuses the line
// and stops the import); fields are cut to 64 characters, the telegrams to MaxTelegramField.
metercsv::ImportResult ParseRadioTableText(const QByteArray &fileText, const QString &exportSeparator);

} // namespace ravset::tamrix
