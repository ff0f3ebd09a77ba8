#include "engine/network/ResponseDecoder.h"

#include "engine/decode/FullReport.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/decode/Telegram.h"

#include <QDateTime>

namespace ravset {

ResponseDecoder::ResponseDecoder(ActivityLog &log, LiveSettings &settings, MeterTable &table,
                                 FullReport &report, QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings), m_table(table), m_report(report)
{
}

DecodeOutcome ResponseDecoder::DecodeResponse(const QByteArray &frame, PlacementMode mode, AnswerTo to)
{
    const bool fullRead = to == AnswerTo::Report;
    DecodeOptions options;
    options.fullRead = fullRead;
    options.decodeApator = m_settings.values.decodeApator;
    const DecodedTelegram decoded = DecodeTelegram(frame, options);
    for (const QString &line : decoded.logLines)
        m_log.LogAdd(line);
    if (!decoded.usable)
        return {};

    m_records = decoded.walk.records;
    Q_EMIT telegramDecoded(decoded, frame);
    DecodeOutcome outcome{true, decoded.walk.moreRecordsFollow, decoded.header.id};

    if (fullRead) {
        m_report.AppendLines(decoded.reportHeaderLines);
        m_report.FillFreeRow(decoded.reportHeaderRow);
        m_report.AppendLines(decoded.walk.reportLines);
        for (const QStringList &row : decoded.walk.reportRows)
            m_report.FillFreeRow(row);
        m_report.EndTelegram(MeterTable::DecodedAtText(QDateTime::currentDateTime()));
        Q_EMIT reportWritten();
        return outcome;
    }

    for (const QStringList &row : decoded.walk.reportRows)
        m_report.FillFreeRow(row);

    const ResponseHeader &h = decoded.header;
    MeterReading reading;
    reading.id = h.id;
    reading.address = h.address.toInt();
    reading.manufacturer = h.manufacturer;
    reading.value = decoded.mainValue;
    reading.unit = decoded.mainUnit;
    reading.medium = h.medium;
    reading.status = h.status;
    reading.pulse = h.pulseWidth;
    reading.model = h.model;
    outcome.placed = m_table.PlaceReading(reading, mode);
    if (!outcome.placed)
        m_log.LogAdd(QStringLiteral("Meter table full: meter %1 at address %2 not listed (the table holds %3 meters)")
                         .arg(reading.id)
                         .arg(reading.address)
                         .arg(MeterTable::MaxRows - 1));
    return outcome;
}

} // namespace ravset
