// Figures of the network subsystem:
//   scan_pacing_ratio: wall time of a scan of 20 addresses against ravset-sim on a
//                      pseudo-terminal, divided by 20 x the response timeout (1.00 = no drift)
//   place_127_ms:      placing 127 readings in the meter table and repainting its grid
//   place_full_ms:     the same for a full table (MeterTable::MaxRows - 1 readings)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "engine/bus/BusArbiter.h"
#include "engine/link/Channel.h"
#include "engine/decode/FullReport.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/RunProgress.h"
#include "engine/network/ScanRun.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "ui/network/MeterGridView.h"

using namespace ravset;

namespace {

constexpr int ScannedAddresses = 20;
constexpr int TimeoutMs = 100;

double scanPacingRatio()
{
    QTemporaryDir dir;
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ravset-sim"),
              {QStringLiteral("--quiet"), QStringLiteral("--frozen"), QStringLiteral("--pty"),
               dir.filePath(QStringLiteral("ttySIM"))});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return -1;
    const QString device = QString::fromUtf8(sim.readLine()).trimmed();

    ActivityLog log;
    LiveSettings settings;
    settings.values.comName = device;
    settings.values.comSpeed = QStringLiteral("2400");
    settings.values.retries = 0;
    Channel channel(log, settings);
    MeterTable table;
    FullReport report;
    ResponseDecoder decoder(log, settings, table, report);
    RunProgress progress;
    BusArbiter arbiter;
    MeterRequests requests(log, settings, channel, table, decoder, progress);
    ScanRun scan(arbiter, requests);
    scan.Timer_respond().SetResponseTimeout(TimeoutMs);

    // The scan ends when it reports so; releasing the port afterwards is not part of it.
    QEventLoop loop;
    QElapsedTimer wall;
    qint64 scanMs = 0;
    QObject::connect(&scan, &BusRun::finished, &loop, [&] {
        scanMs = wall.elapsed();
        loop.quit();
    });
    // Addresses 1..20 of the demo bus: answering meters and silent addresses alike.
    wall.start();
    if (!scan.Start(1, ScannedAddresses))
        return -1;
    loop.exec();
    const double ratio = double(scanMs) / (ScannedAddresses * TimeoutMs);
    sim.terminate();
    sim.waitForFinished(3000);
    return ratio;
}

// Places `readings` answers in an empty table shown in its grid and repaints it.
double placeMs(int readings)
{
    MeterTable table;
    MeterGridView grid(&table);
    grid.resize(1400, 900);
    grid.show();
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < readings; ++i) {
        MeterReading r;
        r.id = QStringLiteral("%1").arg(10000000 + i);
        r.address = i;
        r.manufacturer = QStringLiteral("QVX");
        r.value = QStringLiteral("%1.000").arg(i);
        r.unit = QStringLiteral("m3");
        r.medium = QStringLiteral("Water");
        r.status = QStringLiteral("00");
        r.model = QStringLiteral("VORN-5");
        table.PlaceReading(r, PlacementMode::Append);
    }
    grid.viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    std::printf("scan_pacing_ratio: %.3f\n", scanPacingRatio());
    std::printf("place_127_ms: %.2f\n", placeMs(127));
    std::printf("place_full_ms: %.2f\n", placeMs(MeterTable::MaxRows - 1));
    return 0;
}
