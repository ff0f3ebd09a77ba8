#include "engine/tamrix/RadioTable.h"

#include "engine/network/MeterTable.h"

namespace ravset {

const QStringList &RadioTable::Titles()
{
    static const QStringList titles{QStringLiteral("ID "),      QStringLiteral("Addr. "),  QStringLiteral("MFR "),
                                    QStringLiteral("Version "), QStringLiteral("Device "), QStringLiteral("Medium "),
                                    QStringLiteral("Note "),    QStringLiteral("Auxiliary ID "),
                                    QStringLiteral("Telegram "), QStringLiteral("Time and Date "),
                                    QStringLiteral("AES-128 key"), QStringLiteral("Value"), QStringLiteral("Unit"),
                                    QStringLiteral("Encryption"), QStringLiteral("RSSI"), QStringLiteral("Last heard"),
                                    QStringLiteral("Heard"), QStringLiteral("Raw telegram")};
    return titles;
}

RadioTable::RadioTable(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.append(QStringList(Columns, QString()));
    m_heard.append(QDateTime());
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

int RadioTable::RowOfId(const QString &id) const
{
    for (int r = 0; r < DataRowCount(); ++r)
        if (m_rows.at(r).at(ColId) == id)
            return r + 1;
    return 0;
}

QDateTime RadioTable::LastHeard(int row) const
{
    return isDataRow(row) ? m_heard.at(row - 1) : QDateTime();
}

void RadioTable::RefreshAges(const QDateTime &now)
{
    m_now = now;
    if (DataRowCount() > 0)
        Q_EMIT dataChanged(index(0, ColLastHeard), index(DataRowCount() - 1, ColLastHeard));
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
    m_heard.append(QDateTime());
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
        m_heard[0] = QDateTime();
        return;
    }
    // The texts below move up; the marks stay where they are.
    beginRemoveRows({}, m_selectedRow - 1, m_selectedRow - 1);
    m_rows.removeAt(m_selectedRow - 1);
    m_heard.removeAt(m_selectedRow - 1);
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
    m_heard = QVector<QDateTime>(m_rows.size());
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

bool RadioTable::PlaceRadioRow(const tamrix::RadioRow &row, const RadioReading &reading, const QDateTime &when)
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
    SetCell(target, ColTime, MeterTable::ReadingTimeText(when.time()) + QStringLiteral(", ")
                                 + MeterTable::ReadingDateText(when.date()));
    SetCell(target, ColHeard, QString());
    writeReading(target, row, reading, when);
    return true;
}

void RadioTable::RefreshRadioRow(int row, const tamrix::RadioRow &radioRow, const RadioReading &reading,
                                 const QDateTime &when)
{
    if (isDataRow(row))
        writeReading(row, radioRow, reading, when);
}

void RadioTable::writeReading(int row, const tamrix::RadioRow &radioRow, const RadioReading &reading,
                              const QDateTime &when)
{
    SetCell(row, ColTelegram, radioRow.telegram);
    SetCell(row, ColValue, reading.value);
    SetCell(row, ColUnit, reading.unit);
    SetCell(row, ColEncryption, reading.encryption);
    SetCell(row, ColRssi, reading.rssi);
    SetCell(row, ColRawTelegram, reading.raw);
    m_heard[row - 1] = when;
    SetCell(row, ColLastHeard, MeterTable::ReadingTimeText(when.time()) + QStringLiteral(", ")
                                   + MeterTable::ReadingDateText(when.date()));
    SetCell(row, ColHeard, QString::number(Cell(row, ColHeard).toInt() + 1));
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
    if (role == Qt::DisplayRole && index.column() == ColLastHeard) {
        // The age beside the time: is the meter still heard?
        const QDateTime heard = m_heard.value(index.row());
        const QString text = Cell(index.row() + 1, index.column());
        if (!heard.isValid() || !m_now.isValid() || m_now < heard)
            return text;
        // Today's time alone: the date is in the cell (and the file) all the same.
        const QString when = heard.date() == m_now.date() ? MeterTable::ReadingTimeText(heard.time()) : text;
        const qint64 secs = heard.secsTo(m_now);
        return secs < 120 ? tr("%1 (%2 s ago)").arg(when).arg(secs) : tr("%1 (%2 min ago)").arg(when).arg(secs / 60);
    }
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
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= Columns)
            return {};
        if (section < ColKey)
            return Titles().at(section);
        // The decoder's columns are not the receiver's: their titles follow the language.
        static const char *const decoded[] = {QT_TR_NOOP("AES-128 key"), QT_TR_NOOP("Value"), QT_TR_NOOP("Unit"),
                                              QT_TR_NOOP("Encryption"),  QT_TR_NOOP("RSSI"),  QT_TR_NOOP("Last heard"),
                                              QT_TR_NOOP("Heard"),       QT_TR_NOOP("Raw telegram")};
        return tr(decoded[section - ColKey]);
    }
    return section + 1;
}

Qt::ItemFlags RadioTable::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

} // namespace ravset
