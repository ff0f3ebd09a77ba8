#pragma once
#include <QString>

namespace ravset {
class IniFile;
}

namespace ravset::archive {

// The archive's keys in the settings file's section "Archive". Without them the archive is
// the SQLite file in the program's data folder. With Driver=QPSQL the readings also go to a
// PostgreSQL server; its password is never kept here: the PostgreSQL client takes it from
// the environment (PGPASSWORD) or the password file (~/.pgpass, or the file PGPASSFILE names).
struct ArchiveSettings {
    QString driver;   // Driver: "QSQLITE" (the default) or "QPSQL"
    QString file;     // File: the SQLite file; empty for the one in the data folder
    QString host;     // Host
    int port = 5432;  // Port
    QString database; // Database
    QString user;     // User

    bool shared() const; // a PostgreSQL server is named
    // "user@host:port/database", the server as the log lines name it.
    QString serverText() const;
    friend bool operator==(const ArchiveSettings &, const ArchiveSettings &) = default;
};

inline constexpr const char *SqliteDriver = "QSQLITE";
inline constexpr const char *PostgresDriver = "QPSQL";

ArchiveSettings ReadArchiveSettings(const IniFile &ini);

// What is wrong with the settings ("[Archive] Driver XYZ is not QSQLITE or QPSQL"), empty
// when they can be used.
QString ArchiveSettingsProblem(const ArchiveSettings &settings);

// The archive file's name in the data folder.
inline constexpr const char *ArchiveFileName = "ravset-archive.sqlite";

} // namespace ravset::archive
