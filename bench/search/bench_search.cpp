// Figures of the full secondary search over the demo bus, ravset-sim behind the LAN adapter
// on loopback, response timeout 100 ms:
//   secondary_probes_lsb:     selections sent, LSB first, Retries 0
//   secondary_probes_msb:     selections sent, MSB first, Retries 0
//   secondary_probes_default: selections sent with the default settings (MSB, Retries 1)
//   secondary_wall_ratio:     LSB, Retries 0: wall time / ((probes + reads) x timeout)
//   search_demo_early_s:      the defaults (MSB, Retries 1) at 300 ms, moving on at complete
//                             answers; its limit is the probe count of the timed search (290)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

#include "app/AppContext.h"

using namespace ravset;

namespace {

constexpr int TimeoutMs = 100;
constexpr int DemoTimeoutMs = 300;
constexpr int DemoProbes = 290;

struct Run {
    int probes = -1;
    int reads = -1;
    qint64 wallMs = 0;
};

Run search(bool lsb, int retries, int timeoutMs = TimeoutMs, bool early = false)
{
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ravset-sim"),
              {QStringLiteral("--quiet"), QStringLiteral("--frozen"), QStringLiteral("--tcp"), QStringLiteral("0")});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return {};
    const QString announced = QString::fromUtf8(sim.readLine()).trimmed();

    QTemporaryDir dir;
    AppContext context(dir.filePath(QStringLiteral("ravset")));
    DialogSettings v = context.settings.values;
    v.usePlexa = true;
    v.remoteIp = QStringLiteral("127.0.0.1");
    v.remotePort = announced.section(QLatin1Char(':'), -1);
    v.ethTimeout = 20;
    v.retries = retries;
    v.lsbSearch = lsb;
    v.earlyAnswer = early;
    context.settings.setValues(v);
    context.settings.setResponseTimeoutMs(timeoutMs);

    Run run;
    QEventLoop loop;
    QElapsedTimer wall;
    QObject::connect(&context.secondarySearch, &BusRun::finished, &loop, [&] {
        run.wallMs = wall.elapsed();
        loop.quit();
    });
    wall.start();
    if (!context.secondarySearch.Start())
        return {};
    loop.exec();
    run.probes = context.secondarySearch.probeCount();
    run.reads = context.secondarySearch.readCount();
    sim.terminate();
    sim.waitForFinished(3000);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const Run lsb = search(true, 0);
    const Run msb = search(false, 0);
    const Run standard = search(false, 1);
    std::printf("secondary_probes_lsb: %d\n", lsb.probes);
    std::printf("secondary_probes_msb: %d\n", msb.probes);
    std::printf("secondary_probes_default: %d\n", standard.probes);
    const int waits = lsb.probes + lsb.reads;
    std::printf("secondary_wall_ratio: %.3f\n", waits > 0 ? double(lsb.wallMs) / (waits * TimeoutMs) : -1.0);
    const Run early = search(false, 1, DemoTimeoutMs, true);
    std::printf("search_demo_early_s: %.2f (probes %d, limit %d)\n", double(early.wallMs) / 1000, early.probes,
                DemoProbes);
    return 0;
}
