#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>
#include <bitset>
#include <optional>

#include "protocol/network/AddressClash.h"

namespace ravset {

// How a decoded answer finds its rows in the meter table.
enum class PlacementMode {
    Append,    // primary scan: the last row, then the table grows
    ById,      // answers after a selection by secondary address
    ByAddress, // every other reading: the rows holding the answer's primary address
};

// The decoded fields of one valid answer, as texts in the form the table shows them.
struct MeterReading {
    QString id;
    int address = 0;
    QString manufacturer;
    QString value;
    QString unit;
    QString medium;
    QString status;
    QString pulse;
    QString model;
};

// The meter table `Grid_bmeters`: the working list of meters.
//
// Rows are numbered as the technician sees them: row 0 is the title row, data rows start
// at 1, and gridRowCount() counts the title row too (never below 2, at most MaxRows). As a Qt
// model the title row is the horizontal header, so model row i is data row i + 1.
//
// The selection flags `RowSelected` belong to row numbers 1..MaxRows and never move with the
// rows. The selected meter (`SelectedId`, `SelectedAddress`) follows the row that last
// received focus, and is what single-meter commands address.
class MeterTable : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int FixedColumns = 12;
    // Room for every meter a bus can have: the 250 primary addresses and the meters the
    // secondary search finds besides them. A reading that finds the table full is refused.
    static constexpr int MaxRows = 1024;
    static constexpr int MaxSelectedTextLength = 8;
    static inline const QString NoAddress = QStringLiteral("256");
    // The model column's note on a row whose ID two or more meters on the bus carry.
    static inline const QString SharedIdNote = QStringLiteral("Two or more meters answer as this ID");

    enum Column {
        ColId = 0, ColAddress, ColAesKey, ColManufacturer, ColValue, ColUnit,
        ColMedium, ColTime, ColDate, ColStatus, ColPulse, ColModel,
    };

    explicit MeterTable(QObject *parent = nullptr);

    // --- structure and cells (row 0 is the title row) ---
    int gridRowCount() const { return int(m_rows.size()); }
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    QStringList Row(int row) const;
    // Writes the titles of the fixed columns, in the language chosen now, into row 0; the
    // extra columns stay untitled.
    void Retitle();
    // 12 + extra columns; keeps the rows, cutting or padding their cells.
    void SetExtraColumnCount(int extra);
    // The fixed columns' titles in the language chosen now (tr()).
    static QStringList Titles();

    // Replaces every data row with `rows` (cells beyond the column count dropped), adding
    // one empty row after them when `trailingEmptyRow` is set. The row count stays within
    // 2..MaxRows and the flags are left alone.
    void SetDataRows(const QVector<QStringList> &rows, bool trailingEmptyRow);

    // --- selection flags ---
    bool RowSelected(int row) const;
    void SetRowSelected(int row, bool selected);
    void ToggleRowSelected(int row);
    void ClearRowFlags();
    void SelectAllDataRows();
    int CountSelectedRows() const;
    // First flagged data row after `row`, or 0 when there is none.
    int NextSelectedRow(int row) const;

    // --- focus and the selected meter ---
    int CurrentRow() const { return m_currentRow; }
    int CurrentColumn() const { return m_currentColumn; }
    QString SelectedId() const { return m_selectedId; }
    QString SelectedAddress() const { return m_selectedAddress; }
    // Sets the selected meter without touching the focus (searches, automatic addressing);
    // callers usually run ShowSelectedMeter afterwards.
    void SetSelectedMeter(const QString &id, const QString &address);
    // The row focus handler: the cell at (column, row) received focus.
    void FocusCell(int column, int row);
    void ShowSelectedMeter();

    // Every data row as the holder of the address in its address column.
    QVector<AddressHolder> AddressHolders() const;

    QString LabelIdText() const;
    QString LabelAddrText() const;
    QString LabelSelectedAesText() const { return m_labelAes; }

    // --- placement and editing ---
    // `Append` (and `ById` without a row of that ID) writes into the last row when it is
    // empty, else into a row added after it. False when the reading needed a row of its own
    // and the table is full: it is refused then, and no other meter's row is written over.
    bool PlaceReading(const MeterReading &reading, PlacementMode mode,
                      const QDateTime &when = QDateTime::currentDateTime());
    // Lists an ID that two or more meters answer as (none of them can be read): the rows
    // holding it get the note in the model column, or the ID gets a row of its own with the
    // note. False when it needed a row and the table is full.
    bool ListSharedId(const QString &id);
    // Empties every data row, clears the flags and the selected meter (labels "ID:",
    // "Addr.:" and no key), and leaves one empty data row with no focus.
    void ClearTable();
    void DeleteCurrentRow();
    void InsertRowBelow();

    // Local time and date texts of a reading.
    static QString ReadingTimeText(const QTime &time);
    static QString ReadingDateText(const QDate &date);
    // "Decoded at " and the same time and date texts, for the detailed report (the locale's
    // long time format would carry a time-zone name that the tables do not show).
    static QString DecodedAtText(const QDateTime &when);

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // Only the address column takes an edit in place, with the table file's check: an empty
    // text or a primary address 0..255. Refused (false) otherwise, the cell as it was; see
    // AddressEditFault for why.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Why setData refuses `text` for the address column, or empty.
    static QString AddressEditFault(const QString &text);

Q_SIGNALS:
    // The selected meter or its labels changed.
    void selectedMeterChanged();
    // The focus moved to this row by the program (ShowSelectedMeter); the view follows.
    void focusMoved(int row, int column);
    // The focused row's identification number and AES key, for the Ravelin fields.
    void focusedMeterFields(const QString &id, const QString &aesKey);
    void rowFlagsChanged();

private:
    void writeReading(int row, const MeterReading &reading, const QDateTime &when);
    void afterWrittenRow(int row);
    bool appendReading(const MeterReading &reading, const QDateTime &when);
    // The row a new meter goes into: the last row when it is empty, else one added after it;
    // none when the table is at its limit.
    std::optional<int> freeLastRow();
    // After the last row was written: a new empty row while the table has room.
    void growAfterLastRow();
    void emitRowChanged(int row);
    QStringList emptyRow() const;
    void resizeRows(int count);

    QVector<QStringList> m_rows; // m_rows[0] is the title row
    int m_columns = FixedColumns;
    std::bitset<MaxRows + 1> m_flags; // index = row number 1..MaxRows
    int m_currentRow = 0;
    int m_currentColumn = 0;
    QString m_selectedId;
    QString m_selectedAddress = NoAddress;
    QString m_labelAes;
};

} // namespace ravset
