#include "engine/archive/ArchiveDatabase.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QVariant>

namespace ravset::archive {

namespace {

// How long a write waits for another program's transaction on the same file.
constexpr int BusyTimeoutMs = 30000;

QString NewConnectionName()
{
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("ravset-archive-%1").arg(counter.fetchAndAddRelaxed(1));
}

template <typename T>
QVariant Nullable(const std::optional<T> &value)
{
    return value ? QVariant::fromValue(*value) : QVariant(QMetaType::fromType<T>());
}

// Text columns are NOT NULL: an empty text is stored empty, never as NULL.
QVariant Text(const QString &text)
{
    return text.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(text);
}

template <typename T>
std::optional<T> Optional(const QVariant &value)
{
    if (value.isNull())
        return std::nullopt;
    return value.value<T>();
}

// The columns of a read-out, in the order ReadingOf reads them; the telegram last.
const QString ReadingColumns = QStringLiteral(
    "id, uid, time_ms, source, channel, meter_id, manufacturer, version, medium, address, access_number, status, "
    "main_value, main_number, main_unit");

ArchivedReading ReadingOf(const QSqlQuery &q, bool withTelegram)
{
    ArchivedReading r;
    r.uid = q.value(1).toString();
    r.timeMs = q.value(2).toLongLong();
    r.source = SourceFromName(q.value(3).toString()).value_or(Source::Wired);
    r.channel = q.value(4).toString();
    r.meterId = q.value(5).toString();
    r.manufacturer = q.value(6).toString();
    r.version = q.value(7).toInt();
    r.medium = q.value(8).toString();
    r.address = Optional<int>(q.value(9));
    r.accessNumber = q.value(10).toInt();
    r.status = q.value(11).toInt();
    r.mainValue = q.value(12).toString();
    r.mainNumeric = Optional<double>(q.value(13));
    r.mainUnit = q.value(14).toString();
    if (withTelegram)
        r.telegram = q.value(15).toByteArray();
    return r;
}

const QString RecordColumns = QStringLiteral(
    "c.reading_id, c.number, c.value, c.value_number, c.unit, c.quantity, c.function, c.storage, c.tariff, "
    "c.subunit, c.dif, c.vif");

ArchivedRecord RecordOf(const QSqlQuery &q)
{
    ArchivedRecord r;
    r.number = q.value(1).toInt();
    r.value = q.value(2).toString();
    r.numeric = Optional<double>(q.value(3));
    r.unit = q.value(4).toString();
    r.quantity = q.value(5).toString();
    r.function = q.value(6).toString();
    r.storage = Optional<qint64>(q.value(7));
    r.tariff = Optional<int>(q.value(8));
    r.subunit = Optional<int>(q.value(9));
    r.dif = q.value(10).toString();
    r.vif = q.value(11).toString();
    return r;
}

} // namespace

ArchiveDatabase::ArchiveDatabase() : m_connection(NewConnectionName()) {}

ArchiveDatabase::~ArchiveDatabase()
{
    close();
}

void ArchiveDatabase::close()
{
    if (!m_db.isValid())
        return;
    m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

bool ArchiveDatabase::isOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

bool ArchiveDatabase::fail(const QString &what, const QString &reason)
{
    m_error = m_place + QLatin1Char(' ') + what + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
    return false;
}

bool ArchiveDatabase::exec(const QString &statement)
{
    QSqlQuery query(m_db);
    if (query.exec(statement))
        return true;
    m_error = SqlReason(query.lastError());
    return false;
}

bool ArchiveDatabase::openFile(const QString &path, Access access)
{
    close();
    m_dialect = Dialect::Sqlite;
    m_place = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(SqliteDriver)))
        return fail(QStringLiteral("cannot be opened"), QStringLiteral("Qt's SQLite driver is not installed"));
    if (QFileInfo(path).isDir())
        return fail(QStringLiteral("cannot be opened"), QStringLiteral("it is a folder"));
    const bool reading = access == Access::Read;
    if (reading && !QFileInfo::exists(path))
        return fail(QStringLiteral("cannot be opened"), QStringLiteral("there is no such file"));
    m_db = QSqlDatabase::addDatabase(QLatin1String(SqliteDriver), m_connection);
    m_db.setDatabaseName(path);
    // Another program writing the same file holds its lock for one transaction: wait for it.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs)
                           + (reading ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    if (!m_db.open())
        return fail(QStringLiteral("cannot be opened"), SqlReason(m_db.lastError()));
    if (!reading)
        return prepare();
    QString error;
    int version = 0;
    if (!CheckSchema(m_db, m_dialect, ArchiveSchemaSteps(), &error, &version))
        return fail(error, QString());
    if (version != CurrentSchemaVersion())
        return fail(version == 0 ? QStringLiteral("holds no read-outs yet")
                                 : QStringLiteral("was written by an earlier version of the program; it is brought up "
                                                  "to date when the program next archives into it"),
                    QString());
    m_error.clear();
    return true;
}

bool ArchiveDatabase::openServer(const ArchiveSettings &settings, int connectTimeoutS)
{
    close();
    m_dialect = Dialect::Postgres;
    m_place = settings.serverText();
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(PostgresDriver)))
        return fail(QStringLiteral("cannot be reached"),
                    QStringLiteral("Qt's PostgreSQL driver is not installed (libqt6sql6-psql)"));
    m_db = QSqlDatabase::addDatabase(QLatin1String(PostgresDriver), m_connection);
    m_db.setHostName(settings.host.isEmpty() ? QStringLiteral("localhost") : settings.host);
    m_db.setPort(settings.port);
    m_db.setDatabaseName(settings.database);
    m_db.setUserName(settings.user);
    // No password here: the PostgreSQL client reads PGPASSWORD or its password file itself.
    m_db.setConnectOptions(QStringLiteral("connect_timeout=%1").arg(qMax(1, connectTimeoutS)));
    if (!m_db.open())
        return fail(QStringLiteral("cannot be reached"), SqlReason(m_db.lastError()));
    return prepare();
}

