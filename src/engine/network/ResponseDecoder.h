#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>

#include "engine/network/MeterTable.h"
#include "protocol/decode/DataRecords.h"
#include "protocol/decode/Telegram.h"

namespace ravset {

class ActivityLog;
class FullReport;
class LiveSettings;

// Where an accepted answer goes: the meter table, or the detailed report of a full read.
enum class AnswerTo { Table, Report };

// What one decode found.
struct DecodeOutcome {
    bool usable = false;            // checks passed, header read, records decoded
    bool moreRecordsFollow = false; // the answer announced more records (DIF 1Fh)
    QString id;                     // the identification number of the meter that sent it
    bool placed = true;             // written into the table (false: the table was full)
    explicit operator bool() const { return usable; }
};

// `DecodeResponse`: the one place every received answer goes through. It logs the answer
// and its check messages, keeps the record list of the last accepted answer, and either
// places the reading in the meter table or writes the detailed report. It keeps no run's
// state: the run that took the answer says where it goes and keeps what the answer says.
class ResponseDecoder : public QObject {
    Q_OBJECT
public:
    ResponseDecoder(ActivityLog &log, LiveSettings &settings, MeterTable &table, FullReport &report,
                    QObject *parent = nullptr);

    DecodeOutcome DecodeResponse(const QByteArray &frame, PlacementMode mode, AnswerTo to = AnswerTo::Table);

    // The record list `GridFullTelegram` of the last accepted answer.
    const QList<DecodedRecord> &GridFullTelegram() const { return m_records; }

Q_SIGNALS:
    // A full read was written to the report: the report window shows itself.
    void reportWritten();
    // Every usable answer, whole, with the frame it was decoded from, before it is placed or
    // reported (for callers that need more of it than the table keeps: the command-line
    // tool's output, the archive).
    void telegramDecoded(const ravset::DecodedTelegram &telegram, const QByteArray &frame);

private:
    ActivityLog &m_log;
    LiveSettings &m_settings;
    MeterTable &m_table;
    FullReport &m_report;
    QList<DecodedRecord> m_records;
};

} // namespace ravset
