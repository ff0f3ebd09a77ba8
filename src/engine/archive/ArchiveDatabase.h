#pragma once
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

#include "engine/archive/ArchiveSchema.h"
#include "protocol/archive/ArchiveReading.h"
#include "protocol/archive/History.h"
#include "protocol/archive/ArchiveSettings.h"

namespace ravset::archive {

// Which read-outs a query returns: one meter's (or every meter's when `meterId` is empty),
// from and to a time (UTC ms, both included; none: no bound).
struct ReadingFilter {
    QString meterId;
    std::optional<qint64> fromMs;
    std::optional<qint64> toMs;
    bool withTelegrams = false; // the raw frames too (the history leaves them out)
    bool withRecords = true;    // the data records too (the history reads those it shows)
};

// Read-outs of the local file that still wait for the server, with their row ids.
struct PendingReadings {
    QList<qint64> ids;
    QList<ArchivedReading> readings;
};

// One connection to an archive, an SQLite file or a PostgreSQL server, used on the thread
// that opened it only (Qt's rule for database connections). Opening checks the archive and
// brings it to this program's layout; every failure keeps the reason, with the place, in
// `error()`.
class ArchiveDatabase {
public:
    ArchiveDatabase();
    ~ArchiveDatabase();
    ArchiveDatabase(const ArchiveDatabase &) = delete;
    ArchiveDatabase &operator=(const ArchiveDatabase &) = delete;

    // How a file is opened: for writing (made when missing, brought up to date) or only for
    // reading (it must exist and be an archive of this version; nothing is written to it).
    enum class Access { Write, Read };
    // Refused: a damaged or foreign file, one of a later version, for writing a file that
    // cannot be written.
    bool openFile(const QString &path, Access access = Access::Write);
    // The server of `settings`; the password comes from the PostgreSQL client's own sources
    // (PGPASSWORD, ~/.pgpass or PGPASSFILE). `connectTimeoutS` bounds the connection attempt.
    bool openServer(const ArchiveSettings &settings, int connectTimeoutS = 5);
    void close();
    bool isOpen() const;
    Dialect dialect() const { return m_dialect; }
    // The file's path or the server ("user@host:port/database").
    QString place() const { return m_place; }
    // What failed last: "<place> <what>: <reason>" (the place first).
    QString error() const { return m_error; }

    // Stores the read-outs in one transaction, every one or none; `pending` marks them as
    // waiting for the server. A read-out whose uid the archive holds already is left out.
    bool insert(const QList<ArchivedReading> &readings, bool pending = false);
    // Read-outs in time order (then in the order they were stored); `rowIds` gets each
    // one's row in this archive.
    std::optional<QList<ArchivedReading>> readings(const ReadingFilter &filter, QList<qint64> *rowIds = nullptr);
    // The records a meter's read-outs hold, one entry for each number, DIF and VIF, by
    // number, each with the unit, name and DIF numbers of its newest read-out (as
    // QuantitiesOf gives them, without the main value).
    std::optional<QList<Quantity>> recordQuantities(const QString &meterId);
    // The meter's records of one quantity, by the row of their read-out.
    std::optional<QHash<qint64, ArchivedRecord>> recordsOf(const QString &meterId, const Quantity &quantity);
    // The meters' IDs the archive holds, sorted.
    std::optional<QStringList> meterIds();

    // The oldest `limit` read-outs waiting for the server (telegrams included).
    std::optional<PendingReadings> pending(int limit);
    std::optional<int> pendingCount();
    bool markSent(const QList<qint64> &ids);

    QSqlDatabase &database() { return m_db; }

private:
    bool prepare();
    bool fail(const QString &what, const QString &reason);
    bool exec(const QString &statement);
    bool journalInWal();

    QString m_connection;
    QSqlDatabase m_db;
    Dialect m_dialect = Dialect::Sqlite;
    QString m_place;
    QString m_error;
};

} // namespace ravset::archive
