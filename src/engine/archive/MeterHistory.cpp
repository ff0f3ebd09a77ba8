#include "engine/archive/MeterHistory.h"

#include "engine/archive/Archive.h"
#include "protocol/archive/ArchiveCsv.h"
#include "protocol/decode/Conversions.h"
#include "protocol/decode/DecodeOptions.h"
#include "protocol/network/MeterCsv.h"

namespace ravset {

using namespace archive;

namespace {

// The columns of the two views; the consumption view shows time, consumption, unit and days.
constexpr int ColValue = 1;
constexpr int ValueColumns = 7;
constexpr int ColDays = 3;
constexpr int ConsumptionColumns = 4;

constexpr double MsPerDay = 86400000.0;

QString Number(double value, int decimals)
{
    return FormatFixed(value, 12, DecodeOptions::SystemDecimalSeparator(), decimals);
}

} // namespace

MeterHistory::MeterHistory(QObject *parent) : QAbstractTableModel(parent)
{
    m_quantities = QuantitiesOf({});
}

MeterHistory::~MeterHistory() = default;

bool MeterHistory::Load(const Archive &archive, const QString &meterId)
{
    m_error.clear();
    m_note.clear();
    m_reader.reset();
    bool fellBack = false;
    QString error;
    std::unique_ptr<ArchiveDatabase> reader = archive.openReader(&error, &fellBack);
    const auto failed = [&](const QString &why) {
        m_error = why;
        reset(meterId, {}, QuantitiesOf({}));
        return false;
    };
    if (!reader)
        return failed(error);
    if (fellBack)
        m_note = tr("The archive server does not answer: this computer's read-outs are shown.");
    ReadingFilter filter;
    filter.meterId = meterId;
    filter.withRecords = false;
    QList<qint64> rowIds;
    std::optional<QList<ArchivedReading>> readings = reader->readings(filter, &rowIds);
    std::optional<QList<Quantity>> records = readings ? reader->recordQuantities(meterId) : std::nullopt;
    if (!readings || !records)
        return failed(reader->error());
    QList<Quantity> quantities = QuantitiesOf(*readings); // the main value, with its newest unit
    quantities.append(*records);
    m_reader = std::move(reader);
    m_rowIds = std::move(rowIds);
    reset(meterId, std::move(*readings), std::move(quantities));
    return true;
}

void MeterHistory::SetReadings(const QString &meterId, QList<ArchivedReading> readings)
{
    m_reader.reset();
    m_rowIds.clear();
    QList<Quantity> quantities = QuantitiesOf(readings);
    reset(meterId, std::move(readings), std::move(quantities));
}

void MeterHistory::reset(const QString &meterId, QList<ArchivedReading> readings, QList<Quantity> quantities)
{
    beginResetModel();
    m_meterId = meterId;
    m_readings = std::move(readings);
    m_quantities = std::move(quantities);
    m_quantity = 0;
    rebuild();
    endResetModel();
    Q_EMIT seriesChanged();
}

bool MeterHistory::fetchRecords()
{
    if (!m_reader || quantity().main)
        return true;
    const std::optional<QHash<qint64, ArchivedRecord>> records = m_reader->recordsOf(m_meterId, quantity());
    if (!records) {
        m_error = m_reader->error();
        return false;
    }
    for (qsizetype k = 0; k < m_readings.size(); ++k) {
        const auto it = records->constFind(m_rowIds.value(k));
        m_readings[k].records = it == records->constEnd() ? QList<ArchivedRecord>{} : QList<ArchivedRecord>{*it};
    }
    return true;
}

void MeterHistory::setQuantity(int index)
{
    if (index < 0 || index >= m_quantities.size() || index == m_quantity)
        return;
    beginResetModel();
    m_quantity = index;
    fetchRecords();
    rebuild();
    endResetModel();
    Q_EMIT seriesChanged();
}

void MeterHistory::setView(View view)
{
    if (view == m_view)
        return;
    beginResetModel();
    m_view = view;
    rebuild();
    endResetModel();
    Q_EMIT seriesChanged();
}

void MeterHistory::rebuild()
{
    m_values = SeriesOf(m_readings, quantity());
    m_series = m_view == View::Values ? m_values : ConsumptionPerDay(m_values);
}

int MeterHistory::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return int(m_view == View::Values ? m_readings.size() : m_series.points.size());
}

int MeterHistory::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : (m_view == View::Values ? ValueColumns : ConsumptionColumns);
}

QStringList MeterHistory::Titles() const
{
    if (m_view == View::Values)
        return {tr("Time"), tr("Value"), tr("Unit"), tr("Channel"), tr("Address"), tr("Access"), tr("Status")};
    return {tr("Time"), tr("Consumption per day"), tr("Unit"), tr("Days")};
}

QStringList MeterHistory::RowTexts(int row) const
{
    if (m_view == View::Values) {
        const ArchivedReading &r = m_readings[row];
        const QString value = ValueTextOf(r, quantity());
        const bool has = !value.isEmpty();
        return {LocalTimeText(r.timeMs),
                metercsv::ExportValueText(value, DecodeOptions::SystemDecimalSeparator()),
                has ? (quantity().main ? r.mainUnit : quantity().unit) : QString(),
                r.channel,
                OptionalText(r.address),
                QString::number(r.accessNumber),
                HexByte(std::uint8_t(r.status))};
    }
    const SeriesPoint &p = m_series.points[row];
    return {LocalTimeText(p.timeMs), Number(p.value, 3), m_series.unit, Number(p.sinceMs / MsPerDay, 2)};
}

QVariant MeterHistory::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return RowTexts(index.row()).value(index.column());
}

QVariant MeterHistory::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    return Titles().value(section);
}

QByteArray MeterHistory::ShownCsv(QChar separator, const QString &decimalSeparator) const
{
    QString text = CsvLine(Titles(), separator);
    const QString shownMark = DecodeOptions::SystemDecimalSeparator();
    for (int row = 0; row < rowCount(); ++row) {
        QStringList fields = RowTexts(row);
        // The table shows numbers with the computer's decimal mark; the file takes the export's.
        const QList<int> numbers = m_view == View::Values ? QList<int>{ColValue} : QList<int>{ColValue, ColDays};
        for (int c : numbers)
            fields[c] = metercsv::ExportValueText(ArchivedValueText(fields[c], shownMark, nullptr), decimalSeparator);
        text += CsvLine(fields, separator);
    }
    return text.toUtf8();
}

} // namespace ravset
