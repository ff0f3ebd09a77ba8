// Figures of the program's spine, one "name: value" line each:
//   startup_ms          from spawning a fresh process to the first paint of its first window, the login
//   rss_mb              resident memory of that process at rest, one second after the paint
//   log_append_100k_ms  appending 100,000 lines to the activity log shown in the main window
//
// Start-up is measured on a child process (this program run again with "--child"), which
// builds the windows exactly as the program does (ProgramWindows) from a temporary program
// folder. Both processes read the system-wide monotonic clock: the parent notes it just
// before spawning, the child at its login window's first paint event, so the figure covers
// loading, Qt's start, the settings file and the windows.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "app/AppContext.h"
#include "app/ProgramWindows.h"
#include "protocol/accounts/AccountFile.h"

using namespace ravset;

namespace {

qint64 MonotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double ResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

class FirstPaint : public QObject {
public:
    qint64 at = 0;
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && at == 0)
            at = MonotonicNs();
        return QObject::eventFilter(watched, event);
    }
};

// The child: start like the program, report the first paint and the memory at rest, leave.
int RunChild(int argc, char **argv, const QString &programPath)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ravset"));
    AppContext context(programPath);
    ProgramWindows windows(context);
    FirstPaint paint;
    windows.login.installEventFilter(&paint);
    windows.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (paint.at == 0)
            return;
        poll.stop();
        QTimer::singleShot(1000, &app, [&] {
            std::printf("shown_at_ns %lld\nrss_mb %.1f\n", static_cast<long long>(paint.at), ResidentMb());
            std::fflush(stdout);
            app.exit(0);
        });
    });
    poll.start(1);
    return app.exec();
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// The program's folder holds an account, as an installed program's does: without one the
// login says so and ends instead of showing itself.
bool PutAccountFile(const QString &folder)
{
    accounts::AccountRecord admin;
    admin.userName = QStringLiteral("bench");
    admin.accessLevel = accounts::Administrator;
    QString error;
    if (!QDir(folder).mkpath(QStringLiteral("files")) || !accounts::SetPassword(admin, QStringLiteral("bench"))
        || !accounts::WriteAccountFile(accounts::AccountFilePath(folder), {admin}, &error)) {
        std::fprintf(stderr, "ravset-bench-shell: no account file in %s %s\n", qPrintable(folder), qPrintable(error));
        return false;
    }
    return true;
}

void MeasureStartup(const QString &self)
{
    QTemporaryDir folder;
    if (!PutAccountFile(folder.path()))
        return;
    std::vector<double> startup;
    std::vector<double> rss;
    for (int run = 0; run < 5; ++run) {
        QProcess child;
        const qint64 spawned = MonotonicNs();
        child.start(self, {QStringLiteral("--child"), folder.filePath(QStringLiteral("ravset"))});
        if (!child.waitForFinished(30000))
            continue;
        double shownAt = 0;
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2)
                continue;
            if (parts[0] == "shown_at_ns")
                shownAt = parts[1].toDouble();
            if (parts[0] == "rss_mb")
                rss.push_back(parts[1].toDouble());
        }
        if (shownAt > 0)
            startup.push_back((shownAt - double(spawned)) / 1e6);
    }
    std::printf("startup_ms: %.1f\n", Median(startup));
    std::printf("rss_mb: %.1f\n", Median(rss));
}

// The offscreen platform has no window manager to pass a window's size hints to and says so
// on every show; the benchmark's output is its figures only. Every other message passes.
QtMessageHandler g_nextHandler = nullptr;

void DropSizeHintNote(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message == u"This plugin does not support propagateSizeHints()")
        return;
    g_nextHandler(type, context, message);
}

void MeasureLogAppend(int argc, char **argv)
{
    g_nextHandler = qInstallMessageHandler(DropSizeHintNote);
    QApplication app(argc, argv);
    QTemporaryDir folder;
    AppContext context(folder.filePath(QStringLiteral("ravset")));
    ProgramWindows windows(context);
    windows.mainWindow.show(); // as after a login
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 100000; ++i)
        context.log.LogAdd(QStringLiteral("Respond: 68 1F 1F 68 08 05 72 78 56 34 12 line %1").arg(i));
    QCoreApplication::processEvents(); // let the view lay out and paint what it must
    std::printf("log_append_100k_ms: %.1f\n", double(timer.nsecsElapsed()) / 1e6);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--child") == 0) {
        int childArgc = 1;
        return RunChild(childArgc, argv, QString::fromLocal8Bit(argv[2]));
    }
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen")
                                                                       : qgetenv("QT_QPA_PLATFORM"));
    {
        QCoreApplication probe(argc, argv);
        MeasureStartup(QCoreApplication::applicationFilePath());
    }
    MeasureLogAppend(argc, argv);
    return 0;
}
