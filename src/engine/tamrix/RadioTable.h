#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QStringList>
#include <QVector>
#include <array>

#include "protocol/tamrix/RadioTelegram.h"

namespace ravset {

// The radio-meter table `Grid_orvo`: one row per radio meter heard, copied or imported.
//
// Rows are numbered as on screen: row 0 is the title row, data rows start at 1, gridRowCount()
// counts the title row (never below 2). As a Qt model the title row is the horizontal
// header, so model row i is data row i + 1. The marks belong to row positions 1..128 and
// never move with the rows' texts.
class RadioTable : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Columns = 10;
    static constexpr int MaxDataRows = 128;
    enum Column {
        ColId = 0, ColAddress, ColManufacturer, ColVersion, ColDevice, ColMedium, ColNote,
        ColAuxId, ColTelegram, ColTime,
    };
    static const QStringList &Titles();

    explicit RadioTable(QObject *parent = nullptr);

    int gridRowCount() const { return int(m_rows.size()) + 1; }
    int DataRowCount() const { return int(m_rows.size()); }
    QString Cell(int row, int column) const;
    void SetCell(int row, int column, const QString &text);
    QStringList Row(int row) const;
    QVector<QStringList> DataRows() const { return m_rows; }
    bool ContainsId(const QString &id) const;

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
    bool PlaceRadioRow(const tamrix::RadioRow &row, const QDateTime &when = QDateTime::currentDateTime());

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

    QVector<QStringList> m_rows; // data rows, Columns cells each
    std::array<bool, MaxDataRows + 1> m_marks{};
    int m_selectedRow = 0;
    int m_selectedColumn = 0;
    QString m_label45;
    QString m_label46;
};

} // namespace ravset
