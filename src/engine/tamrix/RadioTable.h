#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>
#include <QVector>
#include <array>

#include "protocol/tamrix/RadioTelegram.h"

namespace ravset {

// What the decoder made of a telegram, for a row's columns beyond its header.
struct RadioReading {
    QString value;
    QString unit;
    QString encryption; // "None", "Mode 5: decrypted", "Mode 5: no key"...
    QString rssi;       // the raw signal byte the receiver added, in decimal
    QString raw;        // the whole telegram from L as a hex dump
};

// The radio-meter table `Grid_orvo`: one row per radio meter heard, copied or imported.
//
// Rows are numbered as on screen: row 0 is the title row, data rows start at 1, gridRowCount()
// counts the title row (never below 2). As a Qt model the title row is the horizontal
// header, so model row i is data row i + 1. The marks belong to row positions 1..128 and
// never move with the rows' texts.
class RadioTable : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Columns = 18;
    static constexpr int MaxDataRows = 128;
    // The first ten columns are the receiver's own; the rest are what the decoder reads
    // (the meter's AES-128 key a technician types, the value, the age and the signal) and
    // the whole telegram from L, which the export writes and the view hides.
    enum Column {
        ColId = 0, ColAddress, ColManufacturer, ColVersion, ColDevice, ColMedium, ColNote,
        ColAuxId, ColTelegram, ColTime,
        ColKey, ColValue, ColUnit, ColEncryption, ColRssi, ColLastHeard, ColHeard, ColRawTelegram,
    };
    // English titles of every column (the first ten stay English in both languages).
    static const QStringList &Titles();

    explicit RadioTable(QObject *parent = nullptr);

    int gridRowCount() const { return int(m_rows.size()) + 1; }
    int DataRowCount() const { return int(m_rows.size()); }
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    QStringList Row(int row) const;
    QVector<QStringList> DataRows() const { return m_rows; }
    // The first data row whose ID is `id`, 0 for none.
    int RowOfId(const QString &id) const;

    // --- marks ---
    bool Marked(int row) const;
    void SetMarked(int row, bool marked);
    void ToggleMark(int row) { SetMarked(row, !Marked(row)); }
    void SelectAll();
    void DeselectAll();
    int MarkedCount() const;

    // --- the selected cell and the labels of the key group ---
    int SelectedRow() const { return m_selectedRow; }
    int SelectedColumn() const { return m_selectedColumn; }
    void SelectCell(int row, int column);
    QString Label45() const { return m_label45; } // "Address 5" / "Address unknown"
    QString Label46() const { return m_label46; } // "ID: 12345678"

    // --- the table operations ---
    void AddRow();        // nothing at 128 data rows; the new row starts unmarked
    void DeleteSelectedRow();
    void ClearTable();    // marks cleared, header and one empty row
    // The rows of an import: fields to columns 0..9, the rest emptied; marks cleared.
    void SetImportedRows(const QVector<QStringList> &rows);
    // "Get from m-bus table": each row's ID, address, manufacturer and medium.
    struct CopiedMeter {
        QString id, address, manufacturer, medium;
    };
    void SetCopiedRows(const QVector<CopiedMeter> &meters);

    // A telegram's row: the last row, or a new one when the table already holds a meter.
    // False (nothing written) when that would pass 128 data rows.
    bool PlaceRadioRow(const tamrix::RadioRow &row, const RadioReading &reading = {},
                       const QDateTime &when = QDateTime::currentDateTime());
    // "Exclude identical": a telegram of a meter the table holds refreshes that row's
    // telegram, value, signal and last-heard time and counts it; "Time and Date" keeps the
    // time the row was written.
    void RefreshRadioRow(int row, const tamrix::RadioRow &radioRow, const RadioReading &reading,
                         const QDateTime &when = QDateTime::currentDateTime());
    // When a row's meter was last heard (invalid for rows no telegram wrote).
    QDateTime LastHeard(int row) const;
    // The last-heard column shows its age from `now` on: a view calls this as time goes on.
    void RefreshAges(const QDateTime &now = QDateTime::currentDateTime());
    // The titles were retranslated.
    void Retitle() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, Columns - 1); }

    // QAbstractTableModel
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void labelsChanged();
    void marksChanged();

private:
    void resetRows(const QVector<QStringList> &rows);
    void updateLabels();
    bool isDataRow(int row) const { return row >= 1 && row <= DataRowCount(); }

    void writeReading(int row, const tamrix::RadioRow &radioRow, const RadioReading &reading, const QDateTime &when);

    QVector<QStringList> m_rows; // data rows, Columns cells each
    QVector<QDateTime> m_heard;  // per data row: the last telegram's time
    QDateTime m_now;             // what the ages count from
    std::array<bool, MaxDataRows + 1> m_marks{};
    int m_selectedRow = 0;
    int m_selectedColumn = 0;
    QString m_label45;
    QString m_label46;
};

} // namespace ravset
