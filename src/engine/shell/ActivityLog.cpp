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
    const int row = int(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.append(line);
    endInsertRows();
    Q_EMIT lineAdded(line);
}

void ActivityLog::Clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

int ActivityLog::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant ActivityLog::data(const QModelIndex &index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_lines.size())
        return {};
    return m_lines.at(index.row());
}

} // namespace ravset
