// ravset-cli as a script runs it, against ravset-sim, the response timeout 300 ms:
//   cli_scan_ratio    wall time of `--full-timeout --retries 0 scan 0 19` on a pseudo-terminal
//                     over 20 response timeouts (the window's pacing, start-up included)
//   cli_start_ms      from starting ravset-cli to its first request reaching the bus
//   scan_250_early_s  `scan 0 250` over the LAN adapter on a bus of 250 meters at 1..250 whose
//                     answers take their time on the wire at 2400 Bd (--wire-timing 2400);
//                     limit: 1.1 x the time its frames need on the wire, plus 1 s
//   scan_250_timed_s  the same with --full-timeout; limit: 1.01 x 251 timeouts
//   read_one_ms       `read 5` on the demo bus behind the LAN adapter (the best of five);
//                     limit: cli_start_ms + 50
// Each figure with a limit prints it beside its value.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

constexpr int TimeoutMs = 300;
constexpr int WireBaud = 2400;
constexpr int LastScanned = 250;

QString Bin(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// The simulator with its frame log on standard error; the first line it prints says where it
// serves (the pseudo-terminal's device or host:port).
struct Sim {
    QProcess process;
    QString announced;

    bool start(const QStringList &args)
    {
        process.start(Bin(QStringLiteral("ravset-sim")), args);
        if (!process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(5000);
        while (!process.canReadLine() && !deadline.hasExpired())
            process.waitForReadyRead(100);
        announced = QString::fromUtf8(process.readLine()).trimmed();
        process.setReadChannel(QProcess::StandardError); // the frame log from here on
        return !announced.isEmpty();
    }
    QString lan() const { return announced.section(QLatin1Char(' '), -1); }
    ~Sim()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
    }
};

// One run of the tool to its end: its wall time, or nothing when it failed.
std::optional<qint64> RunCli(const QStringList &args)
{
    QProcess cli;
    QElapsedTimer clock;
    clock.start();
    cli.start(Bin(QStringLiteral("ravset-cli")), args);
    if (!cli.waitForFinished(180000) || cli.exitStatus() != QProcess::NormalExit || cli.exitCode() != 0) {
        std::fprintf(stderr, "ravset-bench-cli: %s failed (status %d): %s\n", qPrintable(args.join(QLatin1Char(' '))),
                     cli.exitCode(), cli.readAllStandardError().constData());
        return std::nullopt;
    }
    return clock.elapsed();
}

// The time the frames of a frame log ("rx: 10 7B 05 80 16", "tx: 68 ...") need on a line at
// `baud`, 11 bit times a byte, requests and answers alike.
double WireSeconds(const QByteArray &log, int baud)
{
    static const QRegularExpression frame(QStringLiteral(" [rt]x: ((?:[0-9A-F*]{2} )*[0-9A-F*]{2})"));
    qint64 bytes = 0;
    for (auto it = frame.globalMatch(QString::fromUtf8(log)); it.hasNext();)
        bytes += (it.next().captured(1).size() + 1) / 3;
    return double(bytes) * 11 / baud;
}

// 250 meters at the addresses 1..250, one volume record each.
QByteArray Bus250()
{
    QStringList meters;
    for (int a = 1; a <= LastScanned; ++a)
        meters << QStringLiteral(R"({"address": %1, "id": "%2", "manufacturer": "QVX", "medium": "07",)"
                                 R"( "records": [{"dif": "0C", "vif": "13", "value": %1}]})")
                      .arg(a)
                      .arg(50000000 + a);
    return QStringLiteral(R"({"meters": [%1]})").arg(meters.join(QStringLiteral(",\n"))).toUtf8();
}

bool ScanRatioAndStart(const QTemporaryDir &dir, double &ratio, qint64 &startMs)
{
    Sim sim;
    if (!sim.start({QStringLiteral("--frozen"), QStringLiteral("--pty"), dir.filePath(QStringLiteral("bus"))}))
        return false;
    const QStringList args{QStringLiteral("--serial"), sim.announced + QStringLiteral(",2400,even"),
                           QStringLiteral("--timeout"), QString::number(TimeoutMs), QStringLiteral("--full-timeout"),
                           // Silent addresses are not asked again: one timeout per address.
                           QStringLiteral("--retries"), QStringLiteral("0"), QStringLiteral("scan"),
                           QStringLiteral("0"), QStringLiteral("19")};
    sim.process.readAllStandardError();
    QProcess cli;
    QElapsedTimer clock;
    startMs = -1;
    clock.start();
    cli.start(Bin(QStringLiteral("ravset-cli")), args);
    // The simulator logs "rx: " for every frame it hears; the first one is the first request.
    QByteArray simLog;
    while (startMs < 0 && clock.elapsed() < 30000) {
        if (sim.process.waitForReadyRead(1)) {
            simLog += sim.process.readAllStandardError();
            if (simLog.contains("rx: "))
                startMs = clock.elapsed();
        }
    }
    cli.waitForFinished(60000);
    if (cli.exitCode() != 0 || startMs < 0) {
        std::fprintf(stderr, "ravset-bench-cli: the scan failed (status %d): %s\n", cli.exitCode(),
                     cli.readAllStandardError().constData());
        return false;
    }
    ratio = double(clock.elapsed()) / (20.0 * TimeoutMs);
    return true;
}

// `scan 0 250` over a bus whose answers take their time at 2400 Bd: the wall time, and the
// time its frames need on the wire.
bool Scan250(const QString &busFile, bool early, double &seconds, double &wire)
{
    Sim sim;
    if (!sim.start({QStringLiteral("--frozen"), QStringLiteral("--bus"), busFile, QStringLiteral("--wire-timing"),
                    QString::number(WireBaud), QStringLiteral("--tcp"), QStringLiteral("0")}))
        return false;
    QStringList args{QStringLiteral("--lan"), sim.lan(), QStringLiteral("--timeout"), QString::number(TimeoutMs)};
    if (!early)
        args << QStringLiteral("--full-timeout");
    args << QStringLiteral("scan") << QStringLiteral("0") << QString::number(LastScanned);
    QByteArray log;
    QObject::connect(&sim.process, &QProcess::readyReadStandardError, [&] { log += sim.process.readAllStandardError(); });
    const std::optional<qint64> ms = RunCli(args);
    if (!ms)
        return false;
    sim.process.waitForReadyRead(200);
    log += sim.process.readAllStandardError();
    seconds = double(*ms) / 1000;
    wire = WireSeconds(log, WireBaud);
    return true;
}

std::optional<qint64> ReadOne()
{
    Sim sim;
    if (!sim.start({QStringLiteral("--quiet"), QStringLiteral("--frozen"), QStringLiteral("--tcp"), QStringLiteral("0")}))
        return std::nullopt;
    std::optional<qint64> best;
    for (int run = 0; run < 5; ++run) {
        const std::optional<qint64> ms = RunCli({QStringLiteral("--lan"), sim.lan(), QStringLiteral("--timeout"),
                                                 QString::number(TimeoutMs), QStringLiteral("read"), QStringLiteral("5")});
        if (!ms)
            return std::nullopt;
        best = best ? std::min(*best, *ms) : *ms;
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    double ratio = 0;
    qint64 startMs = 0;
    if (!dir.isValid() || !ScanRatioAndStart(dir, ratio, startMs)) {
        std::fprintf(stderr, "ravset-bench-cli: cannot run the scan on ravset-sim\n");
        return 1;
    }
    std::printf("cli_scan_ratio: %.3f\n", ratio);
    std::printf("cli_start_ms: %lld\n", static_cast<long long>(startMs));

    const QString busFile = dir.filePath(QStringLiteral("bus250.json"));
    QFile bus(busFile);
    if (!bus.open(QIODevice::WriteOnly) || bus.write(Bus250()) < 0)
        return 1;
    bus.close();
    double early = 0, timed = 0, wire = 0, wireTimed = 0;
    if (!Scan250(busFile, true, early, wire) || !Scan250(busFile, false, timed, wireTimed))
        return 1;
    std::printf("scan_250_early_s: %.2f (limit %.2f)\n", early, 1.1 * wire + 1.0);
    std::printf("scan_250_timed_s: %.2f (limit %.2f)\n", timed, 1.01 * (LastScanned + 1) * TimeoutMs / 1000.0);
    std::printf("scan_250_wire_s: %.2f\n", wire);

    const std::optional<qint64> read = ReadOne();
    if (!read)
        return 1;
    std::printf("read_one_ms: %lld (limit %lld)\n", static_cast<long long>(*read), static_cast<long long>(startMs + 50));
    return 0;
}
