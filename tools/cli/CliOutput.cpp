#include "CliOutput.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "engine/network/MeterTable.h"
#include "protocol/decode/RecordJson.h"
#include "protocol/network/MeterCsv.h"
#include "protocol/shell/DialogSettings.h"

namespace ravset::cli {

void AddTelegram(QList<MeterResult> &results, const DecodedTelegram &telegram, bool followUp)
{
    const ResponseHeader &h = telegram.header;
    const bool sameMeter = followUp && !results.isEmpty() && results.last().header.id == h.id
        && results.last().header.address == h.address;
    if (!sameMeter) {
        MeterResult &result = results.emplaceBack();
        result.header = h;
    }
    MeterResult &result = results.last();
    const QString answer = telegram.logLines.value(0);
    if (sameMeter && answer == result.lastAnswer)
        return;
    result.lastAnswer = answer;
    const int telegramNumber = ++result.telegramCount;
    if (result.mainValue.isEmpty() && result.mainUnit.isEmpty()) {
        result.mainValue = telegram.mainValue;
        result.mainUnit = telegram.mainUnit;
    }
    const RecordWalk &walk = telegram.walk;
    for (qsizetype k = 0; k < walk.records.size(); ++k) {
        result.records.append(walk.records[k]);
        result.telegrams.append(telegramNumber);
        // The report rows run beside the records, one each, with the function first.
        result.functions.append(walk.reportRows.size() == walk.records.size() ? walk.reportRows[k].value(0).trimmed()
                                                                             : QString());
    }
}

void AppendAligned(QByteArray &out, const QList<QStringList> &rows, const QString &indent)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = std::max(widths[c], row[c].size());
        }
    for (const QStringList &row : rows) {
        QString line = indent;
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (c > 0)
                line += QStringLiteral("  ");
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c]) : row[c];
        }
        out += line.trimmed().isEmpty() ? QByteArray() : line.toUtf8();
        out += '\n';
    }
}

namespace {

const QStringList MeterTitles{QStringLiteral("Address"), QStringLiteral("ID"),     QStringLiteral("Manufacturer"),
                              QStringLiteral("Version"), QStringLiteral("Medium"), QStringLiteral("Access"),
                              QStringLiteral("Status"),  QStringLiteral("Value"),  QStringLiteral("Unit")};

QStringList MeterRow(const MeterResult &m)
{
    const ResponseHeader &h = m.header;
    return {h.address, h.id, h.manufacturer, h.version, h.medium, h.accessNumber, h.status, m.mainValue, m.mainUnit};
}

QStringList RecordRow(const MeterResult &m, qsizetype k)
{
    const DecodedRecord &r = m.records[k];
    return {r.number, m.functions.value(k), r.value, r.unit, r.quantity,
            r.difBytes.trimmed(), (r.vif + QLatin1Char(' ') + r.vifeBytes).trimmed()};
}

// One record as JSON, with the telegram it came in.
QJsonObject RecordInTelegramJson(const DecodedRecord &r, int telegram)
{
    QJsonObject record = RecordJson(r);
    record.insert(QStringLiteral("telegram"), telegram);
    return record;
}

} // namespace

QByteArray FormatText(const QList<MeterResult> &results, bool full)
{
    QByteArray out;
    if (!full) {
        QList<QStringList> rows{MeterTitles};
        for (const MeterResult &m : results)
            rows.append(MeterRow(m));
        AppendAligned(out, rows);
        return out;
    }
    for (const MeterResult &m : results) {
        AppendAligned(out, {MeterTitles, MeterRow(m)});
        QList<QStringList> records{{QStringLiteral("#"), QStringLiteral("Function"), QStringLiteral("Value"),
                                    QStringLiteral("Unit"), QStringLiteral("Quantity"), QStringLiteral("DIF"),
                                    QStringLiteral("VIF")}};
        for (qsizetype k = 0; k < m.records.size(); ++k)
            records.append(RecordRow(m, k));
        AppendAligned(out, records, QStringLiteral("  "));
        out += '\n';
    }
    return out;
}

QByteArray FormatJson(const QList<MeterResult> &results, bool full)
{
    QJsonArray meters;
    for (const MeterResult &m : results) {
        const ResponseHeader &h = m.header;
        QJsonObject meter{{QStringLiteral("address"), h.address.toInt()},
                          {QStringLiteral("id"), h.id},
                          {QStringLiteral("manufacturer"), h.manufacturer},
                          {QStringLiteral("version"), h.version.toInt()},
                          {QStringLiteral("medium"), h.medium},
                          {QStringLiteral("accessNumber"), h.accessNumber.toInt()},
                          {QStringLiteral("status"), h.status},
                          // Texts, so a value keeps its sign and decimals as the decoder wrote them.
                          {QStringLiteral("value"), m.mainValue},
                          {QStringLiteral("unit"), m.mainUnit}};
        if (full) {
            QJsonArray records;
            for (qsizetype k = 0; k < m.records.size(); ++k)
                records.append(RecordInTelegramJson(m.records[k], m.telegrams.value(k, 1)));
            meter.insert(QStringLiteral("records"), records);
        }
        meters.append(meter);
    }
    return QJsonDocument(meters).toJson(QJsonDocument::Indented);
}

QByteArray FormatCsv(const MeterTable &table, const DialogSettings &settings)
{
    QVector<QStringList> rows;
    for (int r = 1; r < table.gridRowCount(); ++r)
        rows.append(table.Row(r));
    return metercsv::ExportTableText(rows, settings.exportSeparator, settings.decimalSeparator);
}

} // namespace ravset::cli
