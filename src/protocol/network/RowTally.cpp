#include "protocol/network/RowTally.h"

#include <QStringList>

namespace ravset {

namespace {
QString withDetail(const QString &text, const QString &detail)
{
    return detail.isEmpty() ? text : text + QStringLiteral(" (") + detail + QLatin1Char(')');
}

// How the summary lists the rows that ended one way: "no answer from 9, 12".
QString groupText(RowResult result, const QStringList &who)
{
    const QString list = who.join(QStringLiteral(", "));
    switch (result) {
    case RowResult::NoAnswer: return QStringLiteral("no answer from ") + list;
    case RowResult::Damaged: return QStringLiteral("damaged answer from ") + list;
    case RowResult::Refused: return QStringLiteral("refused by ") + list;
    case RowResult::NotSent: return QStringLiteral("nothing sent to ") + list;
    case RowResult::NotTaken: return QStringLiteral("change not taken by ") + list;
    case RowResult::Done: break;
    }
    return list;
}
} // namespace

RowTally::RowTally(QString job, QString done, QString noun)
    : m_job(std::move(job)), m_done(std::move(done)), m_noun(std::move(noun))
{
}

void RowTally::Begin(int rows)
{
    m_rows = rows;
    m_ended.clear();
}

int RowTally::count(RowResult result) const
{
    int n = 0;
    for (const Ended &e : m_ended)
        n += e.result == result;
    return n;
}

QString RowTally::Add(const QString &who, RowResult result, int attempts, const QString &detail)
{
    m_ended.append({who, result, detail});
    // A row without its device's name is named by its row.
    const QString device = who.startsWith(QLatin1String("row ")) ? who : m_noun + QLatin1Char(' ') + who;
    const QString head = m_job + QStringLiteral(": ");
    switch (result) {
    case RowResult::Done:
        return withDetail(head + device + QLatin1Char(' ') + m_done, detail);
    case RowResult::NoAnswer: {
        QString line = head + QStringLiteral("no answer from ") + device;
        if (attempts > 1)
            line += QStringLiteral(" after %1 attempts").arg(attempts);
        return withDetail(line, detail);
    }
    case RowResult::Damaged:
        return withDetail(head + QStringLiteral("damaged answer from ") + device, detail);
    case RowResult::Refused:
        return withDetail(head + device + QStringLiteral(" answered without acknowledging"), detail);
    case RowResult::NotSent:
        return withDetail(head + QStringLiteral("nothing sent to ") + device, detail);
    case RowResult::NotTaken:
        return withDetail(head + device + QStringLiteral(" did not take the change"), detail);
    }
    return head + device;
}

QString RowTally::Summary() const
{
    const int rows = qMax(m_rows, ended());
    const QString nouns = rows == 1 ? m_noun : m_noun + QLatin1Char('s');
    QString text = QStringLiteral("%1: %2 of %3 %4 %5").arg(m_job).arg(count(RowResult::Done)).arg(rows).arg(nouns, m_done);
    for (const RowResult result : {RowResult::NoAnswer, RowResult::Damaged, RowResult::Refused, RowResult::NotSent,
                                    RowResult::NotTaken}) {
        QStringList who;
        for (const Ended &e : m_ended)
            if (e.result == result)
                who << e.who;
        if (!who.isEmpty())
            text += QStringLiteral("; ") + groupText(result, who);
    }
    if (rows > ended())
        text += QStringLiteral("; %1 not reached").arg(rows - ended());
    return text;
}

} // namespace ravset
