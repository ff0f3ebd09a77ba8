#pragma once
#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QStringList>
#include <algorithm>

namespace ravset {

// The activity log `Memo_current` as a list model: lines are appended at the end and only
// Clear empties it. It keeps at most `maxLines()` lines (the settings file's Misc/LogLines,
// DefaultMaxLines unless set): past that the oldest tenth goes at once, and the first line
// says how many older lines were dropped, so a flood of logged junk cannot grow memory
// without end. A view with uniform item sizes shows it in constant time per appended line.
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

    static constexpr int DefaultMaxLines = 100000;
    static constexpr int MinMaxLines = 10;

    void LogAdd(const QString &line);
    // A text a device sent (a receiver's reply of several lines): one log line per line of
    // the text, a line ending at CR, LF or both; the end of the last line adds no empty line.
    void LogReceivedText(const QString &text);
    void Clear();
    // The bound takes effect at the next line added.
    void setMaxLines(int lines) { m_maxLines = std::max(lines, MinMaxLines); }
    int maxLines() const { return m_maxLines; }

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
    void dropOldest();
    // Rows first..first+count-1 become the one line `line` (none when it is null).
    void replaceLines(int first, int count, const QByteArray &line);
    void dropAllLines();
    QByteArray m_text;        // every line's UTF-8 bytes, one after the other
    QList<qsizetype> m_ends;  // where each line ends in m_text
    mutable QStringList m_allLines; // lines() as last made
    mutable bool m_allLinesValid = false;
    int m_maxLines = DefaultMaxLines;
    qint64 m_dropped = 0; // lines dropped since the last Clear; the first line says so
};

} // namespace ravset
