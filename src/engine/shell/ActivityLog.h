#pragma once
#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QStringList>

namespace ravset {

// The activity log `Memo_current` as a list model: lines are only appended at the end,
// nothing trims it, and only Clear empties it. A view with uniform item sizes shows it
// in constant time per appended line, however long the log grows.
//
// The lines are kept as UTF-8 in one block, so a line of hex digits costs one byte per
// character, not two; a line becomes a QString only when it is shown or read.
//
// LogAdd may be called from any thread: a line from another thread (the secondary-search
// worker) is carried to the log's own thread and appended there in the order issued.
class ActivityLog : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ActivityLog(QObject *parent = nullptr);

    void LogAdd(const QString &line);
    // A text a device sent (a receiver's reply of several lines): one log line per line of
    // the text, a line ending at CR, LF or both; the end of the last line adds no empty line.
    void LogReceivedText(const QString &text);
    void Clear();

    // Every line, made on demand and kept until the next line is added or the log cleared
    // (so `lines().begin()` and `lines().end()` name the same list).
    const QStringList &lines() const;
    QString line(int row) const;
    int lineCount() const { return int(m_ends.size()); }
    QString lastLine() const { return m_ends.isEmpty() ? QString() : line(lineCount() - 1); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void lineAdded(const QString &line);

private:
    void append(const QString &line);
    void dropAllLines();
    QByteArray m_text;        // every line's UTF-8 bytes, one after the other
    QList<qsizetype> m_ends;  // where each line ends in m_text
    mutable QStringList m_allLines; // lines() as last made
    mutable bool m_allLinesValid = false;
};

} // namespace ravset
