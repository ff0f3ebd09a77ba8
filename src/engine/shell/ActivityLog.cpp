#include "engine/shell/ActivityLog.h"

#include <QLocale>
#include <QStringEncoder>
#include <QThread>

namespace ravset {

ActivityLog::ActivityLog(QObject *parent) : QAbstractListModel(parent) {}

void ActivityLog::LogAdd(const QString &line)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, line] { append(line); }, Qt::QueuedConnection);
        return;
    }
    append(line);
}

void ActivityLog::LogReceivedText(const QString &text)
{
    qsizetype begin = 0;
    while (begin < text.size()) {
        qsizetype end = begin;
        while (end < text.size() && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        LogAdd(text.mid(begin, end - begin));
        if (end < text.size() && text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n')
            ++end;
        begin = end + 1;
    }
}

void ActivityLog::append(const QString &line)
{
    const int row = lineCount();
    beginInsertRows({}, row, row);
    // Encoded straight into the block: no UTF-8 copy of the line is made on the way.
    QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const qsizetype at = m_text.size();
    m_text.resize(at + encoder.requiredSpace(line.size()));
    char *end = encoder.appendToBuffer(m_text.data() + at, line);
    m_text.truncate(end - m_text.constData());
    m_ends.append(m_text.size());
    dropAllLines();
    endInsertRows();
    if (lineCount() > m_maxLines)
        dropOldest();
    Q_EMIT lineAdded(line);
}

void ActivityLog::dropOldest()
{
    // Down to nine tenths, so a drop (which moves the whole block) comes once per tenth.
    const int keep = m_maxLines - m_maxLines / 10; // the notice and the newest lines
    const bool hadNotice = m_dropped > 0;          // an earlier notice stays the first row
    const int first = hadNotice ? 1 : 0;
    const int count = lineCount() - (keep - 1) - first;
    m_dropped += count;
    beginRemoveRows({}, first, first + count - 1);
    replaceLines(first, count, {});
    endRemoveRows();
    const QByteArray notice = QStringLiteral("Older lines dropped: %1 (the log keeps %2 lines)")
                                  .arg(QLocale(QLocale::English).toString(m_dropped),
                                       QLocale(QLocale::English).toString(m_maxLines))
                                  .toUtf8();
    if (hadNotice) {
        replaceLines(0, 1, notice);
        Q_EMIT dataChanged(index(0), index(0));
    } else {
        beginInsertRows({}, 0, 0);
        replaceLines(0, 0, notice);
        endInsertRows();
    }
    dropAllLines();
}

void ActivityLog::replaceLines(int first, int count, const QByteArray &line)
{
    const qsizetype begin = first == 0 ? 0 : m_ends.at(first - 1);
    const qsizetype end = count == 0 ? begin : m_ends.at(first + count - 1);
    m_text.replace(begin, end - begin, line);
    const qsizetype shift = line.size() - (end - begin);
    for (int row = first + count; row < m_ends.size(); ++row)
        m_ends[row] += shift;
    m_ends.remove(first, count);
    if (!line.isNull())
        m_ends.insert(first, begin + line.size());
}

void ActivityLog::Clear()
{
    beginResetModel();
    m_text = QByteArray();
    m_ends = QList<qsizetype>();
    m_dropped = 0;
    dropAllLines();
    endResetModel();
}

QString ActivityLog::line(int row) const
{
    if (row < 0 || row >= m_ends.size())
        return {};
    const qsizetype begin = row == 0 ? 0 : m_ends.at(row - 1);
    return QString::fromUtf8(m_text.constData() + begin, m_ends.at(row) - begin);
}

const QStringList &ActivityLog::lines() const
{
    if (!m_allLinesValid) {
        m_allLines.clear();
        m_allLines.reserve(m_ends.size());
        for (int row = 0; row < lineCount(); ++row)
            m_allLines.append(line(row));
        m_allLinesValid = true;
    }
    return m_allLines;
}

void ActivityLog::dropAllLines()
{
    // The 16-bit copy goes as soon as the log changes, so the log stays compact.
    if (m_allLinesValid) {
        m_allLines = QStringList();
        m_allLinesValid = false;
    }
}

int ActivityLog::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : lineCount();
}

QVariant ActivityLog::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= lineCount())
        return {};
    return line(index.row());
}

} // namespace ravset
