#pragma once
#include <QByteArray>
#include <QList>
#include <QObject>

#include "engine/network/MeterTable.h"
#include "protocol/decode/DataRecords.h"

namespace ravset {

class ActivityLog;
class FullReport;
class LiveSettings;

// `DecodeResponse`: the one place every received answer goes through. It logs the answer
// and its check messages, keeps the record list of the last accepted answer, and either
// places the reading in the meter table or, in full-read mode, writes the detailed report.
class ResponseDecoder : public QObject {
    Q_OBJECT
public:
    ResponseDecoder(ActivityLog &log, LiveSettings &settings, MeterTable &table, FullReport &report,
                    QObject *parent = nullptr);

    // True when the answer was usable (checks passed, header read, records decoded).
    bool DecodeResponse(const QByteArray &frame, PlacementMode mode);

    // Full-read mode: the next answers go to the report instead of the table.
    bool FullReadRequested = false;
    // The last accepted answer announced more records (manufacturer block DIF 1Fh).
    bool MoreRecordsFollow = false;
    // The record list `GridFullTelegram` of the last accepted answer.
    QList<DecodedRecord> GridFullTelegram;

Q_SIGNALS:
    // A full read was written to the report: the report window shows itself.
    void reportWritten();

private:
    ActivityLog &m_log;
    LiveSettings &m_settings;
    MeterTable &m_table;
    FullReport &m_report;
};

} // namespace ravset
