#pragma once
// Writes that the system refuses, for the tests of the file writers. The write runs in a
// child process, so this process keeps writing freely, with what the test asks for:
//   - a file-size limit: a write past it fails with EFBIG, as a full disk would (SIGXFSZ
//     ignored);
//   - an unprivileged user: root passes every permission check, so a folder that refuses
//     new files needs another user. Run as root, the child becomes uid/gid 65534 ("nobody")
//     and the test hands it the folder first (GiveToChildUser); run as anyone else, the
//     child keeps the test's own user.
// The child reports one line back through a pipe; the parent returns it.
#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ravset::testing {

inline constexpr uid_t ChildUser = 65534;

struct ChildLimits {
    rlim_t fileSizeLimit = 0; // 0: none
    bool unprivileged = false;
};

// `folder` and everything inside it belong to the user the unprivileged child runs as.
inline bool GiveToChildUser(const QString &folder)
{
    if (geteuid() != 0)
        return true;
    bool ok = ::chown(QFile::encodeName(folder).constData(), ChildUser, ChildUser) == 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = ::chown(QFile::encodeName(it.next()).constData(), ChildUser, ChildUser) == 0 && ok;
    return ok;
}

// Runs `work` in a child with `limits` and returns what it reported; "child failed" when
// it could not take the limits or report.
inline QByteArray RunInChild(const ChildLimits &limits, const std::function<QByteArray()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "child failed";
    const pid_t child = fork();
    if (child < 0)
        return "child failed";
    if (child == 0) {
        ::close(fds[0]);
        bool ready = true;
        if (limits.unprivileged && geteuid() == 0)
            ready = setgid(ChildUser) == 0 && setuid(ChildUser) == 0;
        if (limits.fileSizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{limits.fileSizeLimit, limits.fileSizeLimit};
            ready = setrlimit(RLIMIT_FSIZE, &limit) == 0 && ready;
        }
        const QByteArray report = ready ? work() : QByteArray("child failed");
        const ssize_t sent = ::write(fds[1], report.constData(), size_t(report.size()));
        _exit(sent == report.size() ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray report;
    char buffer[512];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, n);
    ::close(fds[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed";
    return report;
}

// The report of a writer: "written:" or "failed:" and its error text.
inline QByteArray WriteReport(bool ok, const QString &error)
{
    return (ok ? QByteArray("written:") : QByteArray("failed:")) + error.toUtf8();
}

} // namespace ravset::testing
