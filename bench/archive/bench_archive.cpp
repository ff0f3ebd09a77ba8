// Figures of the archive:
//   archive_insert_us_per_reading: storing the demo bus's answers into an SQLite archive,
//                      one transaction per run of 14 read-outs (a read of every meter), per
//                      read-out, over 200 runs
//   history_10k_open_ms: the History window opened on a meter with 10,000 read-outs: read
//                      from the file, table and chart filled and the window painted
//   readall_archive_ratio: a read of every meter of the demo bus (ravset-sim on a
//                      pseudo-terminal) with the archive on, over the same without it (1.00:
//                      archiving costs the run nothing; the goal is at most 1.02)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

#include "engine/archive/Archive.h"
#include "engine/archive/ArchiveDatabase.h"
#include "engine/archive/MeterHistory.h"
#include "engine/config/BusEngines.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/shell/ShellContext.h"
#include "lib/Bus.h"
#include "lib/FrameCutter.h"
#include "lib/SimLog.h"
#include "protocol/decode/Telegram.h"
#include "protocol/link/Frames.h"
#include "ui/archive/THistory.h"

using namespace ravset;
using namespace ravset::archive;

namespace {

constexpr int DemoAddresses = 15; // addresses 1..15 of the demo bus hold its meters

// The demo bus's answers to a read of each meter, decoded and stamped as the archive does.
QList<ArchivedReading> DemoRun(sim::Bus &bus, qint64 timeMs)
{
    QList<ArchivedReading> run;
    for (int address = 1; address <= DemoAddresses; ++address) {
        sim::FrameCutter cutter;
        QByteArray answer;
        for (const sim::BusAnswer &a : bus.hear(cutter, BuildShortFrame(mbus::REQ_UD2, std::uint8_t(address)),
                                                QStringLiteral("bench")))
            answer += a.bytes;
        const DecodedTelegram decoded = DecodeTelegram(answer, DecodeOptions{});
        if (decoded.usable)
            run << ReadingOfTelegram(decoded, answer, QDateTime::fromMSecsSinceEpoch(timeMs, Qt::UTC),
                                     QStringLiteral("serial /dev/ttyUSB0"), DecodeOptions::SystemDecimalSeparator());
    }
    return run;
}

double InsertUsPerReading()
{
    QTemporaryDir dir;
    ArchiveDatabase db;
    if (!db.openFile(dir.filePath(QStringLiteral("bench.sqlite"))))
        return -1;
    auto bus = sim::Bus::demo();
    constexpr int Runs = 200;
    QList<QList<ArchivedReading>> runs;
    for (int k = 0; k < Runs; ++k)
        runs << DemoRun(*bus, 1767225600000 + k * 3600000LL);
    QElapsedTimer timer;
    timer.start();
    qsizetype readings = 0;
    for (const QList<ArchivedReading> &run : runs) {
        if (!db.insert(run))
            return -1;
        readings += run.size();
    }
    return timer.nsecsElapsed() / 1e3 / double(readings);
}

double History10kOpenMs()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("history.sqlite"));
    {
        ArchiveDatabase db;
        if (!db.openFile(file))
            return -1;
        auto bus = sim::Bus::demo();
        QList<ArchivedReading> batch;
        for (int k = 0; k < 10000; ++k) {
            bus->advanceHours(6);
            // Meter 1 only: a heat meter with nine records.
            ArchivedReading r = DemoRun(*bus, 1767225600000 + k * 6 * 3600000LL).first();
            batch << r;
            if (batch.size() == 1000) {
                if (!db.insert(batch))
                    return -1;
                batch.clear();
            }
        }
    }
    ShellContext context(dir.filePath(QStringLiteral("ravset")));
    Archive archive(context.log);
    archive.open(file);
    THistory window(context, archive);
    window.show();
    QCoreApplication::processEvents();
    QList<double> times;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        window.ShowMeter(QStringLiteral("21400001"));
        window.repaint(); // the table and the chart painted with every point
        QCoreApplication::processEvents();
        times << timer.nsecsElapsed() / 1e6;
        if (window.history().rowCount() != 10000)
            return -1;
    }
    std::sort(times.begin(), times.end());
    return times[1];
}

// One read of every meter in the table, from the start to the run's end.
qint64 ReadAllMs(BusEngines &engines)
{
    QEventLoop loop;
    QElapsedTimer wall;
    qint64 ms = -1;
    const auto done = QObject::connect(&engines.readAll, &BusRun::finished, &loop, [&] {
        ms = wall.elapsed();
        loop.quit();
    });
    wall.start();
    if (engines.readAll.Start())
        loop.exec();
    QObject::disconnect(done);
    return ms;
}

double ReadAllArchiveRatio()
{
    QTemporaryDir dir;
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/ravset-sim"),
              {QStringLiteral("--quiet"), QStringLiteral("--pty"), dir.filePath(QStringLiteral("ttySIM"))});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return -1;
    ActivityLog log;
    LiveSettings settings;
    DialogSettings v = settings.values;
    v.comName = QString::fromUtf8(sim.readLine()).trimmed();
    v.comSpeed = QStringLiteral("2400");
    v.retries = 0;
    settings.setValues(v);
    settings.setResponseTimeoutMs(300);
    BusEngines engines(log, settings);
    Archive archive(log);
    archive.listenTo(engines.decoder, engines.channel);
    // The table: the demo bus's meters, from a scan.
    QEventLoop loop;
    QObject::connect(&engines.scan, &BusRun::finished, &loop, &QEventLoop::quit);
    if (!engines.scan.Start(1, DemoAddresses))
        return -1;
    loop.exec();

    qint64 with = 0, without = 0;
    for (int round = 0; round < 4; ++round) {
        archive.close();
        const qint64 plain = ReadAllMs(engines);
        archive.open(dir.filePath(QStringLiteral("runs.sqlite")));
        archive.waitUntilWritten();
        const qint64 archived = ReadAllMs(engines);
        if (plain < 0 || archived < 0)
            return -1;
        without += plain;
        with += archived;
    }
    archive.waitUntilWritten();
    sim.terminate();
    sim.waitForFinished(3000);
    return double(with) / double(without);
}

// The offscreen platform's notes about window features it lacks are no figures.
QtMessageHandler g_nextHandler = nullptr;
void DropPlatformNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(u"This plugin does not support"))
        return;
    g_nextHandler(type, context, message);
}

} // namespace

int main(int argc, char **argv)
{
    g_nextHandler = qInstallMessageHandler(DropPlatformNotes);
    QApplication app(argc, argv);
    sim::SetSimLogSink([](const QString &) {});
    std::printf("archive_insert_us_per_reading: %.1f\n", InsertUsPerReading());
    std::printf("history_10k_open_ms: %.1f\n", History10kOpenMs());
    std::printf("readall_archive_ratio: %.3f\n", ReadAllArchiveRatio());
    return 0;
}
