#pragma once
// A real PostgreSQL server of the test's own: a new cluster made with initdb in a temporary
// folder, listening on 127.0.0.1 only on a port the test picks, with one user whose password
// is scram-checked, started and stopped with pg_ctl, and stopped whatever happens when the
// fixture goes. Run as root (as CI runs), the server's programs run as the unprivileged
// system user "postgres" that Debian's package makes; PostgreSQL refuses to run as root.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>

#include <algorithm>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace ravset::testing {

class PostgresServer {
public:
    static constexpr const char *User = "ravset";
    static constexpr const char *Password = "archive-test-password";

    PostgresServer()
    {
        m_bin = FindBinFolder();
        if (m_bin.isEmpty()) {
            m_error = QStringLiteral("initdb and pg_ctl not found (Debian's postgresql package)");
            return;
        }
        if (!m_dir.isValid()) {
            m_error = m_dir.errorString();
            return;
        }
        if (geteuid() == 0) {
            const passwd *pw = getpwnam("postgres");
            if (!pw) {
                m_error = QStringLiteral("running as root and there is no user postgres to run the server as");
                return;
            }
            m_uid = pw->pw_uid;
            m_gid = pw->pw_gid;
            if (chown(QFile::encodeName(m_dir.path()).constData(), m_uid, m_gid) != 0) {
                m_error = QStringLiteral("cannot give %1 to postgres").arg(m_dir.path());
                return;
            }
        }
        const QString pwfile = m_dir.filePath(QStringLiteral("pwfile"));
        if (!WriteFile(pwfile, QByteArray(Password) + '\n'))
            return;
        if (!run(QStringLiteral("initdb"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-U"),
                                            QLatin1String(User), QStringLiteral("--auth=scram-sha-256"),
                                            QStringLiteral("--pwfile=") + pwfile, QStringLiteral("-E"),
                                            QStringLiteral("UTF8"), QStringLiteral("--locale=C")}))
            return;
        QFile::remove(pwfile);
        m_port = FreePort();
        m_ready = start();
        if (m_ready)
            startGuard();
    }

    ~PostgresServer() { stop(); }

    bool ready() const { return m_ready; }
    QString error() const { return m_error; }
    int port() const { return m_port; }
    QString folder() const { return m_dir.path(); }

    bool start()
    {
        const QString options = QStringLiteral("-c listen_addresses=127.0.0.1 -p %1 -c unix_socket_directories=%2")
                                    .arg(m_port)
                                    .arg(m_dir.path());
        m_running = run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-o"), options,
                                                   QStringLiteral("-l"), m_dir.filePath(QStringLiteral("server.log")),
                                                   QStringLiteral("-w"), QStringLiteral("-t"), QStringLiteral("60"),
                                                   QStringLiteral("start")});
        return m_running;
    }

    bool stop()
    {
        if (!m_running)
            return true;
        m_running = !run(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), dataDir(), QStringLiteral("-m"),
                                                    QStringLiteral("fast"), QStringLiteral("-w"), QStringLiteral("stop")});
        return !m_running;
    }

    // A password file for the PostgreSQL client (PGPASSFILE), readable by its owner only.
    bool writePasswordFile(const QString &path, const QString &password) const
    {
        const QByteArray line = QStringLiteral("127.0.0.1:%1:*:%2:%3\n").arg(m_port).arg(QLatin1String(User), password).toUtf8();
        return WriteFile(path, line) && QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

private:
    QString dataDir() const { return m_dir.filePath(QStringLiteral("data")); }

    // A watcher of the test's process: should the test die before it stops the server (a
    // crash, a kill), the watcher stops it (SIGINT is PostgreSQL's fast shutdown) and removes
    // its folder.
    void startGuard() const
    {
        const QString script = QStringLiteral(
            "while kill -0 %1 2>/dev/null; do sleep 1; done; "
            "if [ -f '%2/postmaster.pid' ]; then kill -INT \"$(head -n 1 '%2/postmaster.pid')\" 2>/dev/null; "
            "while [ -f '%2/postmaster.pid' ]; do sleep 1; done; fi; rm -rf '%3'")
                                   .arg(QCoreApplication::applicationPid())
                                   .arg(dataDir(), m_dir.path());
        QProcess::startDetached(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
    }

    bool WriteFile(const QString &path, const QByteArray &bytes) const
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            const_cast<PostgresServer *>(this)->m_error = path + QStringLiteral(": ") + file.errorString();
            return false;
        }
        file.close();
        if (m_uid != uid_t(-1) && chown(QFile::encodeName(path).constData(), m_uid, m_gid) != 0)
            return false;
        return true;
    }

    bool run(const QString &program, const QStringList &args)
    {
        QProcess p;
        p.setProgram(QDir(m_bin).filePath(program));
        p.setArguments(args);
        p.setWorkingDirectory(m_dir.path());
        p.setProcessChannelMode(QProcess::MergedChannels);
        const uid_t uid = m_uid;
        const gid_t gid = m_gid;
        if (uid != uid_t(-1))
            p.setChildProcessModifier([uid, gid] {
                if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
                    _exit(126);
            });
        p.start();
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            m_error = QStringLiteral("%1 %2 failed: %3").arg(program, args.join(QLatin1Char(' ')),
                                                               QString::fromLocal8Bit(p.readAll()).trimmed());
            return false;
        }
        return true;
    }

    static QString FindBinFolder()
    {
        const QString onPath = QStandardPaths::findExecutable(QStringLiteral("pg_ctl"));
        if (!onPath.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("initdb")).isEmpty())
            return QFileInfo(QFileInfo(onPath).canonicalFilePath()).absolutePath();
        // Debian keeps the server's programs out of PATH, one folder per major version.
        QDir versions(QStringLiteral("/usr/lib/postgresql"));
        QStringList found = versions.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        std::sort(found.begin(), found.end(), [](const QString &a, const QString &b) { return a.toInt() > b.toInt(); });
        for (const QString &v : found)
            if (QFileInfo::exists(versions.filePath(v + QStringLiteral("/bin/initdb"))))
                return versions.filePath(v + QStringLiteral("/bin"));
        return {};
    }

    static int FreePort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    QTemporaryDir m_dir{QDir::tempPath() + QStringLiteral("/ravset-pg-XXXXXX")};
    QString m_bin;
    QString m_error;
    uid_t m_uid = uid_t(-1);
    gid_t m_gid = gid_t(-1);
    int m_port = 0;
    bool m_running = false;
    bool m_ready = false;
};

} // namespace ravset::testing
