#include "engine/decode/FullReport.h"

namespace ravset {

FullReport::FullReport(QObject *parent) : QObject(parent)
{
    m_lines.append(QString());
    m_rows = {emptyRow(), emptyRow()};
}

void FullReport::AppendLine(const QString &line)
{
    AppendLines({line});
}

void FullReport::AppendLines(const QStringList &lines)
{
    if (lines.isEmpty())
        return;
    m_lines += lines;
    Q_EMIT linesAppended(lines);
}

void FullReport::FillFreeRow(const QStringList &cells)
{
    QStringList &row = m_rows.last();
    for (int c = 0; c < Columns && c < cells.size(); ++c)
        row[c] = cells[c];
    AddRows(1);
}

void FullReport::SetFreeRowText(const QString &text)
{
    m_rows.last()[0] = text;
}

void FullReport::AddRows(int count)
{
    for (int i = 0; i < count; ++i)
        m_rows.append(emptyRow());
}

void FullReport::Clear()
{
    m_lines.clear();
    m_rows = {emptyRow(), emptyRow()};
    Q_EMIT cleared();
}

QStringList FullReport::CsvLines(const QString &separator) const
{
    QStringList out;
    for (int r = 1; r < m_rows.size(); ++r) {
        QString line;
        for (const QString &cell : m_rows[r])
            line += cell + separator;
        out.append(line);
    }
    return out;
}

void FullReport::EndTelegram(const QString &stamp)
{
    AppendLine(stamp);
    SetFreeRowText(stamp);
    AppendLine(QString());
    AddRows(2);
}

} // namespace ravset
