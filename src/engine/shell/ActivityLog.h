#pragma once
#include <QAbstractListModel>
#include <QStringList>

namespace ravset {

// The activity log `Memo_current` as a list model: lines are only appended at the end,
// nothing trims it, and only Clear empties it. A view with uniform item sizes shows it
// in constant time per appended line, however long the log grows.
//
// LogAdd may be called from any thread: a line from another thread (the secondary-search
// worker) is carried to the log's own thread and appended there in the order issued.
class ActivityLog : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ActivityLog(QObject *parent = nullptr);

    void LogAdd(const QString &line);
    void Clear();

    const QStringList &lines() const { return m_lines; }
    int lineCount() const { return int(m_lines.size()); }
    QString lastLine() const { return m_lines.isEmpty() ? QString() : m_lines.last(); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void lineAdded(const QString &line);

private:
    void append(const QString &line);
    QStringList m_lines;
};

} // namespace ravset
