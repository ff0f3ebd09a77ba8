// The shared archive on a real PostgreSQL server the test starts itself: two programs'
// read-outs fill one archive, the password comes from the client's password file and never
// from the settings, and a server that goes away keeps the read-outs waiting in the local
// file, with one line, until it answers again, when they all go with one more line.
#include <QtTest>

#include <QSqlQuery>
#include <QTemporaryDir>

#include "archive/ArchiveFixtures.h"
#include "engine/archive/Archive.h"
#include "engine/archive/ArchiveDatabase.h"
#include "engine/shell/ActivityLog.h"
#include "protocol/archive/ArchiveSettings.h"
#include "protocol/shell/IniFile.h"
#include "support/PostgresServer.h"

using namespace ravset;
using namespace ravset::archive;
using namespace ravset::testing;

namespace {

constexpr qint64 T0 = 1767225600000; // 2026-01-01 00:00 UTC

QStringList LinesStarting(const ActivityLog &log, const QString &prefix)
{
    QStringList found;
    for (const QString &line : log.lines())
        if (line.startsWith(prefix))
            found << line;
    return found;
}

} // namespace

class TstArchivePostgres : public QObject {
    Q_OBJECT
    std::unique_ptr<PostgresServer> m_server;
    QTemporaryDir m_dir;
    ArchiveSettings m_settings;
    int m_case = 0;

    // The readings on the server, or nothing when it cannot be read.
    std::optional<QList<ArchivedReading>> onServer(const QString &meterId = {})
    {
        ArchiveDatabase db;
        if (!db.openServer(m_settings)) {
            qWarning("%s", qPrintable(db.error()));
            return std::nullopt;
        }
        ReadingFilter filter;
        filter.meterId = meterId;
        filter.withTelegrams = true;
        return db.readings(filter);
    }
    QString localFile() { return m_dir.filePath(QStringLiteral("laptop-%1.sqlite").arg(++m_case)); }

private Q_SLOTS:
    void initTestCase()
    {
        m_server = std::make_unique<PostgresServer>();
        QVERIFY2(m_server->ready(), qPrintable(m_server->error()));
        const QString passwords = m_dir.filePath(QStringLiteral("pgpass"));
        QVERIFY(m_server->writePasswordFile(passwords, QLatin1String(PostgresServer::Password)));
        qputenv("PGPASSFILE", QFile::encodeName(passwords));
        qunsetenv("PGPASSWORD");
        // The settings as a technician writes them; a password written there is not read.
        const IniFile ini = IniFile::fromBytes(QStringLiteral("[Archive]\r\nDriver=QPSQL\r\nHost=127.0.0.1\r\n"
                                                              "Port=%1\r\nDatabase=postgres\r\nUser=ravset\r\n"
                                                              "Password=wrong\r\n")
                                                   .arg(m_server->port())
                                                   .toUtf8());
        m_settings = ReadArchiveSettings(ini);
        QVERIFY(m_settings.shared());
        QCOMPARE(ArchiveSettingsProblem(m_settings), QString());
    }
    void cleanupTestCase()
    {
        m_server.reset(); // stops it
    }

    void twoLaptopsFillOneArchive()
    {
        ActivityLog log;
        Archive first(log), second(log);
        first.open(localFile(), m_settings);
        second.open(localFile(), m_settings);
        QList<ArchivedReading> handed;
        for (int k = 0; k < 20; ++k) {
            handed << HeatReading(QStringLiteral("51000001"), T0 + k, k);
            (k % 2 ? first : second).Store(handed.last());
        }
        QVERIFY(first.waitUntilWritten());
        QVERIFY(second.waitUntilWritten());
        const auto kept = onServer(QStringLiteral("51000001"));
        QVERIFY(kept.has_value());
        QCOMPARE(*kept, handed); // whole, frames included, in time order
        QCOMPARE(log.lineCount(), 0);
        // Nothing waits in either file.
        for (Archive *a : {&first, &second}) {
            ArchiveDatabase local;
            QVERIFY(local.openFile(a->file()));
            QCOMPARE(local.pendingCount(), std::optional<int>(0));
        }
    }

