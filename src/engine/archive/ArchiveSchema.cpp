#include "engine/archive/ArchiveSchema.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace ravset::archive {

QString SqlReason(const QSqlError &error)
{
    // One line: the PostgreSQL client's messages run over several.
    QString text = error.databaseText().simplified();
    if (text.isEmpty())
        text = error.driverText().simplified();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

const QList<SchemaStep> &ArchiveSchemaSteps()
{
    static const QList<SchemaStep> steps{
        // 1: the read-outs and their records.
        {{QStringLiteral("CREATE TABLE readings ("
                         "id {ID}, "
                         "uid TEXT NOT NULL UNIQUE, "
                         "time_ms BIGINT NOT NULL, "
                         "source TEXT NOT NULL, "
                         "channel TEXT NOT NULL, "
                         "meter_id TEXT NOT NULL, "
                         "manufacturer TEXT NOT NULL, "
                         "version INTEGER NOT NULL, "
                         "medium TEXT NOT NULL, "
                         "address INTEGER, "
                         "access_number INTEGER NOT NULL, "
                         "status INTEGER NOT NULL, "
                         "telegram {BLOB} NOT NULL, "
                         "main_value TEXT NOT NULL, "
                         "main_number DOUBLE PRECISION, "
                         "main_unit TEXT NOT NULL, "
                         "pending INTEGER NOT NULL DEFAULT 0)"),
          QStringLiteral("CREATE INDEX readings_meter_time ON readings (meter_id, time_ms)"),
          QStringLiteral("CREATE INDEX readings_time ON readings (time_ms)"),
          QStringLiteral("CREATE INDEX readings_pending ON readings (pending) WHERE pending <> 0"),
          QStringLiteral("CREATE TABLE records ("
                         "reading_id BIGINT NOT NULL REFERENCES readings (id) ON DELETE CASCADE, "
                         "position INTEGER NOT NULL, "
                         "number INTEGER NOT NULL, "
                         "value TEXT NOT NULL, "
                         "value_number DOUBLE PRECISION, "
                         "unit TEXT NOT NULL, "
                         "quantity TEXT NOT NULL, "
                         "function TEXT NOT NULL, "
                         "storage BIGINT, "
                         "tariff INTEGER, "
                         "subunit INTEGER, "
                         "dif TEXT NOT NULL, "
                         "vif TEXT NOT NULL, "
                         "PRIMARY KEY (reading_id, position))")}},
    };
    return steps;
}

QString InDialect(const QString &statement, Dialect dialect)
{
    QString s = statement;
    const bool pg = dialect == Dialect::Postgres;
    s.replace(QLatin1String("{ID}"), pg ? QLatin1String("BIGSERIAL PRIMARY KEY") : QLatin1String("INTEGER PRIMARY KEY"));
    s.replace(QLatin1String("{BLOB}"), pg ? QLatin1String("BYTEA") : QLatin1String("BLOB"));
    return s;
}

namespace {

const QString InfoTable = QStringLiteral("archive_info");
// The archive's own table names: a database holding one of them without "archive_info"
// belongs to someone else.
const QStringList OwnTables{InfoTable, QStringLiteral("readings"), QStringLiteral("records")};

bool Exec(QSqlDatabase &db, const QString &statement, QString *error)
{
    QSqlQuery query(db);
    if (query.exec(statement))
        return true;
    if (error)
        *error = SqlReason(query.lastError());
    return false;
}

// SQLite's answer for a file that is no database, or a damaged one.
bool NotADatabase(const QSqlError &error)
{
    const QString code = error.nativeErrorCode();
    return code == QLatin1String("26") || code == QLatin1String("11"); // SQLITE_NOTADB, SQLITE_CORRUPT
}

// The tables of the database (of the current schema on a server).
bool TableNames(QSqlDatabase &db, Dialect dialect, QStringList *names, QString *error, bool *notADatabase = nullptr)
{
    QSqlQuery query(db);
    const QString sql = dialect == Dialect::Sqlite
        ? QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'")
        : QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()");
    if (!query.exec(sql)) {
        *error = SqlReason(query.lastError());
        if (notADatabase)
            *notADatabase = NotADatabase(query.lastError());
        return false;
    }
    while (query.next())
        names->append(query.value(0).toString().toLower());
    return true;
}

// The archive's marker and version; false with `error` when the table cannot be read.
bool ReadInfo(QSqlDatabase &db, QString *format, int *version, QString *error)
{
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT name, value FROM archive_info"))) {
        *error = SqlReason(query.lastError());
        return false;
    }
    *version = -1;
    while (query.next()) {
        const QString name = query.value(0).toString();
        if (name == QLatin1String("format"))
            *format = query.value(1).toString();
        else if (name == QLatin1String("schema")) {
            bool ok = false;
            const int v = query.value(1).toString().toInt(&ok);
            *version = ok ? v : -1;
        }
    }
    return true;
}

bool Begin(QSqlDatabase &db, Dialect dialect, QString *error)
{
    if (dialect == Dialect::Sqlite)
        // Take the write lock at once: a deferred transaction that read first could not get
        // it later while another program writes, and would fail instead of waiting.
        return Exec(db, QStringLiteral("BEGIN IMMEDIATE"), error);
    // A server's archive is prepared by one program at a time.
    return Exec(db, QStringLiteral("BEGIN"), error)
           && Exec(db, QStringLiteral("SELECT pg_advisory_xact_lock(1381388115)"), error);
}

// What an archive's tables say: refused (with the whole message), or the version it has
// (0 for an empty database, which gets every step).
struct Look {
    bool refused = false;
    bool failed = false; // a statement failed: `message` is its reason
    bool notADatabase = false; // ...because the file is no database or a damaged one
    QString message;
    int version = 0;
    bool hasInfo = false;
};

Look LookAt(QSqlDatabase &db, Dialect dialect, int target)
{
    Look look;
    QStringList tables;
    if (!TableNames(db, dialect, &tables, &look.message, &look.notADatabase)) {
        look.failed = true;
        return look;
    }
    look.hasInfo = tables.contains(InfoTable);
    if (look.hasInfo) {
        QString format;
        if (!ReadInfo(db, &format, &look.version, &look.message)) {
            look.failed = true;
            return look;
        }
        look.refused = true;
        if (format != QLatin1String(ArchiveFormatName) || look.version < 0)
            look.message = QStringLiteral("is not a Ravset archive (its archive_info names another format)");
        else if (look.version > target)
            look.message = QStringLiteral("was written by a later version of the program (archive version %1, this "
                                          "one knows up to %2)")
                               .arg(look.version)
                               .arg(target);
        else
            look.refused = false;
        return look;
    }
    // A database on a server may be shared with other programs: only the archive's own table
    // names tell that it belongs to someone else. A file is the archive's alone.
    const bool others = dialect == Dialect::Sqlite
        ? !tables.isEmpty()
        : std::any_of(OwnTables.begin(), OwnTables.end(), [&](const QString &t) { return tables.contains(t); });
    if (others) {
        look.refused = true;
        look.message = QStringLiteral("is not a Ravset archive (it holds other tables)");
    }
    return look;
}

// Runs the steps the archive lacks and stamps its version, inside the open transaction.
bool Upgrade(QSqlDatabase &db, Dialect dialect, const QList<SchemaStep> &steps, const Look &look, QString *reason)
{
    if (!look.hasInfo) {
        if (!Exec(db, QStringLiteral("CREATE TABLE archive_info (name TEXT PRIMARY KEY, value TEXT NOT NULL)"), reason))
            return false;
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO archive_info (name, value) VALUES (?, ?)"));
        for (const auto &[name, value] : {std::pair{QStringLiteral("format"), QString::fromLatin1(ArchiveFormatName)},
                                          std::pair{QStringLiteral("schema"), QStringLiteral("0")}}) {
            insert.addBindValue(name);
            insert.addBindValue(value);
            if (!insert.exec()) {
                *reason = SqlReason(insert.lastError());
                return false;
            }
        }
    }
    for (qsizetype k = look.version; k < steps.size(); ++k)
        for (const QString &statement : steps[k].statements)
            if (!Exec(db, InDialect(statement, dialect), reason))
                return false;
    QSqlQuery stamp(db);
    stamp.prepare(QStringLiteral("UPDATE archive_info SET value = ? WHERE name = 'schema'"));
    stamp.addBindValue(QString::number(steps.size()));
    if (!stamp.exec()) {
        *reason = SqlReason(stamp.lastError());
        return false;
    }
    return true;
}

} // namespace

