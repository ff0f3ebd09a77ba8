#pragma once
#include <QByteArray>
#include <QObject>
#include <QStringList>
#include <QVector>

namespace ravset {

// The detailed report of full reads: the report text `Memo_fullMbus` and the hidden report
// table `gridData` (5 columns, row 0 an empty title row, the last row always the free row
// the decoder fills next). Both live as long as the program and grow until Clear.
class FullReport : public QObject {
    Q_OBJECT
public:
    static constexpr int Columns = 5;

    explicit FullReport(QObject *parent = nullptr);

    const QStringList &lines() const { return m_lines; }
    // Rows 1.. of the table, the free row included.
    QVector<QStringList> tableRows() const { return m_rows.mid(1); }
    int tableRowCount() const { return int(m_rows.size()); }

    void AppendLine(const QString &line);
    void AppendLines(const QStringList &lines);
    // Writes `cells` into the free row and adds a new free row.
    void FillFreeRow(const QStringList &cells);
    // Writes `text` into cell 0 of the free row without adding a row.
    void SetFreeRowText(const QString &text);
    void AddRows(int count);
    // Ends a telegram's part: `stamp` ("Decoded at ...") in the text and the free row, an
    // empty line, two new rows.
    void EndTelegram(const QString &stamp);
    // Empty text, table back to the title row and one free row.
    void Clear();

    // The CSV export of the table: every row from 1 on, each cell followed by the separator.
    QStringList CsvLines(const QString &separator) const;

Q_SIGNALS:
    void linesAppended(const QStringList &lines);
    void cleared();

private:
    QStringList emptyRow() const { return QStringList(Columns); }
    QStringList m_lines;
    QVector<QStringList> m_rows;
};

} // namespace ravset