    void wrongPasswordWaitsInTheFile()
    {
        const QString passwords = m_dir.filePath(QStringLiteral("pgpass-wrong"));
        QVERIFY(m_server->writePasswordFile(passwords, QStringLiteral("not-the-password")));
        const QByteArray right = qgetenv("PGPASSFILE");
        qputenv("PGPASSFILE", QFile::encodeName(passwords));
        ActivityLog log;
        {
            Archive archive(log);
            archive.open(localFile(), m_settings);
            archive.Store(HeatReading(QStringLiteral("52000001"), T0, 1));
            QVERIFY(archive.waitUntilWritten());
            QTRY_COMPARE(LinesStarting(log, QStringLiteral("Archive server ")).size(), 1);
            const QString line = LinesStarting(log, QStringLiteral("Archive server ")).first();
            QVERIFY2(line.contains(QLatin1String("password authentication failed")), qPrintable(line));
            QVERIFY(line.endsWith(QStringLiteral("; readings wait in %1 until it answers")
                                      .arg(QDir::toNativeSeparators(archive.file()))));
            ArchiveDatabase local;
            QVERIFY(local.openFile(archive.file()));
            QCOMPARE(local.pendingCount(), std::optional<int>(1));
        }
        qputenv("PGPASSFILE", right);
    }

    // The server stops in the middle of the work and comes back: one line each way, the
    // read-outs wait in the file meanwhile and then all reach the server.
    void serverAwayAndBack()
    {
        ActivityLog log;
        Archive archive(log);
        archive.setServerRetryInterval(100);
        archive.open(localFile(), m_settings);
        const QString meter = QStringLiteral("53000001");
        QList<ArchivedReading> handed;
        const auto store = [&](int n) {
            for (int k = 0; k < n; ++k) {
                handed << HeatReading(meter, T0 + handed.size(), quint32(handed.size()));
                archive.Store(handed.last());
            }
            return archive.waitUntilWritten();
        };
        QVERIFY(store(5));
        QCOMPARE(onServer(meter)->size(), 5);

        QVERIFY2(m_server->stop(), qPrintable(m_server->error()));
        QVERIFY(store(7));
        QTRY_COMPARE(LinesStarting(log, QStringLiteral("Archive server ")).size(), 1);
        QVERIFY(store(3)); // more while it is away: no second line
        QCoreApplication::processEvents(); // the log takes the archive thread's lines here
        const QStringList away = LinesStarting(log, QStringLiteral("Archive server "));
        QCOMPARE(away.size(), 1);
        QVERIFY2(away[0].startsWith(QStringLiteral("Archive server %1 cannot be ").arg(m_settings.serverText())),
                 qPrintable(away[0]));
        QVERIFY(away[0].endsWith(QStringLiteral("; readings wait in %1 until it answers")
                                     .arg(QDir::toNativeSeparators(archive.file()))));
        QVERIFY(!away[0].contains(QLatin1Char('\n')));
        QVERIFY(archive.archiving());
        {
            ArchiveDatabase local;
            QVERIFY(local.openFile(archive.file()));
            QCOMPARE(local.pendingCount(), std::optional<int>(10));
            // The history reads this computer's file while the server is away.
            QString error;
            bool fellBack = false;
            const auto reader = archive.openReader(&error, &fellBack);
            QVERIFY(reader && fellBack);
            QCOMPARE(reader->readings({})->size(), 15);
        }

        QVERIFY2(m_server->start(), qPrintable(m_server->error()));
        QTRY_COMPARE_WITH_TIMEOUT(LinesStarting(log, QStringLiteral("Archive server ")).size(), 2, 30000);
        QCOMPARE(LinesStarting(log, QStringLiteral("Archive server ")).last(),
                 QStringLiteral("Archive server %1 answers again: 10 waiting readings sent").arg(m_settings.serverText()));
        QCOMPARE(*onServer(meter), handed);
        ArchiveDatabase local;
        QVERIFY(local.openFile(archive.file()));
        QCOMPARE(local.pendingCount(), std::optional<int>(0));
        QVERIFY(store(2));
        QCOMPARE(onServer(meter)->size(), 17);
    }
};

QTEST_GUILESS_MAIN(TstArchivePostgres)
#include "tst_archivepostgres.moc"
