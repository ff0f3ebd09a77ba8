#pragma once
// The network and configuration engines against the simulator's bus, in process, behind its
// LAN adapter on a loopback port: the program's real channel, decoder and table, with the
// meters of a JSON bus description. Engine tests of the search and the configuration.
#include <QtTest>
#include <memory>

#include "engine/config/BusEngines.h"
#include "engine/link/Channel.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"
#include "lib/Bus.h"
#include "lib/Meter.h"
#include "lib/SimLog.h"
#include "lib/Transports.h"

namespace ravset::testing {

// The log and the settings, built before the engines that use them.
struct SimShell {
    ActivityLog log;
    LiveSettings settings;
};

struct SimEngines : SimShell, BusEngines {
    std::unique_ptr<sim::Bus> bus;
    std::unique_ptr<sim::RawTcpServer> server;
    // The tests' short names for the engines.
    MeterTable &table = meterTable;
    FullReport &report = fullReport;
    MeterRequests &requests = meterRequests;
    SecondaryFind &find = secondaryFind;
    SecondarySearch &search = secondarySearch;

    // `timeoutMs` is every receive timer's interval; the answers come at once on loopback.
    // Every frame the simulated bus received, as the log's hex dump ("68 06 06 ...").
    QStringList wire;

    explicit SimEngines(const QByteArray &busJson, int timeoutMs = 60, int retries = 0) : BusEngines(log, settings)
    {
        sim::SetSimLogSink([this](const QString &line) {
            const qsizetype at = line.indexOf(QLatin1String(" rx: "));
            if (at > 0)
                wire << line.mid(at + 5).trimmed();
        });
        QString error;
        bus = busJson.isEmpty() ? sim::Bus::demo() : sim::Bus::fromJson(busJson, error);
        if (!bus)
            qFatal("bus description: %s", qPrintable(error));
        bus->setFrozen(true);
        server = std::make_unique<sim::RawTcpServer>(*bus, sim::LineTiming{});
        if (!server->listen(0))
            qFatal("no loopback port for the simulated adapter");
        DialogSettings v = settings.values;
        v.usePlexa = true;
        v.remoteIp = QStringLiteral("127.0.0.1"); // never the default remote address
        v.remotePort = QString::number(server->port());
        v.ethTimeout = 20;
        v.retries = retries;
        settings.setValues(v);
        settings.setResponseTimeoutMs(timeoutMs); // every run's timer follows it
    }
    ~SimEngines()
    {
        search.StopAndWait();
        sim::SetSimLogSink([](const QString &) {});
    }

    // Sends a marker frame and waits for it: every frame sent before it has arrived. Gives
    // those frames and starts the record anew.
    QStringList wireUpToNow()
    {
        const QString marker = HexDump(BuildShortFrame(mbus::SND_NKE, 250)).trimmed();
        if (!channel.OpenChannel())
            return {"channel not open"};
        channel.SendTelegram(BuildShortFrame(mbus::SND_NKE, 250));
        if (!QTest::qWaitFor([&] { return wire.contains(marker); }, 5000))
            return {"marker lost"};
        QStringList sent = wire;
        sent.removeAll(marker);
        wire.clear();
        channel.ReleaseChannel();
        return sent;
    }
    // The rows of the table (ID, address, ...) with flags; `current` gets the focus, which
    // makes it the selected meter.
    void setRows(const QVector<QStringList> &rows, const QList<int> &flagged, int current)
    {
        table.SetDataRows(rows, false);
        table.ClearRowFlags();
        for (int r : flagged)
            table.SetRowSelected(r, true);
        table.FocusCell(0, current);
    }
    // Waits until the command's run is over: every receive timer stopped.
    bool idle()
    {
        return !singleRead.Timer_respond().isActive() && !selectedRows.running() && !find.running()
               && !customCommand.answerPending();
    }

    void setLsb(bool lsb)
    {
        DialogSettings v = settings.values;
        v.lsbSearch = lsb;
        settings.setValues(v);
    }
    int count(const QString &line) const { return int(log.lines().count(line)); }
    int countStarting(const QString &prefix) const
    {
        int n = 0;
        for (const QString &l : log.lines())
            n += l.startsWith(prefix);
        return n;
    }
    // Data rows holding `id` in the ID column.
    int rowsWithId(const QString &id) const
    {
        int n = 0;
        for (int r = 1; r < table.gridRowCount(); ++r)
            n += table.Cell(r, 0) == id;
        return n;
    }
    sim::Meter *meter(const QString &id) const
    {
        for (sim::Meter *m : bus->meters())
            if (sim::IdText(m->secondary.id) == id)
                return m;
        return nullptr;
    }
};

} // namespace ravset::testing
