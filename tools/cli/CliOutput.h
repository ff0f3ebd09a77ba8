#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "protocol/decode/DataRecords.h"
#include "protocol/decode/Telegram.h"

namespace ravset {
class MeterTable;
struct DialogSettings;
}

namespace ravset::cli {

// One meter as the command found it: the header of its first telegram, its main value and
// the records of every telegram it sent (with each record's function text).
struct MeterResult {
    ResponseHeader header;
    QString mainValue;
    QString mainUnit;
    QList<DecodedRecord> records;
    QStringList functions; // one per record; empty when the decoder gave none
    int telegramCount = 0; // telegrams the meter sent
    QList<int> telegrams;  // one per record: the telegram it came in, from 1
    QString lastAnswer;    // the log's "Respond: " line of the last telegram
};

// Adds a decoded telegram: a follow-up telegram of the last meter adds its records to it
// (unless it repeats the one before byte for byte: the meter sent the same telegram again),
// any other starts a new result.
void AddTelegram(QList<MeterResult> &results, const DecodedTelegram &telegram, bool followUp);

// Rows in columns padded to their widest cell, two spaces apart (the last not padded), each
// line after `indent`.
void AppendAligned(QByteArray &out, const QList<QStringList> &rows, const QString &indent = {});

// Aligned columns for a person; with `full` each meter's records follow it, indented.
QByteArray FormatText(const QList<MeterResult> &results, bool full);
// One object per meter in an array; with `full` each holds its records.
QByteArray FormatJson(const QList<MeterResult> &results, bool full);
// The meter table's own file, as the window exports it.
QByteArray FormatCsv(const MeterTable &table, const DialogSettings &settings);

} // namespace ravset::cli
