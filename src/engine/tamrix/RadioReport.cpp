#include "engine/tamrix/RadioReport.h"

#include <QDateTime>

#include "engine/decode/FullReport.h"
#include "engine/network/MeterTable.h"

namespace ravset {

void WriteRadioReport(FullReport &report, const radio::RadioTelegram &telegram)
{
    QStringList header = telegram.headerLines();
    if (!telegram.error.isEmpty())
        header << QStringLiteral("Not decoded: ") + telegram.error;
    report.AppendLines(header);
    for (const QString &line : header)
        report.FillFreeRow({line});
    report.AppendLines(telegram.walk.reportLines);
    for (const QStringList &row : telegram.walk.reportRows)
        report.FillFreeRow(row);
    report.EndTelegram(MeterTable::DecodedAtText(QDateTime::currentDateTime()));
}

} // namespace ravset
