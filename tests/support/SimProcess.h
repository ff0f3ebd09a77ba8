#pragma once
// The simulated bus as the end-to-end tests use it: one ravset-sim process, and the settings
// that point the program's channel at it over a pseudo-terminal or one of the TCP modes.
#include <QDeadlineTimer>
#include <QProcess>
#include <QStringList>

#include "app/AppContext.h"

namespace ravset::testing {

enum class SimLink { Pty, LanAdapter, TolvarServer, GatewayClient };

// One ravset-sim process. Its first line on standard output announces where it serves
// (the pseudo-terminal's device, or host:port); standard error is its frame log.
class SimProcess {
public:
    ~SimProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    bool start(const QStringList &args)
    {
        m_process.start(qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-sim"), args);
        if (!m_process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(5000);
        while (!m_process.canReadLine() && !deadline.hasExpired())
            m_process.waitForReadyRead(100);
        announced = QString::fromUtf8(m_process.readLine()).trimmed();
        return !announced.isEmpty();
    }

    // The simulator dies at once, as a pulled cable or a crashed peer would look.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    quint16 announcedPort() const { return quint16(announced.section(QLatin1Char(':'), -1).toUInt()); }

    // How many frames the bus received with exactly these bytes ("10 7B 05 80 16").
    int received(const QString &hex)
    {
        takeLog();
        return int(m_log.count(QStringLiteral("rx: ") + hex + QLatin1Char(' ')));
    }

    // How often the simulator's log holds `text` ("set wmod=10\n" of a Tamrix command line).
    int logCount(const QString &text)
    {
        takeLog();
        return int(m_log.count(text));
    }

    // Everything the simulator has logged so far. Its lines reach the pipe before the
    // answers they log reach the program, but QProcess reads the pipe only from the event
    // loop: drain what is in it now, so a count taken right after a run is whole.
    void takeLog()
    {
        m_process.setReadChannel(QProcess::StandardError);
        while (m_process.waitForReadyRead(0)) {
        }
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        m_process.setReadChannel(QProcess::StandardOutput);
    }

    // Everything the simulator has logged so far (for failure messages).
    QString logText()
    {
        takeLog();
        return m_log;
    }

    QString announced;

private:
    QProcess m_process;
    QString m_log;
};

// Starts `sim` on `link` (with `extraArgs` before the transport's own) and points the
// program's channel settings at it, always at 127.0.0.1. For the gateway client the
// program's listener is opened on a free port first; the caller waits for the gateway.
inline bool ConnectProgramToSim(AppContext &context, SimProcess &sim, SimLink link, const QString &ptyLink,
                                QStringList extraArgs = {})
{
    DialogSettings &values = context.settings.values;
    values.remoteIp = QStringLiteral("127.0.0.1");
    switch (link) {
    case SimLink::Pty:
        if (!sim.start(extraArgs << QStringLiteral("--pty") << ptyLink))
            return false;
        values.comName = sim.announced;
        values.comSpeed = QStringLiteral("2400");
        return true;
    case SimLink::LanAdapter:
    case SimLink::TolvarServer:
        if (!sim.start(extraArgs << (link == SimLink::LanAdapter ? QStringLiteral("--tcp") : QStringLiteral("--tolvar-server"))
                                 << QStringLiteral("0")))
            return false;
        (link == SimLink::LanAdapter ? values.usePlexa : values.useTolvarServer) = true;
        values.remotePort = QString::number(sim.announcedPort());
        return true;
    case SimLink::GatewayClient:
        values.useEthernet = true;
        context.channel.ToggleListener(QStringLiteral("0"));
        if (context.channel.listenerPort() == 0)
            return false;
        return sim.start(extraArgs << QStringLiteral("--gateway-client")
                                   << QStringLiteral("127.0.0.1:%1").arg(context.channel.listenerPort()));
    }
    return false;
}

} // namespace ravset::testing
