#include "engine/link/Channel.h"

#include <QThread>

#include "engine/link/GatewayListener.h"
#include "engine/link/KeepAlive.h"
#include "engine/link/LanAdapterLink.h"
#include "engine/link/SerialPort.h"
#include "engine/link/TolvarLink.h"
#include "engine/link/LinkTexts.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"
#include "protocol/link/KeyMask.h"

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

SendPath SendPath::mediumChange(int address)
{
    return configurationPath(QStringLiteral("Socket exception during changing medium - "),
                             QStringLiteral("Can not write to COM port - setting medium to ") + QString::number(address));
}

SendPath SendPath::unitChange(int address)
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
    SendPath path = freeHexCommand();
    // On the packet links a text goes as gateway data, the network number parsed first.
    path.parseNetBeforeWrap = true;
    path.parseNetAfterWrap = false;
    path.socketFailText = gatewayData().socketFailText;
    return path;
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

Channel::Channel(ActivityLog &log, LiveSettings &settings, QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings), m_packets(log)
{
    m_serial = new SerialPort(log, settings, this);
    connect(m_serial, &SerialPort::statusChanged, this, &Channel::serialStatusChanged);
    connect(m_serial, &Transport::arrived, this, &Channel::answerArrived);
    connect(this, &Channel::packetArrived, this, &Channel::answerArrived);

    m_lanAdapter = new LanAdapterLink(log, settings, this);
    connect(m_lanAdapter, &Transport::arrived, this, &Channel::onLanAdapterData);

    m_tolvar = new TolvarLink(log, settings, this);
    connect(m_tolvar, &Transport::opened, this, [this] { m_packets.restart(); });
    connect(m_tolvar, &Transport::arrived, this, [this] { onPacketData(*m_tolvar, false); });

    m_listener = new GatewayListener(log, settings, this);
    connect(m_listener, &Transport::opened, this, &Channel::onGatewayAccepted);
    connect(m_listener, &Transport::arrived, this, [this] { onPacketData(*m_listener, true); });

    for (Transport *link : std::initializer_list<Transport *>{m_serial, m_lanAdapter, m_tolvar, m_listener}) {
        connect(link, &Transport::linkLost, this, &Channel::linkLost);
        connect(link, &Transport::errorOccurred, this, &Channel::errorOccurred);
    }

    m_keepAlive = new KeepAlive(log, [this](const QByteArray &frame) { SendTelegram(frame); }, this);
}

Channel::~Channel()
{
    // Drop the transports' signals before members go, so no handler runs on a half-gone object.
    for (Transport *link : std::initializer_list<Transport *>{m_serial, m_lanAdapter, m_tolvar, m_listener})
        link->disconnect(this);
}

ChannelKind Channel::selected() const
{
    return SelectedChannel(m_settings.values);
}

LinkTraits Channel::traits() const
{
    return transport(selected()).traits();
}

bool Channel::linkUp() const
{
    return transport(selected()).isOpen();
}

QString Channel::linkDescription() const
{
    return transport(selected()).description();
}

ArrivedBytes Channel::ArrivedNow()
{
    QMutexLocker lock(&m_channelLock);
    Transport &link = transport(selected());
    ArrivedBytes arrived{link.isOpen(), {}};
    if (link.traits().polled) {
        if (arrived.linkUp)
            arrived.bytes = link.takeArrived();
    } else {
        arrived.bytes = link.traits().packetWrapped ? GatewayPayload() : PlexaBuffer();
    }
    return arrived;
}

void Channel::PurgeLink()
{
    transport(selected()).purge();
}

const LinkError &Channel::lastError() const
{
    return transport(selected()).lastError();
}

Transport &Channel::transport(ChannelKind kind) const
{
    switch (kind) {
    case ChannelKind::LanAdapter: return *m_lanAdapter;
    case ChannelKind::TolvarClient: return *m_tolvar;
    case ChannelKind::GatewayListener: return *m_listener;
    case ChannelKind::Serial: break;
    }
    return *m_serial;
}

// --- state of the transports ---

