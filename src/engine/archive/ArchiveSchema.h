#pragma once
#include <QList>
#include <QString>
#include <QStringList>

class QSqlDatabase;
class QSqlError;

namespace ravset::archive {

// The SQL the two servers of an archive differ in.
enum class Dialect { Sqlite, Postgres };

// One step of the archive's layout: the statements that bring an archive of the step's
// version minus one to its version. "{ID}" and "{BLOB}" stand for the dialect's
// auto-numbered key and byte-string types.
struct SchemaStep {
    QStringList statements;
};

// The steps from an empty database to the layout this program writes; the archive's
// schema version is the number of steps it has been through. A later program adds steps
// at the end and never changes one, so it opens every older archive by running the steps
// the archive has not had yet.
const QList<SchemaStep> &ArchiveSchemaSteps();
inline int CurrentSchemaVersion() { return int(ArchiveSchemaSteps().size()); }

// The marker of an archive, kept in its table "archive_info" beside the schema version.
inline constexpr const char *ArchiveFormatName = "Ravset archive";

// Checks the open database and brings it to the version of `steps`, in one transaction:
// an empty database gets every step; an archive of an older version the steps it lacks;
// an archive of this version nothing. Refused, with the reason in `error`: a file that is
// no database (or a damaged one), a database holding tables that are no archive's (for a
// server only when they bear the archive's table names, since a database there may be
// shared), an archive of a later version. Two programs preparing one archive at once wait
// for each other.
bool PrepareSchema(QSqlDatabase &db, Dialect dialect, const QList<SchemaStep> &steps, QString *error);
// The refusals of PrepareSchema without writing anything: true when the database is empty
// or an archive that the steps can bring up to date; `version` gets its version (0: empty).
bool CheckSchema(QSqlDatabase &db, Dialect dialect, const QList<SchemaStep> &steps, QString *error,
                 int *version = nullptr);

// The reason of a failed statement or connection as the database gave it, on one line.
QString SqlReason(const QSqlError &error);

// The statement with the dialect's types put in.
QString InDialect(const QString &statement, Dialect dialect);

} // namespace ravset::archive
