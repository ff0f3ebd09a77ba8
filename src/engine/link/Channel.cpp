#include "engine/link/Channel.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include "engine/link/SerialPort.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/HexDump.h"

namespace ravset {

ChannelKind SelectedChannel(const DialogSettings &settings)
{
    if (settings.usePlexa)
        return ChannelKind::LanAdapter;
    if (settings.useTolvarServer)
        return ChannelKind::TolvarClient;
    if (settings.useEthernet)
        return ChannelKind::GatewayListener;
    return ChannelKind::Serial;
}

SendPath SendPath::telegram()
{
    SendPath path;
    path.socketFailText = QStringLiteral("Socket exception during sending telegram - ");
    path.serialFailText = QStringLiteral("Can not write to serial COM port - ");
    return path;
}

SendPath SendPath::quietTelegram()
{
    SendPath path = telegram();
    path.logSent = false;
    return path;
}

SendPath SendPath::readRequest(int address)
{
    SendPath path;
    path.packetKind = gateway::KindData;
    path.purgeFirst = false;
    path.logSent = false;
    path.parseNetBeforeWrap = true;
    path.parseNetAfterWrap = false;
    path.socketFailText = QStringLiteral("Socket exception during normal read - ");
    path.serialFailText = QStringLiteral("Can not write to COM port - reading device ") + QString::number(address);
    path.serialFailWithError = false;
    return path;
}

namespace {
// A configuration telegram's own sending copy: no purge, no "Sent: " line, its own texts.
SendPath configurationPath(const QString &socketFailText, const QString &serialFailText)
{
    SendPath path;
    path.purgeFirst = false;
    path.logSent = false;
    path.socketFailText = socketFailText;
    path.serialFailText = serialFailText;
    path.serialFailWithError = false;
    return path;
}
} // namespace

SendPath SendPath::setMedium(int address)
{
    return configurationPath(QStringLiteral("Socket exception during changing medium - "),
                             QStringLiteral("Can not write to COM port - setting medium to ") + QString::number(address));
}

SendPath SendPath::setUnit(int address)
{
    return configurationPath(QStringLiteral("Socket exception during changing type and value - "),
                             QStringLiteral("Can not write to COM port - setting unit to ") + QString::number(address));
}

SendPath SendPath::gatewayData()
{
    SendPath path;
    path.packetKind = gateway::KindData;
    path.purgeFirst = false;
    path.logSent = false;
    path.parseNetAfterWrap = false;
    path.gatewaysOnly = true;
    path.socketFailText = QStringLiteral("Socket exception during setting Kelda parameters - ");
    return path;
}

SendPath SendPath::freeHexCommand()
{
    SendPath path;
    path.packetKind = gateway::KindData;
    path.purgeFirst = false;
    path.logSent = false;
    path.socketFailText = QStringLiteral("Socket exception during free hex command - ");
    path.serialFailText = QStringLiteral("Can not write to serial COM port - ");
    return path;
}

SendPath SendPath::freeTextCommand()
{
    return freeHexCommand();
}

PollTexts PollTexts::standard()
{
    return {QStringLiteral("Timer overload..."), QStringLiteral("No valid physical connection... ")};
}

PollTexts PollTexts::freeCommand()
{
    return {QStringLiteral("Timer overload"), QStringLiteral("No valid physical connection :) ")};
}

PollTexts PollTexts::secondary()
{
    return {QStringLiteral("Timer overload"), QStringLiteral("No valid physical connection... ")};
}

PollTexts PollTexts::batch()
{
    return freeCommand();
}

Channel::~Channel()
{
    // Drop the sockets' signals before members go, so no handler runs on a half-gone object.
    for (QTcpSocket *s : {m_xport, m_tolvar})
        s->disconnect(this);
    for (QTcpSocket *s : std::as_const(m_connections))
        s->disconnect(this);
}

ChannelKind Channel::selected() const
{
    return SelectedChannel(m_settings.values);
}

bool Channel::PortOpen() const
{
    return m_serial->PortOpen();
}

void Channel::ToggleSerialPort()
{
    m_serial->ToggleSerialPort();
}

bool Channel::WriteSerial(const QByteArray &bytes, QString *error)
{
    QMutexLocker lock(&m_channelLock);
    return m_serial->write(bytes, error);
}

QString Channel::serialStatusText() const
{
    return m_serial->statusText();
}

QByteArray Channel::GatewayPayload() const
{
    QMutexLocker lock(&m_payloadLock);
    return m_gatewayPayload;
}

void Channel::clearGatewayPayload()
{
    QMutexLocker lock(&m_payloadLock);
    m_gatewayPayload.clear();
}

void Channel::setGatewayPayload(const QByteArray &payload)
{
    QMutexLocker lock(&m_payloadLock);
    m_gatewayPayload = payload;
}

QByteArray Channel::PlexaBuffer() const
{
    QMutexLocker lock(&m_plexaLock);
    return m_plexaBuffer;
}

void Channel::clearPlexaBuffer()
{
    QMutexLocker lock(&m_plexaLock);
    m_plexaBuffer.clear();
    m_plexaBufferCut = false;
}

void Channel::ClearAnswerBuffers()
{
    clearGatewayPayload();
    clearPlexaBuffer();
}

bool Channel::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

bool Channel::OpenChannel()
{
    const DialogSettings &values = m_settings.values;
    bool result = false;
    if (values.usePlexa) {
        ConnectLanAdapter();
        result = m_plexaConnected;
    } else if (values.useTolvarServer) {
        ConnectTolvar();
        result = m_tolvarConnected;
    } else if (values.useEthernet) {
        result = false;
    } else {
        if (!m_serial->PortOpen())
            m_serial->ToggleSerialPort();
        if (!m_serial->PortOpen())
            return false;
        m_serial->purge();
        result = true;
    }
    if (values.useEthernet) {
        clearGatewayPayload();
        return m_gatewayConnected || result;
    }
    return result;
}

void Channel::ReleaseChannel()
{
    if (m_settings.values.useEthernet)
        clearGatewayPayload();
    Q_EMIT released();
    switch (selected()) {
    case ChannelKind::Serial:
        m_serial->purge();
        if (m_serial->PortOpen())
            m_serial->ToggleSerialPort();
        break;
    case ChannelKind::LanAdapter:
        if (m_plexaConnected)
            abortOnPurpose(*m_xport);
        m_plexaConnected = false;
        break;
    case ChannelKind::TolvarClient:
        if (m_settings.values.closeTcp) {
            if (m_tolvarConnected)
                abortOnPurpose(*m_tolvar);
            m_tolvarConnected = false;
        }
        break;
    case ChannelKind::GatewayListener:
        break; // the gateway stays connected
    }
}

void Channel::Send(const QByteArray &telegram, const SendPath &path)
{
    if (!onOwnerThread()) {
        QMetaObject::invokeMethod(this, [&] { sendOnOwnerThread(telegram, path); },
                                  Qt::BlockingQueuedConnection);
        return;
    }
    sendOnOwnerThread(telegram, path);
}

void Channel::sendOnOwnerThread(const QByteArray &telegram, const SendPath &path)
{
    QMutexLocker lock(&m_channelLock);
    if (path.purgeFirst)
        m_serial->purge();
    const ChannelKind kind = selected();
    switch (kind) {
    case ChannelKind::GatewayListener:
    case ChannelKind::TolvarClient: {
        const bool tolvar = kind == ChannelKind::TolvarClient;
        if (tolvar && path.parseNetBeforeWrap)
            ParseNetNumberSetting();
        const QByteArray packet = m_envelope.wrap(telegram, path.packetKind);
        if (packet.isEmpty())
            return; // too long for a packet: nothing goes out
        QTcpSocket *socket = nullptr;
        if (tolvar) {
            if (!m_tolvarConnected)
                return;
            socket = m_tolvar;
        } else {
            // Only a connected gateway can take a packet.
            if (!m_gatewayConnected || !gatewaySocket())
                return;
            socket = gatewaySocket();
        }
        clearGatewayPayload();
        if (!tolvar) {
            // A packet that came before this request (the greeting, an unasked packet) is
            // not its answer: the wait starts afresh.
            m_dataArrived = false;
            m_pollTicks = 0;
        }
        if (tolvar && path.parseNetAfterWrap)
            ParseNetNumberSetting();
        if (sendPacket(packet, socket, path.socketFailText))
            ++m_envelope.PacketCounter;
        return;
    }
    case ChannelKind::LanAdapter:
        if (path.gatewaysOnly)
            return;
        clearPlexaBuffer();
        if (m_plexaConnected)
            m_xport->write(telegram);
        return;
    case ChannelKind::Serial:
        if (path.gatewaysOnly)
            return;
        if (m_serial->PortOpen()) {
            QString error;
            if (!m_serial->write(telegram, &error))
                m_log.LogAdd(path.serialFailText + (path.serialFailWithError ? error : QString()));
        }
        if (path.logSent)
            m_log.LogAdd(QStringLiteral("Sent: ") + HexDump(telegram));
        return;
    }
}

bool Channel::sendPacket(const QByteArray &packet, QTcpSocket *socket, const QString &failText)
{
    if (socket->write(packet) != packet.size()) {
        m_log.LogAdd(failText + socket->errorString());
        return false;
    }
    return true;
}

QTcpSocket *Channel::gatewaySocket() const
{
    return m_connections.isEmpty() ? nullptr : m_connections.first();
}

PollResult Channel::PollResponse(const PollTexts &texts)
{
    if (!onOwnerThread()) {
        PollResult result;
        QMetaObject::invokeMethod(this, [&] { result = pollOnOwnerThread(texts); },
                                  Qt::BlockingQueuedConnection);
        return result;
    }
    return pollOnOwnerThread(texts);
}

PollResult Channel::pollOnOwnerThread(const PollTexts &texts)
{
    QMutexLocker lock(&m_channelLock);
    PollResult result;
    switch (selected()) {
    case ChannelKind::GatewayListener:
        if (m_dataArrived) {
            result.answer = GatewayPayload();
            m_dataArrived = false;
            m_pollTicks = 0;
            return result;
        }
        ++m_pollTicks;
        if (m_pollTicks <= m_settings.values.timerReload) {
            result.ready = false;
            return result;
        }
        m_log.LogAdd(texts.overload);
        m_pollTicks = 0;
        m_dataArrived = false;
        result.answer = GatewayPayload();
        return result;
    case ChannelKind::TolvarClient:
        result.answer = GatewayPayload();
        return result;
    case ChannelKind::LanAdapter:
        result.answer = PlexaBuffer();
        return result;
    case ChannelKind::Serial:
        if (m_serial->PortOpen())
            result.answer = m_serial->readAvailable();
        else
            m_log.LogAdd(texts.portClosed);
        return result;
    }
    return result;
}

void Channel::logLines(const QStringList &lines)
{
    for (const QString &line : lines)
        m_log.LogAdd(line);
}

} // namespace ravset
