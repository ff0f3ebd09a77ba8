#pragma once
// Small helpers shared by the account tests: records with a known password, the program's
// "files" folder in a temporary directory, and a write that the system refuses.
#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/resource.h>

#include "protocol/accounts/AccountFile.h"

namespace ravset::testing {

// A record whose password is `password`, with every other field as given.
inline accounts::AccountRecord Account(const QString &name, const QString &password, const QString &level,
                                       bool device = false, bool communication = false, bool display = false)
{
    accounts::AccountRecord record;
    record.userName = name;
    record.accessLevel = level;
    record.registrationDate = QStringLiteral("21/12/2026");
    record.device = device;
    record.communication = communication;
    record.display = display;
    accounts::SetPassword(record, password);
    return record;
}

// Writes `content` as `folder`/files/users.dat and returns that path.
inline QString PutAccountFile(const QString &folder, const QByteArray &content)
{
    QDir(folder).mkpath(QStringLiteral("files"));
    const QString path = accounts::AccountFilePath(folder);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

inline QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// While it lives, no file of this process may grow beyond `bytes`: a write past that fails
// with the system's "File too large", even for root, who passes every permission check.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

private:
    rlimit m_saved {};
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace ravset::testing
