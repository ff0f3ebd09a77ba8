#include "engine/network/MeterTable.h"

#include <QLocale>
#include <QRegularExpression>

#include "protocol/network/MeterCsv.h"

static_assert(ravset::metercsv::MaxImportedRows == ravset::MeterTable::MaxRows - 2,
              "the table file imports as many rows as the table holds, less the title and growth rows");

namespace ravset {

namespace {
QString cut(const QString &text, int length) { return text.left(length); }
} // namespace

MeterTable::MeterTable(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.append(Titles());
    m_rows.append(emptyRow());
}

QStringList MeterTable::Titles()
{
    // Every title ends with one space.
    return {tr("ID "),     tr("Addr. "), tr("AES-128 key "), tr("Mfr. "),   tr("Value "),  tr("Unit "),
            tr("Medium "), tr("Time "),  tr("Date "),        tr("Status "), tr("Pulse "), tr("Model ")};
}

QStringList MeterTable::emptyRow() const
{
    QStringList row;
    row.reserve(m_columns);
    for (int c = 0; c < m_columns; ++c)
        row.append(QString());
    return row;
}

QString MeterTable::Cell(int row, int column) const
{
    if (row < 0 || row >= gridRowCount() || column < 0 || column >= m_columns)
        return {};
    return m_rows[row][column];
}

QStringList MeterTable::Row(int row) const
{
    if (row < 0 || row >= gridRowCount())
        return {};
    return m_rows[row];
}

void MeterTable::SetCell(int row, int column, const QString &text)
{
    if (row < 1 || row >= gridRowCount() || column < 0 || column >= m_columns)
        return;
    if (m_rows[row][column] == text)
        return;
    m_rows[row][column] = text;
    const QModelIndex i = index(row - 1, column);
    Q_EMIT dataChanged(i, i);
}

QVector<AddressHolder> MeterTable::AddressHolders() const
{
    QVector<AddressHolder> holders;
    holders.reserve(gridRowCount() - 1);
    for (int row = 1; row < gridRowCount(); ++row)
        holders.append({row, m_rows[row][ColId], m_rows[row][ColAddress], {}});
    return holders;
}

void MeterTable::Retitle()
{
    const QStringList titles = Titles();
    for (int c = 0; c < FixedColumns; ++c)
        m_rows[0][c] = titles[c];
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

void MeterTable::SetExtraColumnCount(int extra)
{
    const int columns = FixedColumns + qMax(0, extra);
    if (columns == m_columns)
        return;
    beginResetModel();
    m_columns = columns;
    for (QStringList &row : m_rows) {
        while (row.size() > columns)
            row.removeLast();
        while (row.size() < columns)
            row.append(QString());
    }
    endResetModel();
}

void MeterTable::resizeRows(int count)
{
    count = qBound(2, count, MaxRows);
    while (gridRowCount() > count)
        m_rows.removeLast();
    while (gridRowCount() < count)
        m_rows.append(emptyRow());
    if (m_currentRow >= count)
        m_currentRow = count - 1;
}

void MeterTable::SetDataRows(const QVector<QStringList> &rows, bool trailingEmptyRow)
{
    beginResetModel();
    m_rows.resize(1);
    for (const QStringList &source : rows) {
        if (gridRowCount() >= MaxRows)
            break;
        QStringList row = emptyRow();
        for (int c = 0; c < m_columns && c < source.size(); ++c)
            row[c] = source[c];
        m_rows.append(row);
    }
    if (trailingEmptyRow && gridRowCount() < MaxRows)
        m_rows.append(emptyRow());
    resizeRows(gridRowCount());
    endResetModel();
}

// --- selection flags ---

bool MeterTable::RowSelected(int row) const
{
    return row >= 1 && row <= MaxRows && m_flags.test(size_t(row));
}

void MeterTable::SetRowSelected(int row, bool selected)
{
    if (row < 1 || row > MaxRows)
        return;
    m_flags.set(size_t(row), selected);
    Q_EMIT rowFlagsChanged();
}

void MeterTable::ToggleRowSelected(int row)
{
    SetRowSelected(row, !RowSelected(row));
}

void MeterTable::ClearRowFlags()
{
    m_flags.reset();
    Q_EMIT rowFlagsChanged();
}

void MeterTable::SelectAllDataRows()
{
    for (int r = 1; r < gridRowCount(); ++r)
        m_flags.set(size_t(r));
    Q_EMIT rowFlagsChanged();
}

int MeterTable::CountSelectedRows() const
{
    int n = 0;
    for (int r = 1; r < gridRowCount(); ++r)
        n += RowSelected(r) ? 1 : 0;
    return n;
}

int MeterTable::NextSelectedRow(int row) const
{
    for (int r = qMax(row + 1, 1); r < gridRowCount(); ++r)
        if (RowSelected(r))
            return r;
    return 0;
}

// --- focus and the selected meter ---

void MeterTable::SetSelectedMeter(const QString &id, const QString &address)
{
    m_selectedId = cut(id, MaxSelectedTextLength);
    m_selectedAddress = cut(address, MaxSelectedTextLength);
    Q_EMIT selectedMeterChanged();
}

void MeterTable::FocusCell(int column, int row)
{
    m_currentColumn = column;
    m_currentRow = row;
    if (row <= 0 || row >= gridRowCount())
        return;
    m_selectedId = cut(Cell(row, ColId), MaxSelectedTextLength);
    m_selectedAddress = cut(Cell(row, ColAddress), MaxSelectedTextLength);
    if (m_selectedAddress.isEmpty())
        m_selectedAddress = NoAddress;
    const QString aes = Cell(row, ColAesKey);
    m_labelAes = aes.isEmpty() ? QString() : QStringLiteral("AES: ") + aes;
    Q_EMIT focusedMeterFields(Cell(row, ColId), aes);
    Q_EMIT selectedMeterChanged();
}

QString MeterTable::LabelIdText() const
{
    return QStringLiteral("ID:") + m_selectedId;
}

QString MeterTable::LabelAddrText() const
{
    return m_selectedAddress == NoAddress ? QStringLiteral("Addr.:")
                                          : QStringLiteral("Addr.:") + m_selectedAddress;
}

void MeterTable::ShowSelectedMeter()
{
    if (m_selectedAddress.isEmpty())
        m_selectedAddress = NoAddress;
    if (m_selectedId == QLatin1String("FFFFFFFF"))
        m_selectedAddress = NoAddress;
    Q_EMIT selectedMeterChanged();
    int last = 0;
    for (int r = 1; r < gridRowCount(); ++r)
        if (m_rows[r][ColAddress] == m_selectedAddress)
            last = r;
    if (last == 0)
        return;
    FocusCell(m_currentColumn, last);
    Q_EMIT focusMoved(last, m_currentColumn);
}

// --- placement ---

QString MeterTable::ReadingTimeText(const QTime &time)
{
    // The locale's long time format without its time-zone part.
    static const QString format = [] {
        QString f = QLocale::system().timeFormat(QLocale::LongFormat);
        f.remove(QRegularExpression(QStringLiteral("\\s*t+\\s*")));
        f = f.trimmed();
        return f.isEmpty() ? QStringLiteral("HH:mm:ss") : f;
    }();
    return QLocale::system().toString(time, format);
}

QString MeterTable::DecodedAtText(const QDateTime &when)
{
    return QStringLiteral("Decoded at ") + ReadingTimeText(when.time()) + QStringLiteral(", ") + ReadingDateText(when.date());
}

QString MeterTable::ReadingDateText(const QDate &date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

void MeterTable::writeReading(int row, const MeterReading &reading, const QDateTime &when)
{
    QStringList &cells = m_rows[row];
    cells[ColId] = reading.id;
    cells[ColAddress] = QString::number(reading.address);
    cells[ColManufacturer] = reading.manufacturer;
    cells[ColValue] = reading.value;
    cells[ColUnit] = reading.unit;
    cells[ColMedium] = reading.medium;
    cells[ColTime] = ReadingTimeText(when.time());
    cells[ColDate] = ReadingDateText(when.date());
    cells[ColStatus] = reading.status;
    cells[ColPulse] = reading.pulse;
    cells[ColModel] = reading.model;
    emitRowChanged(row);
}

void MeterTable::emitRowChanged(int row)
{
    Q_EMIT dataChanged(index(row - 1, 0), index(row - 1, m_columns - 1));
}

void MeterTable::afterWrittenRow(int row)
{
    m_selectedId = cut(m_rows[row][ColId], MaxSelectedTextLength);
    m_selectedAddress = cut(m_rows[row][ColAddress], MaxSelectedTextLength);
    ShowSelectedMeter();
}

std::optional<int> MeterTable::freeLastRow()
{
    const int last = gridRowCount() - 1;
    if (m_rows[last] == emptyRow())
        return last;
    // The last row holds a meter of its own (an imported table ends so): never written over.
    if (gridRowCount() >= MaxRows)
        return std::nullopt;
    beginInsertRows({}, last, last);
    m_rows.append(emptyRow());
    endInsertRows();
    return last + 1;
}

void MeterTable::growAfterLastRow()
{
    if (gridRowCount() >= MaxRows)
        return;
    beginInsertRows({}, gridRowCount() - 1, gridRowCount() - 1);
    m_rows.append(emptyRow());
    endInsertRows();
}

bool MeterTable::appendReading(const MeterReading &reading, const QDateTime &when)
{
    const std::optional<int> row = freeLastRow();
    if (!row)
        return false;
    writeReading(*row, reading, when);
    growAfterLastRow();
    afterWrittenRow(*row);
    return true;
}

bool MeterTable::ListSharedId(const QString &id)
{
    bool listed = false;
    for (int r = 1; r < gridRowCount(); ++r) {
        if (m_rows[r][ColId] != id)
            continue;
        m_rows[r][ColModel] = SharedIdNote;
        emitRowChanged(r);
        listed = true;
    }
    if (listed)
        return true;
    const std::optional<int> row = freeLastRow();
    if (!row)
        return false;
    m_rows[*row][ColId] = id;
    m_rows[*row][ColModel] = SharedIdNote;
    emitRowChanged(*row);
    growAfterLastRow();
    return true;
}

bool MeterTable::PlaceReading(const MeterReading &reading, PlacementMode mode, const QDateTime &when)
{
    if (mode == PlacementMode::Append)
        return appendReading(reading, when);
    const int column = mode == PlacementMode::ById ? ColId : ColAddress;
    const QString key = mode == PlacementMode::ById ? reading.id : QString::number(reading.address);
    bool written = false;
    for (int r = 1; r < gridRowCount(); ++r) {
        if (m_rows[r][column] != key)
            continue;
        writeReading(r, reading, when);
        afterWrittenRow(r);
        written = true;
    }
    if (!written && mode == PlacementMode::ById)
        return appendReading(reading, when);
    return true;
}

// --- editing ---

void MeterTable::ClearTable()
{
    beginResetModel();
    for (int r = 1; r < gridRowCount(); ++r) {
        m_flags.reset(size_t(r));
        m_rows[r] = emptyRow();
    }
    resizeRows(2);
    // No meter is left to point at: the selected meter and its labels go, and no data row
    // has the focus (the grid loses its current cell with the rows).
    m_currentRow = 0;
    m_selectedId.clear();
    m_selectedAddress = NoAddress;
    m_labelAes.clear();
    endResetModel();
    Q_EMIT rowFlagsChanged();
    Q_EMIT selectedMeterChanged();
}

void MeterTable::DeleteCurrentRow()
{
    if (m_currentRow <= 0 || m_currentRow >= gridRowCount())
        return;
    beginResetModel();
    if (gridRowCount() == 2) {
        m_rows[1] = emptyRow();
    } else {
        m_rows.removeAt(m_currentRow);
        if (m_currentRow >= gridRowCount())
            m_currentRow = gridRowCount() - 1;
    }
    endResetModel();
    // The focused row now holds another meter (or none): show what is focused.
    FocusCell(m_currentColumn, m_currentRow);
    Q_EMIT focusMoved(m_currentRow, m_currentColumn);
}

void MeterTable::InsertRowBelow()
{
    // A full table has no room for another row; the command does nothing then.
    if (gridRowCount() >= MaxRows)
        return;
    const int at = qMin(m_currentRow, gridRowCount() - 1) + 1;
    beginInsertRows({}, at - 1, at - 1);
    m_rows.insert(at, emptyRow());
    endInsertRows();
}

// --- QAbstractTableModel ---

int MeterTable::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : gridRowCount() - 1;
}

int MeterTable::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant MeterTable::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int row = index.row() + 1;
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Cell(row, index.column());
    case Qt::UserRole: // the row's selection flag
        return RowSelected(row);
    default:
        return {};
    }
}

QVariant MeterTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return Cell(0, section);
    return section + 1;
}

Qt::ItemFlags MeterTable::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    const Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    return index.column() == ColAddress ? flags | Qt::ItemIsEditable : flags;
}

QString MeterTable::AddressEditFault(const QString &text)
{
    return metercsv::AddressFieldFault(text);
}

bool MeterTable::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != ColAddress)
        return false;
    const QString text = value.toString();
    if (!AddressEditFault(text).isEmpty())
        return false;
    const int row = index.row() + 1;
    SetCell(row, ColAddress, text);
    // The selected meter follows its row's new address.
    if (row == m_currentRow)
        FocusCell(m_currentColumn, row);
    return true;
}

} // namespace ravset