bool ArchiveDatabase::prepare()
{
    QString error;
    // A damaged, foreign or later file is refused before anything is written to it.
    if (!CheckSchema(m_db, m_dialect, ArchiveSchemaSteps(), &error))
        return fail(error, QString());
    // Readers go on while a program writes, and a commit waits for the disk only as long
    // as the write-ahead log needs.
    if (m_dialect == Dialect::Sqlite && (!journalInWal() || !exec(QStringLiteral("PRAGMA synchronous = NORMAL"))))
        return fail(QStringLiteral("cannot be written"), m_error);
    if (!PrepareSchema(m_db, m_dialect, ArchiveSchemaSteps(), &error))
        return fail(error, QString());
    m_error.clear();
    return true;
}

bool ArchiveDatabase::journalInWal()
{
    // Switching a file to the write-ahead log needs it to itself: another program opening the
    // same new file at this moment makes SQLite answer "locked" at once, without its busy
    // wait. Wait for the other program here (it holds the file for a moment only).
    QDeadlineTimer deadline(BusyTimeoutMs);
    for (;;) {
        QSqlQuery query(m_db);
        if (query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return true;
        m_error = SqlReason(query.lastError());
        const QString code = query.lastError().nativeErrorCode();
        const bool busy = code == QLatin1String("5") || code == QLatin1String("6"); // SQLITE_BUSY, SQLITE_LOCKED
        if (!busy || deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
}

bool ArchiveDatabase::insert(const QList<ArchivedReading> &readings, bool pending)
{
    if (readings.isEmpty())
        return true;
    const bool pg = m_dialect == Dialect::Postgres;
    const auto failed = [this](QString reason) {
        exec(QStringLiteral("ROLLBACK"));
        return fail(QStringLiteral("cannot be written"), reason);
    };
    if (!exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return fail(QStringLiteral("cannot be written"), m_error);

    QSqlQuery reading(m_db);
    const QString insertReading = QStringLiteral(
        "INSERT INTO readings (uid, time_ms, source, channel, meter_id, manufacturer, version, medium, address, "
        "access_number, status, telegram, main_value, main_number, main_unit, pending) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uid) DO NOTHING");
    if (!reading.prepare(pg ? insertReading + QStringLiteral(" RETURNING id") : insertReading))
        return failed(SqlReason(reading.lastError()));
    QSqlQuery record(m_db);
    if (!record.prepare(QStringLiteral(
            "INSERT INTO records (reading_id, position, number, value, value_number, unit, quantity, function, "
            "storage, tariff, subunit, dif, vif) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")))
        return failed(SqlReason(record.lastError()));

    for (const ArchivedReading &r : readings) {
        const QVariantList values{Text(r.uid),
                                  r.timeMs,
                                  SourceName(r.source),
                                  r.channel,
                                  r.meterId,
                                  r.manufacturer,
                                  r.version,
                                  r.medium,
                                  Nullable(r.address),
                                  r.accessNumber,
                                  r.status,
                                  r.telegram.isNull() ? QByteArray("") : r.telegram,
                                  Text(r.mainValue),
                                  Nullable(r.mainNumeric),
                                  Text(r.mainUnit),
                                  pending ? 1 : 0};
        for (qsizetype k = 0; k < values.size(); ++k)
            reading.bindValue(int(k), values[k]);
        if (!reading.exec())
            return failed(SqlReason(reading.lastError()));
        qint64 id = 0;
        if (pg) {
            if (!reading.next())
                continue; // the archive holds this read-out already
            id = reading.value(0).toLongLong();
            reading.finish();
        } else {
            if (reading.numRowsAffected() != 1)
                continue;
            id = reading.lastInsertId().toLongLong();
        }
        for (qsizetype k = 0; k < r.records.size(); ++k) {
            const ArchivedRecord &c = r.records[k];
            const QVariantList fields{id,
                                      int(k),
                                      c.number,
                                      Text(c.value),
                                      Nullable(c.numeric),
                                      Text(c.unit),
                                      Text(c.quantity),
                                      Text(c.function),
                                      Nullable(c.storage),
                                      Nullable(c.tariff),
                                      Nullable(c.subunit),
                                      Text(c.dif),
                                      Text(c.vif)};
            for (qsizetype f = 0; f < fields.size(); ++f)
                record.bindValue(int(f), fields[f]);
            if (!record.exec())
                return failed(SqlReason(record.lastError()));
        }
    }
    reading.finish();
    record.finish();
    if (!exec(QStringLiteral("COMMIT")))
        return failed(m_error);
    return true;
}

namespace {

// The WHERE clause of a filter and its values.
struct Where {
    QString sql;
    QVariantList values;
};

Where WhereOf(const ReadingFilter &filter, const QString &table)
{
    QStringList terms;
    Where where;
    if (!filter.meterId.isEmpty()) {
        terms << table + QStringLiteral(".meter_id = ?");
        where.values << filter.meterId;
    }
    if (filter.fromMs) {
        terms << table + QStringLiteral(".time_ms >= ?");
        where.values << *filter.fromMs;
    }
    if (filter.toMs) {
        terms << table + QStringLiteral(".time_ms <= ?");
        where.values << *filter.toMs;
    }
    if (!terms.isEmpty())
        where.sql = QStringLiteral(" WHERE ") + terms.join(QStringLiteral(" AND "));
    return where;
}

bool Run(QSqlQuery &query, const QString &sql, const QVariantList &values)
{
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return false;
    for (qsizetype k = 0; k < values.size(); ++k)
        query.bindValue(int(k), values[k]);
    return query.exec();
}

} // namespace

std::optional<QList<ArchivedReading>> ArchiveDatabase::readings(const ReadingFilter &filter, QList<qint64> *rowIds)
{
    const Where readingsWhere = WhereOf(filter, QStringLiteral("readings"));
    QSqlQuery q(m_db);
    const QString columns = filter.withTelegrams ? ReadingColumns + QStringLiteral(", telegram") : ReadingColumns;
    if (!Run(q, QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM readings") + readingsWhere.sql
                    + QStringLiteral(" ORDER BY time_ms, id"),
             readingsWhere.values)) {
        fail(QStringLiteral("cannot be read"), SqlReason(q.lastError()));
        return std::nullopt;
    }
    QList<ArchivedReading> result;
    QHash<qint64, qsizetype> byId;
    if (rowIds)
        rowIds->clear();
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        byId.insert(id, result.size());
        if (rowIds)
            rowIds->append(id);
        result.append(ReadingOf(q, filter.withTelegrams));
    }
    q.finish();
    if (result.isEmpty() || !filter.withRecords)
        return result;

    const Where recordsWhere = WhereOf(filter, QStringLiteral("r"));
    QSqlQuery c(m_db);
    if (!Run(c, QStringLiteral("SELECT ") + RecordColumns
                    + QStringLiteral(" FROM records c JOIN readings r ON r.id = c.reading_id") + recordsWhere.sql
                    + QStringLiteral(" ORDER BY c.reading_id, c.position"),
             recordsWhere.values)) {
        fail(QStringLiteral("cannot be read"), SqlReason(c.lastError()));
        return std::nullopt;
    }
    qint64 lastId = -1;
    ArchivedReading *owner = nullptr;
    while (c.next()) {
        const qint64 id = c.value(0).toLongLong();
        if (id != lastId) {
            lastId = id;
            const auto it = byId.constFind(id);
            // A read-out stored after the first query ran has no place in this result.
            owner = it == byId.constEnd() ? nullptr : &result[*it];
        }
        if (owner)
            owner->records.append(RecordOf(c));
    }
    return result;
}

std::optional<QList<Quantity>> ArchiveDatabase::recordQuantities(const QString &meterId)
{
    QSqlQuery kinds(m_db);
    if (!Run(kinds,
             QStringLiteral("SELECT DISTINCT c.number, c.dif, c.vif FROM records c JOIN readings r ON r.id = c.reading_id "
                            "WHERE r.meter_id = ? ORDER BY c.number, c.dif, c.vif"),
             {meterId})) {
        fail(QStringLiteral("cannot be read"), SqlReason(kinds.lastError()));
        return std::nullopt;
    }
    QList<Quantity> quantities;
    while (kinds.next()) {
        Quantity q;
        q.main = false;
        q.number = kinds.value(0).toInt();
        q.dif = kinds.value(1).toString();
        q.vif = kinds.value(2).toString();
        quantities.append(q);
    }
    kinds.finish();
    // Each one's texts from its newest read-out.
    QSqlQuery newest(m_db);
    newest.setForwardOnly(true);
    newest.prepare(QStringLiteral(
        "SELECT c.unit, c.quantity, c.function, c.storage, c.tariff FROM readings r JOIN records c ON c.reading_id = r.id "
        "WHERE r.meter_id = ? AND c.number = ? AND c.dif = ? AND c.vif = ? ORDER BY r.time_ms DESC, r.id DESC LIMIT 1"));
    for (Quantity &q : quantities) {
        for (const QVariant &v : {QVariant(meterId), QVariant(q.number), QVariant(q.dif), QVariant(q.vif)})
            newest.addBindValue(v);
        if (!newest.exec()) {
            fail(QStringLiteral("cannot be read"), SqlReason(newest.lastError()));
            return std::nullopt;
        }
        if (newest.next()) {
            q.unit = newest.value(0).toString();
            q.name = newest.value(1).toString();
            q.function = newest.value(2).toString();
            q.storage = Optional<qint64>(newest.value(3));
            q.tariff = Optional<int>(newest.value(4));
        }
        newest.finish();
    }
    return quantities;
}

std::optional<QHash<qint64, ArchivedRecord>> ArchiveDatabase::recordsOf(const QString &meterId, const Quantity &quantity)
{
    QSqlQuery c(m_db);
    if (!Run(c, QStringLiteral("SELECT ") + RecordColumns
                    + QStringLiteral(" FROM records c JOIN readings r ON r.id = c.reading_id "
                                     "WHERE r.meter_id = ? AND c.number = ? AND c.dif = ? AND c.vif = ?"),
             {meterId, quantity.number, quantity.dif, quantity.vif})) {
        fail(QStringLiteral("cannot be read"), SqlReason(c.lastError()));
        return std::nullopt;
    }
    QHash<qint64, ArchivedRecord> records;
    while (c.next())
        records.insert(c.value(0).toLongLong(), RecordOf(c));
    return records;
}

std::optional<QStringList> ArchiveDatabase::meterIds()
{
    QSqlQuery q(m_db);
    if (!Run(q, QStringLiteral("SELECT DISTINCT meter_id FROM readings ORDER BY meter_id"), {})) {
        fail(QStringLiteral("cannot be read"), SqlReason(q.lastError()));
        return std::nullopt;
    }
    QStringList ids;
    while (q.next())
        ids << q.value(0).toString();
    return ids;
}

std::optional<PendingReadings> ArchiveDatabase::pending(int limit)
{
    QSqlQuery q(m_db);
    if (!Run(q, QStringLiteral("SELECT ") + ReadingColumns
                    + QStringLiteral(", telegram FROM readings WHERE pending <> 0 ORDER BY id LIMIT ?"),
             {limit})) {
        fail(QStringLiteral("cannot be read"), SqlReason(q.lastError()));
        return std::nullopt;
    }
    PendingReadings batch;
    QHash<qint64, qsizetype> byId;
    while (q.next()) {
        const qint64 id = q.value(0).toLongLong();
        byId.insert(id, batch.ids.size());
        batch.ids << id;
        batch.readings << ReadingOf(q, true);
    }
    q.finish();
    if (batch.ids.isEmpty())
        return batch;
    QSqlQuery c(m_db);
    if (!Run(c, QStringLiteral("SELECT ") + RecordColumns
                    + QStringLiteral(" FROM records c WHERE c.reading_id >= ? AND c.reading_id <= ? "
                                     "ORDER BY c.reading_id, c.position"),
             {batch.ids.first(), batch.ids.last()})) {
        fail(QStringLiteral("cannot be read"), SqlReason(c.lastError()));
        return std::nullopt;
    }
    while (c.next()) {
        const auto it = byId.constFind(c.value(0).toLongLong());
        if (it != byId.constEnd())
            batch.readings[*it].records.append(RecordOf(c));
    }
    return batch;
}

std::optional<int> ArchiveDatabase::pendingCount()
{
    QSqlQuery q(m_db);
    if (!Run(q, QStringLiteral("SELECT count(*) FROM readings WHERE pending <> 0"), {}) || !q.next()) {
        fail(QStringLiteral("cannot be read"), SqlReason(q.lastError()));
        return std::nullopt;
    }
    return q.value(0).toInt();
}

bool ArchiveDatabase::markSent(const QList<qint64> &ids)
{
    if (ids.isEmpty())
        return true;
    const bool pg = m_dialect == Dialect::Postgres;
    if (!exec(pg ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")))
        return fail(QStringLiteral("cannot be written"), m_error);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE readings SET pending = 0 WHERE id = ?"));
    for (const qint64 id : ids) {
        q.bindValue(0, id);
        if (!q.exec()) {
            const QString reason = SqlReason(q.lastError());
            exec(QStringLiteral("ROLLBACK"));
            return fail(QStringLiteral("cannot be written"), reason);
        }
    }
    if (!exec(QStringLiteral("COMMIT"))) {
        const QString reason = m_error;
        exec(QStringLiteral("ROLLBACK"));
        return fail(QStringLiteral("cannot be written"), reason);
    }
    return true;
}

} // namespace ravset::archive
