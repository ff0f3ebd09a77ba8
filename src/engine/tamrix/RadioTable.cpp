#include "engine/tamrix/RadioTable.h"

#include "engine/network/MeterTable.h"

namespace ravset {

const QStringList &RadioTable::Titles()
{
    static const QStringList titles{QStringLiteral("ID "),      QStringLiteral("Addr. "),  QStringLiteral("MFR "),
                                    QStringLiteral("Version "), QStringLiteral("Device "), QStringLiteral("Medium "),
                                    QStringLiteral("Note "),    QStringLiteral("Auxiliary ID "),
                                    QStringLiteral("Telegram "), QStringLiteral("Time and Date ")};
    return titles;
}

RadioTable::RadioTable(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.append(QStringList(Columns, QString()));
}

QString RadioTable::Cell(int row, int column) const
{
    if (!isDataRow(row) || column < 0 || column >= Columns)
        return row == 0 && column >= 0 && column < Columns ? Titles().at(column) : QString();
    return m_rows.at(row - 1).at(column);
}

void RadioTable::SetCell(int row, int column, const QString &text)
{
    if (!isDataRow(row) || column < 0 || column >= Columns || m_rows.at(row - 1).at(column) == text)
        return;
    m_rows[row - 1][column] = text;
    const QModelIndex i = index(row - 1, column);
    Q_EMIT dataChanged(i, i);
    if (row == m_selectedRow)
        updateLabels();
}

QStringList RadioTable::Row(int row) const
{
    return isDataRow(row) ? m_rows.at(row - 1) : QStringList();
}

bool RadioTable::ContainsId(const QString &id) const
{
    return std::any_of(m_rows.begin(), m_rows.end(), [&](const QStringList &r) { return r.at(ColId) == id; });
}

bool RadioTable::Marked(int row) const
{
    return row >= 1 && row <= MaxDataRows && m_marks[row];
}

void RadioTable::SetMarked(int row, bool marked)
{
    if (row < 1 || row > MaxDataRows || m_marks[row] == marked)
        return;
    m_marks[row] = marked;
    if (isDataRow(row)) {
        const QModelIndex i = index(row - 1, ColId);
        Q_EMIT dataChanged(i, i);
    }
    Q_EMIT marksChanged();
}

void RadioTable::SelectAll()
{
    for (int r = 1; r <= DataRowCount(); ++r)
        m_marks[r] = true;
    Q_EMIT dataChanged(index(0, ColId), index(DataRowCount() - 1, ColId));
    Q_EMIT marksChanged();
}

void RadioTable::DeselectAll()
{
    m_marks.fill(false);
    Q_EMIT dataChanged(index(0, ColId), index(DataRowCount() - 1, ColId));
    Q_EMIT marksChanged();
}

int RadioTable::MarkedCount() const
{
    int n = 0;
    for (int r = 1; r <= DataRowCount(); ++r)
        n += m_marks[r] ? 1 : 0;
    return n;
}

void RadioTable::SelectCell(int row, int column)
{
    m_selectedRow = row;
    m_selectedColumn = column;
    updateLabels();
}

void RadioTable::updateLabels()
{
    if (!isDataRow(m_selectedRow))
        return;
    bool number = false;
    const QString address = Cell(m_selectedRow, ColAddress);
    address.toInt(&number);
    m_label45 = number ? QStringLiteral("Address ") + address : QStringLiteral("Address unknown");
    // With no number in column 1 the ID label keeps what it showed.
    if (number)
        m_label46 = QStringLiteral("ID: ") + Cell(m_selectedRow, ColId);
    Q_EMIT labelsChanged();
}

void RadioTable::AddRow()
{
    if (DataRowCount() >= MaxDataRows)
        return;
    const int row = gridRowCount();
    beginInsertRows({}, row - 1, row - 1);
    m_rows.append(QStringList(Columns, QString()));
    m_marks[row] = false;
    endInsertRows();
    Q_EMIT marksChanged();
}

void RadioTable::DeleteSelectedRow()
{
    if (!isDataRow(m_selectedRow))
        return;
    if (DataRowCount() == 1) {
        for (int c = 0; c < Columns; ++c)
            SetCell(1, c, QString());
        return;
    }
    // The texts below move up; the marks stay where they are.
    beginRemoveRows({}, m_selectedRow - 1, m_selectedRow - 1);
    m_rows.removeAt(m_selectedRow - 1);
    endRemoveRows();
    if (m_selectedRow > DataRowCount())
        m_selectedRow = DataRowCount();
    updateLabels();
}

void RadioTable::resetRows(const QVector<QStringList> &rows)
{
    beginResetModel();
    m_rows = rows;
    if (m_rows.isEmpty())
        m_rows.append(QStringList(Columns, QString()));
    for (QStringList &r : m_rows) {
        r = r.mid(0, Columns);
        while (r.size() < Columns)
            r.append(QString());
    }
    m_marks.fill(false);
    endResetModel();
    Q_EMIT marksChanged();
    if (m_selectedRow > DataRowCount())
        m_selectedRow = 0;
}

void RadioTable::ClearTable()
{
    resetRows({});
}

void RadioTable::SetImportedRows(const QVector<QStringList> &rows)
{
    resetRows(rows);
}

void RadioTable::SetCopiedRows(const QVector<CopiedMeter> &meters)
{
    QVector<QStringList> rows;
    for (const CopiedMeter &m : meters) {
        QStringList r(Columns, QString());
        r[ColId] = m.id;
        r[ColAddress] = m.address;
        r[ColManufacturer] = m.manufacturer;
        r[ColMedium] = m.medium;
        rows.append(r);
    }
    resetRows(rows.mid(0, MaxDataRows));
}

bool RadioTable::PlaceRadioRow(const tamrix::RadioRow &row, const QDateTime &when)
{
    int target = DataRowCount();
    if (DataRowCount() > 1 || !Cell(1, ColId).isEmpty()) {
        if (DataRowCount() >= MaxDataRows)
            return false;
        AddRow();
        target = DataRowCount();
    }
    SetCell(target, ColId, row.id);
    SetCell(target, ColManufacturer, row.manufacturer);
    SetCell(target, ColVersion, row.version);
    SetCell(target, ColDevice, row.device);
    if (row.medium)
        SetCell(target, ColMedium, *row.medium);
    SetCell(target, ColNote, row.note);
    if (!row.auxiliaryId.isEmpty())
        SetCell(target, ColAuxId, row.auxiliaryId);
    SetCell(target, ColTelegram, row.telegram);
    SetCell(target, ColTime, MeterTable::ReadingTimeText(when.time()) + QStringLiteral(", ")
                                 + MeterTable::ReadingDateText(when.date()));
    return true;
}

int RadioTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : DataRowCount();
}

int RadioTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : Columns;
}

QVariant RadioTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return Cell(index.row() + 1, index.column());
    return {};
}

bool RadioTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    SetCell(index.row() + 1, index.column(), value.toString());
    return true;
}

QVariant RadioTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < Columns ? Titles().at(section) : QVariant();
    return section + 1;
}

Qt::ItemFlags RadioTable::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace ravset
