#include "protocol/archive/ArchiveSettings.h"

#include "protocol/shell/IniFile.h"

namespace ravset::archive {

namespace {
const QString kArchive = QStringLiteral("Archive");
}

bool ArchiveSettings::shared() const
{
    return driver.compare(QLatin1String(PostgresDriver), Qt::CaseInsensitive) == 0;
}

QString ArchiveSettings::serverText() const
{
    QString text = host.isEmpty() ? QStringLiteral("localhost") : host;
    text += QLatin1Char(':') + QString::number(port) + QLatin1Char('/') + database;
    return user.isEmpty() ? text : user + QLatin1Char('@') + text;
}

ArchiveSettings ReadArchiveSettings(const IniFile &ini)
{
    ArchiveSettings s;
    s.driver = ini.readString(kArchive, QStringLiteral("Driver"), QLatin1String(SqliteDriver)).trimmed();
    s.file = ini.readString(kArchive, QStringLiteral("File"), QString()).trimmed();
    s.host = ini.readString(kArchive, QStringLiteral("Host"), QString()).trimmed();
    s.port = ini.readInteger(kArchive, QStringLiteral("Port"), s.port);
    s.database = ini.readString(kArchive, QStringLiteral("Database"), QString()).trimmed();
    s.user = ini.readString(kArchive, QStringLiteral("User"), QString()).trimmed();
    return s;
}

QString ArchiveSettingsProblem(const ArchiveSettings &s)
{
    if (s.driver.compare(QLatin1String(SqliteDriver), Qt::CaseInsensitive) != 0 && !s.shared())
        return QStringLiteral("[Archive] Driver %1 is neither %2 nor %3").arg(s.driver, QLatin1String(SqliteDriver),
                                                                             QLatin1String(PostgresDriver));
    if (!s.shared())
        return {};
    if (s.port < 1 || s.port > 65535)
        return QStringLiteral("[Archive] Port %1 is no TCP port").arg(s.port);
    if (s.database.isEmpty())
        return QStringLiteral("[Archive] Database is empty");
    return {};
}

} // namespace ravset::archive