bool Channel::PortOpen() const { return m_serial->PortOpen(); }
bool Channel::PlexaConnected() const { return m_lanAdapter->isOpen(); }
bool Channel::TolvarConnected() const { return m_tolvar->isOpen(); }
bool Channel::ListenerOpen() const { return m_listener->listening(); }
bool Channel::GatewayConnected() const { return m_listener->hasGateway(); }
QString Channel::gatewayAddress() const { return m_listener->gatewayAddress(); }
QString Channel::gatewayHost() const { return m_listener->gatewayHost(); }
quint16 Channel::gatewayPort() const { return m_listener->gatewayPort(); }
quint16 Channel::listenerPort() const { return m_listener->port(); }
QHostAddress Channel::listenerAddress() const { return m_listener->address(); }
void Channel::setIdleWatchdogInterval(int ms) { m_listener->setIdleWatchdogInterval(ms); }
bool Channel::idleWatchdogActive() const { return m_listener->idleWatchdogActive(); }
void Channel::setGreetingGraceInterval(int ms) { m_listener->setGreetingGraceInterval(ms); }
int Channel::greetingGraceInterval() const { return m_listener->greetingGraceInterval(); }
int Channel::idleWatchdogInterval() const { return m_listener->idleWatchdogInterval(); }
void Channel::setRefusalBurstInterval(int ms) { m_listener->setRefusalBurstInterval(ms); }

void Channel::StopKeepAlive()
{
    m_keepAlive->stop();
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

void Channel::ToggleListener(const QString &portText)
{
    m_listener->toggle(portText);
}

void Channel::ConnectLanAdapter()
{
    m_lanAdapter->open();
}

void Channel::ConnectTolvar()
{
    m_tolvar->open();
}

// --- answer buffers ---

void Channel::ClearAnswerBuffers()
{
    clearGatewayPayload();
    clearPlexaBuffer();
}

void Channel::ExpectLateAnswer(int ms)
{
    const QDeadlineTimer end(qMax(0, ms));
    if (m_lateAnswerEnd.hasExpired() || m_lateAnswerEnd < end)
        m_lateAnswerEnd = end;
}

int Channel::LateAnswerMsLeft() const
{
    return m_lateAnswerEnd.hasExpired() ? 0 : int(m_lateAnswerEnd.remainingTime());
}

bool Channel::onOwnerThread() const
{
    return QThread::currentThread() == thread();
}

// --- channel operations ---

bool Channel::OpenChannel()
{
    const bool result = transport(selected()).open();
    if (m_settings.values.useEthernet) {
        clearGatewayPayload();
        return m_listener->hasGateway() || result;
    }
    return result;
}

void Channel::ReleaseChannel()
{
    if (m_settings.values.useEthernet)
        clearGatewayPayload();
    Q_EMIT released();
    transport(selected()).close();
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
        const QByteArray packet = m_packets.wrap(telegram, path.packetKind);
        if (packet.isEmpty()) {
            sendFailed({LinkErrorKind::WriteFailed, transport(kind).place(),
                        QStringLiteral("%1 bytes do not fit in one gateway packet").arg(telegram.size()), QString()});
            return;
        }
        Transport &link = transport(kind);
        if (!link.isOpen())
            return;
        clearGatewayPayload();
        if (!tolvar) {
            // A packet that came before this request (the greeting, an unasked packet) is
            // not its answer: the wait starts afresh.
            m_dataArrived = false;
            m_pollTicks = 0;
        }
        if (tolvar && path.parseNetAfterWrap)
            ParseNetNumberSetting();
        QString error;
        if (link.write(packet, &error)) {
            m_packets.packetSent();
            if (!tolvar)
                m_listener->requestSent(); // the gateway owes an answer
        } else {
            link.report({LinkErrorKind::WriteFailed, link.place(), error, path.socketFailText + error});
            sendFailed(link.lastError());
        }
        return;
    }
    case ChannelKind::LanAdapter:
        if (path.gatewaysOnly)
            return;
        clearPlexaBuffer();
        if (m_lanAdapter->isOpen()) {
            QString error;
            if (!m_lanAdapter->write(telegram, &error)) {
                m_lanAdapter->report({LinkErrorKind::WriteFailed, m_lanAdapter->place(), error, QString()});
                sendFailed(m_lanAdapter->lastError());
            }
        }
        return;
    case ChannelKind::Serial:
        if (path.gatewaysOnly)
            return;
        if (m_serial->PortOpen()) {
            QString error;
            if (!m_serial->write(telegram, &error)) {
                m_serial->report({LinkErrorKind::WriteFailed, m_serial->place(), error,
                                  path.serialFailText + (path.serialFailWithError ? error : QString())});
                sendFailed(m_serial->lastError());
            }
        }
        if (path.logSent)
            m_log.LogAdd(QStringLiteral("Sent: ") + KeySafeHexDump(telegram));
        return;
    }
}

