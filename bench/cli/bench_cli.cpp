// ravset-cli as a script runs it, against ravset-sim on a pseudo-terminal:
//   cli_scan_ratio  wall time of `ravset-cli --retries 0 scan 0 19` over 20 response timeouts
//   cli_start_ms    from starting ravset-cli to its first request reaching the bus
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int TimeoutMs = 300;

QString Bin(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// The simulator on a pseudo-terminal, logging every frame it hears on standard error.
struct Sim {
    QProcess process;
    QString device;

    bool start(const QString &link)
    {
        process.start(Bin(QStringLiteral("ravset-sim")), {QStringLiteral("--frozen"), QStringLiteral("--pty"), link});
        if (!process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(5000);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(100);
        device = QString::fromUtf8(process.readLine()).trimmed();
        process.setReadChannel(QProcess::StandardError); // the frame log from here on
        return !device.isEmpty();
    }
    ~Sim()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    Sim sim;
    if (!dir.isValid() || !sim.start(dir.filePath(QStringLiteral("bus")))) {
        std::fprintf(stderr, "ravset-bench-cli: cannot start ravset-sim\n");
        return 1;
    }
    const QStringList args{QStringLiteral("--serial"), sim.device + QStringLiteral(",2400,even"),
                           QStringLiteral("--timeout"), QString::number(TimeoutMs),
                           // Silent addresses are not asked again: one timeout per address.
                           QStringLiteral("--retries"), QStringLiteral("0"),
                           // The answers are archived, as in every run, in a file of the bench's own.
                           QStringLiteral("--archive"), dir.filePath(QStringLiteral("bench.sqlite")), QStringLiteral("scan"),
                           QStringLiteral("0"), QStringLiteral("19")};
    sim.process.readAllStandardError();

    QProcess cli;
    QElapsedTimer clock;
    qint64 firstByteMs = -1;
    clock.start();
    cli.start(Bin(QStringLiteral("ravset-cli")), args);
    // The simulator logs "rx: " for every frame it hears; the first one is the first request.
    QByteArray simLog;
    while (cli.state() != QProcess::NotRunning || firstByteMs < 0) {
        if (firstByteMs < 0 && sim.process.waitForReadyRead(1)) {
            simLog += sim.process.readAllStandardError();
            if (simLog.contains("rx: "))
                firstByteMs = clock.elapsed();
        }
        if (firstByteMs >= 0 || clock.elapsed() > 30000)
            break;
    }
    cli.waitForFinished(60000);
    const qint64 wallMs = clock.elapsed();
    if (cli.exitCode() != 0 || firstByteMs < 0) {
        std::fprintf(stderr, "ravset-bench-cli: the scan failed (status %d): %s\n", cli.exitCode(),
                     cli.readAllStandardError().constData());
        return 1;
    }
    std::printf("cli_scan_ratio: %.3f\n", double(wallMs) / (20.0 * TimeoutMs));
    std::printf("cli_start_ms: %lld\n", static_cast<long long>(firstByteMs));
    return 0;
}
