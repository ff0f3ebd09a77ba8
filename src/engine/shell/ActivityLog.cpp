#include "engine/shell/ActivityLog.h"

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

void ActivityLog::append(const QString &line)
{
    const int row = lineCount();
    beginInsertRows({}, row, row);
    m_text.append(line.toUtf8());
    m_ends.append(m_text.size());
    endInsertRows();
    Q_EMIT lineAdded(line);
}

void ActivityLog::Clear()
{
    beginResetModel();
    m_text = QByteArray();
    m_ends = QList<qsizetype>();
    endResetModel();
}

QString ActivityLog::line(int row) const
{
    if (row < 0 || row >= m_ends.size())
        return {};
    const qsizetype begin = row == 0 ? 0 : m_ends.at(row - 1);
    return QString::fromUtf8(m_text.constData() + begin, m_ends.at(row) - begin);
}

QStringList ActivityLog::lines() const
{
    QStringList all;
    all.reserve(m_ends.size());
    for (int row = 0; row < lineCount(); ++row)
        all.append(line(row));
    return all;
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
