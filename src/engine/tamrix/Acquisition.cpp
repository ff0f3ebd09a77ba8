#include "engine/tamrix/Acquisition.h"

#include "engine/link/Channel.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/tamrix/RadioTable.h"
#include "protocol/link/HexDump.h"
#include "protocol/tamrix/TamrixCommands.h"

namespace ravset {

Acquisition::Acquisition(Channel &channel, RadioTable &table, QObject *parent)
    : QObject(parent), m_channel(channel), m_table(table)
{
    LiveSettings &settings = channel.settings();
    m_timer.setInterval(settings.responseTimeoutMs);
    connect(&settings, &LiveSettings::responseTimeoutChanged, &m_timer, qOverload<int>(&QTimer::setInterval));
    connect(&m_timer, &QTimer::timeout, this, &Acquisition::AcquireTick);
    m_pause.setSingleShot(true);
    m_pause.setInterval(StopPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &Acquisition::sayStopAgain);
    m_release.setSingleShot(true);
    m_release.setInterval(settings.responseTimeoutMs);
    connect(&settings, &LiveSettings::responseTimeoutChanged, &m_release, qOverload<int>(&QTimer::setInterval));
    connect(&m_release, &QTimer::timeout, this, &Acquisition::finishStop);
}

void Acquisition::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void Acquisition::Toggle()
{
    if (m_state == State::Idle)
        Start();
    else if (m_state == State::Acquiring)
        Stop();
}

void Acquisition::writeRadioOutput(bool on)
{
    const QByteArray bytes = tamrix::RadioOutputCommand(on).bytes();
    if (m_channel.selected() == ChannelKind::Serial) {
        if (m_channel.PortOpen())
            m_channel.WriteSerial(bytes);
    } else if (m_channel.PlexaConnected()) {
        m_channel.Send(bytes, SendPath::freeTextCommand());
    }
}

void Acquisition::Start()
{
    if (m_state != State::Idle)
        return;
    const ChannelKind kind = m_channel.selected();
    if (kind != ChannelKind::Serial && kind != ChannelKind::LanAdapter) {
        m_channel.log().LogAdd(QStringLiteral("Acquisition of radio meters needs the serial line or the LAN adapter"));
        return;
    }
    if (!m_channel.OpenChannel())
        return;
    m_cutter.clear();
    setState(State::Acquiring);
    writeRadioOutput(true);
    m_timer.start();
}

void Acquisition::Stop()
{
    if (m_state != State::Acquiring)
        return;
    m_timer.stop();
    setState(State::Stopping);
    writeRadioOutput(false);
    m_pause.start();
}

void Acquisition::sayStopAgain()
{
    // The receiver may miss the first while it is sending: say it once more.
    writeRadioOutput(false);
    m_release.start();
}

void Acquisition::finishStop()
{
    m_channel.clearGatewayPayload();
    m_channel.ReleaseChannel();
    m_cutter.clear();
    setState(State::Idle);
}

void Acquisition::AcquireTick()
{
    QByteArray bytes;
    if (m_channel.selected() == ChannelKind::Serial) {
        if (m_channel.PortOpen())
            bytes = m_channel.PollResponse().answer;
    } else {
        bytes = m_channel.PlexaBuffer();
        m_channel.clearPlexaBuffer();
    }
    if (bytes.isEmpty())
        return;
    for (const QByteArray &frame : m_cutter.feed(bytes))
        TakeRadioTelegram(frame);
}

void Acquisition::TakeRadioTelegram(const QByteArray &frame)
{
    ActivityLog &log = m_channel.log();
    const std::optional<tamrix::RadioRow> row = tamrix::ParseRadioTelegram(frame);
    if (!row) {
        log.LogAdd(QStringLiteral("Radio frame too short for a meter: ") + HexDump(frame));
        return;
    }
    if (excludeIdentical && m_table.ContainsId(row->id))
        return;
    if (!m_table.PlaceRadioRow(*row)) {
        log.LogAdd(QStringLiteral("Radio-meter table is full, meter %1 not written: ").arg(row->id) + HexDump(frame));
        return;
    }
    log.LogAdd(HexDump(frame));
}

} // namespace ravset