bool CheckSchema(QSqlDatabase &db, Dialect dialect, const QList<SchemaStep> &steps, QString *error, int *version)
{
    const Look look = LookAt(db, dialect, int(steps.size()));
    if (look.failed)
        *error = (look.notADatabase ? QStringLiteral("is not a readable archive: %1")
                                    : QStringLiteral("cannot be read: %1"))
                     .arg(look.message);
    else if (look.refused)
        *error = look.message;
    if (version)
        *version = look.hasInfo ? look.version : 0;
    return !look.failed && !look.refused;
}

bool PrepareSchema(QSqlDatabase &db, Dialect dialect, const QList<SchemaStep> &steps, QString *error)
{
    if (!CheckSchema(db, dialect, steps, error))
        return false;
    QString reason;
    if (!Begin(db, dialect, &reason)) {
        *error = QStringLiteral("cannot be written: %1").arg(reason);
        return false;
    }
    // Looked at again inside the transaction: another program may have prepared it meanwhile.
    const Look look = LookAt(db, dialect, int(steps.size()));
    bool done = !look.failed && !look.refused;
    if (done && (look.version < steps.size() || !look.hasInfo))
        done = Upgrade(db, dialect, steps, look, &reason);
    else if (look.failed)
        reason = look.message;
    if (!done) {
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
        *error = look.refused ? look.message : QStringLiteral("cannot be prepared: %1").arg(reason);
        return false;
    }
    // One write, so that a file or database this program may not write is found now and
    // not at the first read-out.
    if (!Exec(db, QStringLiteral("UPDATE archive_info SET value = value WHERE name = 'format'"), &reason)) {
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
        *error = QStringLiteral("cannot be written: %1").arg(reason);
        return false;
    }
    if (!Exec(db, QStringLiteral("COMMIT"), &reason)) {
        Exec(db, QStringLiteral("ROLLBACK"), nullptr);
        *error = QStringLiteral("cannot be written: %1").arg(reason);
        return false;
    }
    return true;
}

} // namespace ravset::archive
