#include "engine/link/CustomCommand.h"

#include "engine/link/Channel.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/HexCommand.h"
#include "protocol/link/HexDump.h"

namespace ravset {

CustomCommand::CustomCommand(Channel &channel, QObject *parent) : QObject(parent), m_channel(channel)
{
    // The answer waits one response timeout, following every change of it.
    LiveSettings &settings = channel.settings();
    m_answerTimer.setInterval(settings.responseTimeoutMs);
    connect(&settings, &LiveSettings::responseTimeoutChanged, this, &CustomCommand::setResponseTimeout);
    connect(&m_answerTimer, &QTimer::timeout, this, &CustomCommand::onAnswerTick);
}

void CustomCommand::setHexMode(bool hex)
{
    if (m_hexMode == hex)
        return;
    m_hexMode = hex;
    Q_EMIT hexModeChanged(hex);
}

void CustomCommand::Send(const QString &command)
{
    if (command.isEmpty() || !m_channel.OpenChannel())
        return;
    if (m_hexMode)
        sendHex(command);
    else
        sendText(command.toLatin1());
}

void CustomCommand::sendText(const QByteArray &text)
{
    switch (m_channel.selected()) {
    case ChannelKind::TolvarClient:
        m_channel.ParseNetNumberSetting();
        m_channel.SendGatewayData(text);
        break;
    case ChannelKind::GatewayListener:
        m_channel.SendGatewayData(text);
        break;
    case ChannelKind::Serial:
    case ChannelKind::LanAdapter:
        m_channel.Send(text, SendPath::freeTextCommand());
        break;
    }
    StartAnswerTimer();
}

void CustomCommand::sendHex(const QString &command)
{
    const HexCommand parsed = ParseHexCommand(command);
    if (!parsed.ok) {
        m_channel.log().LogAdd(parsed.error);
        // Nothing was sent: give the channel back rather than leave the port open.
        m_channel.ReleaseChannel();
        return;
    }
    if (m_channel.selected() == ChannelKind::Serial && !m_channel.PortOpen()) {
        m_channel.ToggleSerialPort();
        if (!m_channel.PortOpen())
            return;
    }
    m_channel.Send(parsed.bytes, SendPath::freeHexCommand());
    StartAnswerTimer();
}

void CustomCommand::StartAnswerTimer()
{
    m_answerTimer.start();
}

void CustomCommand::onAnswerTick()
{
    const PollResult poll = m_channel.PollResponse(PollTexts::freeCommand());
    if (!poll.ready)
        return;
    m_channel.ClearAnswerBuffers();
    // A text reply of several lines (a receiver's settings, its entries) is shown whole.
    if (!poll.answer.isEmpty() && m_hexMode)
        m_channel.log().LogAdd(HexDump(poll.answer));
    else if (!poll.answer.isEmpty())
        m_channel.log().LogReceivedText(QString::fromLatin1(poll.answer));
    m_answerTimer.stop();
    m_channel.ReleaseChannel();
}

} // namespace ravset