void Channel::sendFailed(const LinkError &error)
{
    m_lastSendError = error;
    ++m_sendFailures;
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
        if (!texts.overload.isEmpty())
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
            result.answer = m_serial->takeArrived();
        else if (!texts.portClosed.isEmpty())
            m_log.LogAdd(texts.portClosed);
        return result;
    }
    return result;
}

QByteArray Channel::PeekAnswer()
{
    const LinkTraits link = traits();
    if (link.polled)
        return m_serial->peekArrived();
    if (!link.packetWrapped)
        return PlexaBuffer();
    // The listener's answer is ready only once its packet has come.
    return link.calledIn && !m_dataArrived ? QByteArray() : GatewayPayload();
}

// --- what arrives ---

void Channel::onLanAdapterData()
{
    if (m_plexaBuffer.append(m_lanAdapter->takeArrived()))
        m_log.LogAdd(AnswerCutText(m_lanAdapter->place()));
    Q_EMIT answerArrived();
}

void Channel::onPacketData(Transport &link, bool listener)
{
    // The link hands out at most one packet's worth at a time; it hands out nothing once
    // a handler has dropped the connection.
    for (QByteArray bytes = link.takeArrived(); !bytes.isEmpty(); bytes = link.takeArrived())
        onPacketArrival(m_packets.take(bytes), listener);
}

void Channel::onGatewayAccepted()
{
    m_packets.restart(); // a new gateway starts a new packet and a new greeting
    Q_EMIT gatewayAccepted();
}

void Channel::onPacketArrival(const PacketLink::Arrival &arrival, bool listener)
{
    using Step = PacketAssembler::Step;
    if (arrival.kind == Step::Incomplete)
        return;
    // Whatever completed is the answer the listener's poll waits for.
    if (listener)
        m_dataArrived = true;
    if (arrival.kind == Step::Overrun) {
        if (!listener)
            return;
        m_pollTicks = 0;
        clearGatewayPayload();
        Q_EMIT packetArrived();
        m_listener->judgePacket(false);
        return;
    }
    if (listener)
        m_log.LogAdd(QStringLiteral("Packet: ") + KeySafeHexDump(arrival.packet));
    Q_EMIT packetArrived();
    if (!listener)
        return;
    // Only a packet that passes every check is a greeting; anything else from a stranger
    // must not clear the table and start a scan.
    if (arrival.reading.greeting)
        onGreeting();
    m_listener->judgePacket(arrival.reading.passedChecks);
}

void Channel::onGreeting()
{
    const DialogSettings &values = m_settings.values;
    if (values.autoMbus) {
        Q_EMIT autoPrimaryScanRequested();
    } else if (values.autoSecondary) {
        Q_EMIT autoSecondarySearchRequested();
    } else if (values.keepAlive) {
        m_keepAlive->start();
    }
}

// --- main window and settings dialog ---

bool Channel::ParseNetNumberSetting()
{
    return m_packets.setNetNumber(m_settings.values.netNumber);
}

void Channel::OnMainWindowActivated()
{
    const DialogSettings &values = m_settings.values;
    if (!values.useEthernet && values.useTolvarServer)
        ParseNetNumberSetting();
    if (values.useEthernet && !m_listener->listening() && !m_listener->hasGateway())
        m_listener->toggle(values.listenPort);
}

void Channel::OnSettingsApplied()
{
    if (m_settings.values.useEthernet)
        m_listener->shutDown();
}

} // namespace ravset
