#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <memory>

#include "engine/archive/ArchiveDatabase.h"
#include "protocol/archive/ArchiveReading.h"
#include "protocol/archive/History.h"

namespace ravset {

class Archive;

// One meter's read-outs as the History window shows them: the table of read-outs (the
// value of the quantity picked, or its consumption per day between read-outs) and the
// series its chart draws. The window binds its controls to this; nothing here draws.
class MeterHistory : public QAbstractTableModel {
    Q_OBJECT
public:
    enum class View { Values, ConsumptionPerDay };

    explicit MeterHistory(QObject *parent = nullptr);

    // Reads the meter's read-outs from the archive (the server's when it answers, else this
    // computer's file). False, with `error()`, when no archive can be read; a meter without
    // read-outs loads fine and shows none.
    bool Load(const Archive &archive, const QString &meterId);
    // The same from read-outs at hand (in time order, with their records).
    void SetReadings(const QString &meterId, QList<archive::ArchivedReading> readings);
    ~MeterHistory() override;

    QString meterId() const { return m_meterId; }
    const QList<archive::ArchivedReading> &readings() const { return m_readings; }
    QString error() const { return m_error; }
    // Set when the server did not answer and this computer's file was read instead.
    QString note() const { return m_note; }

    // The main value first, then every record the read-outs hold.
    const QList<archive::Quantity> &quantities() const { return m_quantities; }
    int quantityIndex() const { return m_quantity; }
    void setQuantity(int index);
    View view() const { return m_view; }
    void setView(View view);

    // What the chart draws: the quantity's numbers, or their consumption per day.
    const archive::Series &series() const { return m_series; }

    // What the table shows, as CSV: the titles, then one line per row.
    QByteArray ShownCsv(QChar separator, const QString &decimalSeparator) const;
    // One row of the table as shown.
    QStringList RowTexts(int row) const;
    QStringList Titles() const;
    // The titles in the language now chosen.
    void Retitle() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, columnCount() - 1); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // The quantity, the view or the read-outs changed: the chart draws `series()` anew.
    void seriesChanged();

private:
    void rebuild();
    void reset(const QString &meterId, QList<archive::ArchivedReading> readings, QList<archive::Quantity> quantities);
    // A record's values are read from the archive when it is picked, for a meter's tens of
    // thousands of read-outs are read fastest without them.
    bool fetchRecords();
    const archive::Quantity &quantity() const { return m_quantities[m_quantity]; }

    QString m_meterId;
    QList<archive::ArchivedReading> m_readings;
    QList<archive::Quantity> m_quantities;
    int m_quantity = 0;
    View m_view = View::Values;
    archive::Series m_values;
    archive::Series m_series;
    QString m_error;
    QString m_note;
    // The archive the read-outs came from (none for read-outs at hand) and their rows there.
    std::unique_ptr<archive::ArchiveDatabase> m_reader;
    QList<qint64> m_rowIds;
};

} // namespace ravset
