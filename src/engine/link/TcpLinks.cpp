// The socket side of the channel: the LAN adapter client, the Tolvar-2 client, the gateway
// listener, packet reassembly, keep-alive and the idle watchdog.
#include "engine/link/Channel.h"

#include <QDate>
#include <QEventLoop>
#include <QLocale>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>

#include "engine/link/SerialPort.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"

namespace ravset {

namespace {
constexpr quint16 LanAdapterDefaultPort = 10001;
constexpr quint16 GatewayDefaultPort = 59615;
constexpr int IdleWatchdogMs = 600000;
constexpr int GreetingGraceMs = 30000;
constexpr qint64 ReadChunk = 300;

QString timeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString dateText()
{
    return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
}

// The port in a settings text, or false when it is none.
bool portNumber(const QString &text, quint16 &port)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

// The error numbers a technician knows from the gateways' manuals (Windows socket codes).
int socketErrorCode(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError: return 10061;
    case QAbstractSocket::RemoteHostClosedError: return 10054;
    case QAbstractSocket::HostNotFoundError: return 11001;
    case QAbstractSocket::SocketAccessError: return 10013;
    case QAbstractSocket::SocketResourceError: return 10055;
    case QAbstractSocket::SocketTimeoutError: return 10060;
    case QAbstractSocket::NetworkError: return 10065;
    case QAbstractSocket::AddressInUseError: return 10048;
    case QAbstractSocket::SocketAddressNotAvailableError: return 10049;
    case QAbstractSocket::UnsupportedSocketOperationError: return 10045;
    default: return 10000 + int(error);
    }
}
} // namespace

Channel::Channel(ActivityLog &log, LiveSettings &settings, QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings),
      m_packetBuffer(PacketBufferSize, '\0')
{
    m_serial = new SerialPort(log, settings, this);
    connect(m_serial, &SerialPort::statusChanged, this, &Channel::serialStatusChanged);
    connect(m_serial, &SerialPort::lost, this, &Channel::linkLost);

    m_xport = new QTcpSocket(this);
    connect(m_xport, &QTcpSocket::connected, this, &Channel::onPlexaConnected);
    connect(m_xport, &QTcpSocket::disconnected, this, &Channel::onPlexaDisconnected);
    connect(m_xport, &QTcpSocket::readyRead, this, &Channel::onPlexaData);
    connect(m_xport, &QTcpSocket::errorOccurred, this, [this] { onSocketError(m_xport, placeText(m_xportTarget)); });

    m_tolvar = new QTcpSocket(this);
    connect(m_tolvar, &QTcpSocket::connected, this, &Channel::onTolvarConnected);
    connect(m_tolvar, &QTcpSocket::disconnected, this, &Channel::onTolvarDisconnected);
    connect(m_tolvar, &QTcpSocket::readyRead, this, &Channel::onTolvarData);
    connect(m_tolvar, &QTcpSocket::errorOccurred, this, [this] { onSocketError(m_tolvar, placeText(m_tolvarTarget)); });

    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &Channel::onIncomingConnection);

    m_keepAlive.setInterval(m_keepAliveMs);
    connect(&m_keepAlive, &QTimer::timeout, this, &Channel::onKeepAliveTick);
    m_closeSocket.setSingleShot(true);
    m_closeSocket.setInterval(IdleWatchdogMs);
    connect(&m_closeSocket, &QTimer::timeout, this, &Channel::onIdleWatchdog);
    m_greetingGrace.setSingleShot(true);
    m_greetingGrace.setInterval(GreetingGraceMs);
    connect(&m_greetingGrace, &QTimer::timeout, this, &Channel::onGreetingGraceOver);
}

// --- client links ---

bool Channel::clientTarget(QTcpSocket &socket, const ClientTarget &active, quint16 defaultPort, ClientTarget &wanted)
{
    wanted.host = m_settings.values.remoteIp.trimmed();
    const QString portText = m_settings.values.remotePort.trimmed();
    wanted.port = defaultPort;
    bool ok = !wanted.host.isEmpty() && (portText.isEmpty() || portNumber(portText, wanted.port));
    // The target cannot change under an active socket, connected or still connecting.
    if (ok && socket.state() != QAbstractSocket::UnconnectedState)
        ok = active.host == wanted.host && active.port == wanted.port;
    if (!ok) {
        m_log.LogAdd(QStringLiteral("Remote IP and Port are not properly set..."));
        abortOnPurpose(socket);
    }
    return ok;
}

void Channel::connectClient(QTcpSocket &socket, ClientTarget &target, bool &connected, const ClientLink &link)
{
    ClientTarget wanted;
    if (!clientTarget(socket, target, link.defaultPort, wanted)) {
        connected = false;
        return;
    }
    if (connected)
        return;
    // A connection still being made from an earlier run goes on; it serves this one once up.
    if (socket.state() == QAbstractSocket::UnconnectedState) {
        target = wanted;
        socket.connectToHost(target.host, target.port);
    }
    m_log.LogAdd(link.tryingText);

    // Events run during the wait so the connected event can arrive. The wait runs its full
    // length, never shorter, unless the link ends it once connected.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    if (link.endsWhenConnected)
        connect(&socket, &QTcpSocket::connected, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    deadline.start((m_settings.values.ethTimeout + 1) * 10);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void Channel::ConnectLanAdapter()
{
    connectClient(*m_xport, m_xportTarget, m_plexaConnected,
                  {LanAdapterDefaultPort, QStringLiteral("Trying to connect to Kelda-X250 ethernet..."), false});
}

void Channel::ConnectTolvar()
{
    connectClient(*m_tolvar, m_tolvarTarget, m_tolvarConnected,
                  {GatewayDefaultPort, QStringLiteral("Trying to connect to Tolvar-2 server..."), true});
}

void Channel::onPlexaConnected()
{
    m_log.LogAdd(QStringLiteral("Connected TCP/IP, at ") + timeText());
    m_plexaConnected = true;
}

void Channel::abortOnPurpose(QTcpSocket &socket)
{
    m_closingOnPurpose = true;
    socket.abort();
    m_closingOnPurpose = false;
}

void Channel::onPlexaDisconnected()
{
    m_log.LogAdd(QStringLiteral("Disconnected TCP/IP connection at ") + timeText());
    m_plexaConnected = false;
    if (!m_closingOnPurpose)
        Q_EMIT linkLost();
}

void Channel::onPlexaData()
{
    const QByteArray bytes = m_xport->readAll();
    bool firstCut = false;
    {
        QMutexLocker lock(&m_plexaLock);
        if (AppendBounded(m_plexaBuffer, bytes) > 0 && !m_plexaBufferCut)
            firstCut = m_plexaBufferCut = true;
    }
    if (firstCut)
        m_log.LogAdd(AnswerCutText(placeText(m_xportTarget)));
}

QString Channel::placeText(const ClientTarget &target)
{
    return target.host + QLatin1Char(':') + QString::number(target.port);
}

void Channel::onTolvarConnected()
{
    m_log.LogAdd(QStringLiteral("Connected TCP/IP, at ") + timeText() + QStringLiteral(", server ")
                 + m_settings.values.remoteIp);
    m_tolvarConnected = true;
    m_envelope.PacketCounter = 1;
    resetPacketBuffer(); // a new connection starts a new packet
}

void Channel::onTolvarDisconnected()
{
    m_log.LogAdd(QStringLiteral("Disconnected TCP/IP connection at ") + timeText()
                 + QStringLiteral(", from server ") + m_settings.values.remoteIp);
    m_log.LogAdd(QString());
    m_tolvarConnected = false;
    if (!m_closingOnPurpose)
        Q_EMIT linkLost();
}

void Channel::onTolvarData()
{
    while (m_tolvar->bytesAvailable() > 0) {
        const QByteArray bytes = m_tolvar->read(ReadChunk);
        if (bytes.isEmpty()) {
            if (m_tolvar->error() != QAbstractSocket::UnknownSocketError)
                m_log.LogAdd(QStringLiteral("Exception reading data from TCP socket (Tolvar-2) - ")
                             + m_tolvar->errorString());
            return;
        }
        reassemble(bytes, false);
    }
}

void Channel::onSocketError(QTcpSocket *socket, const QString &place)
{
    // A peer closing is a normal disconnect, reported by the disconnected event.
    if (socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    m_log.LogAdd(QStringLiteral("Socket error #") + QString::number(socketErrorCode(socket->error()))
                 + QStringLiteral(" - ") + place + QStringLiteral(", ") + socket->errorString());
}

// --- listener ---

void Channel::ToggleListener(const QString &portText)
{
    if (m_listenerOpen) {
        closeServer();
        m_gatewayConnected = false;
        m_listenerOpen = false;
        m_log.LogAdd(QStringLiteral("Socket closed"));
        return;
    }
    if (portText.isEmpty()) {
        m_log.LogAdd(QStringLiteral("Socket port is not defined in Settings..."));
        return;
    }
    closeServer();
    quint16 port = GatewayDefaultPort;
    if (!portNumber(portText, port))
        port = GatewayDefaultPort;
    // Without an address the port listens on every interface, as it always did.
    const QString addressText = m_settings.values.listenAddress.trimmed();
    const QHostAddress address = addressText.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(addressText);
    if (address.isNull()) {
        m_log.LogAdd(QStringLiteral("Exception opening socket - ") + addressText
                     + QStringLiteral(" is not an IP address to listen on"));
        m_listenerOpen = false;
        return;
    }
    if (!m_server->listen(address, port)) {
        m_log.LogAdd(QStringLiteral("Exception opening socket - ") + m_server->errorString());
        m_listenerOpen = false;
        return;
    }
    m_listenerOpen = true;
    m_gatewayConnected = false;
    m_log.LogAdd(QStringLiteral("Socket is opened at port ") + portText);
}

void Channel::closeServer()
{
    m_greetingGrace.stop();
    m_server->close();
    for (QTcpSocket *connection : std::as_const(m_connections))
        dropConnection(connection);
    m_connections.clear();
}

quint16 Channel::listenerPort() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QHostAddress Channel::listenerAddress() const
{
    return m_server->isListening() ? m_server->serverAddress() : QHostAddress();
}

void Channel::onIncomingConnection()
{
    while (QTcpSocket *connection = m_server->nextPendingConnection()) {
        m_connections.append(connection);
        if (!m_settings.values.useEthernet) {
            // An unselected channel takes no peer.
            m_log.LogAdd(QStringLiteral("Incoming request from Tolvar/Serrin ignored at ") + timeText()
                         + QStringLiteral(", ") + dateText());
            m_connections.removeOne(connection);
            dropConnection(connection);
            continue;
        }
        m_log.LogAdd(QStringLiteral("Incoming request..."));
        if (m_connections.size() > 1) {
            m_log.LogAdd(QStringLiteral("Incoming connection ignored at ") + timeText());
            m_connections.removeOne(connection);
            dropConnection(connection);
            continue;
        }
        acceptGateway(connection);
    }
}

void Channel::acceptGateway(QTcpSocket *connection)
{
    connect(connection, &QTcpSocket::disconnected, this, [this, connection] { onGatewayDisconnected(connection); });
    connect(connection, &QTcpSocket::readyRead, this, &Channel::onGatewayData);
    connect(connection, &QTcpSocket::errorOccurred, this, [this, connection] {
        onSocketError(connection, m_gatewayAddress + QLatin1Char(':') + QString::number(m_gatewayPort));
    });

    m_gatewayAddress = connection->peerAddress().toString();
    if (connection->peerAddress().protocol() == QAbstractSocket::IPv6Protocol) {
        bool v4 = false;
        const quint32 ip4 = connection->peerAddress().toIPv4Address(&v4);
        if (v4)
            m_gatewayAddress = QHostAddress(ip4).toString();
    }
    m_gatewayHost = connection->peerName();
    m_gatewayPort = connection->peerPort();
    m_log.LogAdd(QStringLiteral("Connected to ") + m_gatewayAddress + QStringLiteral(", ") + m_gatewayHost
                 + QStringLiteral(", port No ") + QString::number(m_gatewayPort));
    m_log.LogAdd(timeText() + QStringLiteral(",  ") + dateText());
    m_log.LogAdd(QString());
    m_envelope.PacketCounter = 1;
    m_gatewayConnected = true;
    resetPacketBuffer(); // a new gateway starts a new packet
    m_gatewayProven = false;
    m_invalidInRow = 0;
    m_greetingGrace.start();
    Q_EMIT gatewayAccepted();
    m_closeSocket.start();
}

void Channel::dropConnection(QTcpSocket *connection)
{
    connection->disconnect(this);
    connection->abort();
    connection->deleteLater();
}

void Channel::onGatewayDisconnected(QTcpSocket *connection)
{
    if (connection == gatewaySocket() && m_connections.size() <= 1) {
        m_gatewayConnected = false;
        m_log.LogAdd(QStringLiteral("Connection to ") + m_gatewayAddress + QStringLiteral(" closed by client at ")
                     + dateText() + QStringLiteral(", ") + timeText());
        m_greetingGrace.stop();
        Q_EMIT linkLost();
    }
    m_connections.removeOne(connection);
    connection->disconnect(this);
    connection->deleteLater();
}

void Channel::onGatewayData()
{
    QTcpSocket *connection = gatewaySocket();
    if (!connection)
        return;
    while (connection->bytesAvailable() > 0) {
        // Only a valid packet restarts the idle watchdog: a trickle of junk must not hold the slot.
        const QByteArray bytes = connection->read(ReadChunk);
        if (bytes.isEmpty()) {
            if (connection->error() != QAbstractSocket::UnknownSocketError)
                m_log.LogAdd(QStringLiteral("Exception reading data from TCP socket - ") + connection->errorString());
            return;
        }
        reassemble(bytes, true);
        if (connection != gatewaySocket())
            return; // the handlers dropped it
    }
}

void Channel::resetPacketBuffer()
{
    m_packetBuffer.fill('\0');
    m_packetCount = 0;
}

void Channel::reassemble(const QByteArray &received, bool listener)
{
    const int room = PacketBufferSize - std::min(m_packetCount, PacketBufferSize);
    const int stored = std::min(int(received.size()), room);
    m_packetBuffer.replace(m_packetCount, stored, received.left(stored));
    m_packetCount += int(received.size());

    if (m_packetCount > gateway::PacketSize) {
        if (listener) {
            m_dataArrived = true;
            m_pollTicks = 0;
            clearGatewayPayload();
        }
        m_log.LogAdd(QStringLiteral("Wrong byte count in the telegram, ") + QString::number(m_packetCount));
        resetPacketBuffer();
        if (listener) {
            Q_EMIT packetArrived();
            judgeGatewayPacket(false);
        }
        return;
    }
    if (m_packetCount < gateway::PacketSize)
        return;

    const QByteArray packet = m_packetBuffer.left(gateway::PacketSize);
    const PacketReading reading = m_envelope.read(packet);
    logLines(reading.log);
    setGatewayPayload(reading.payload);
    if (listener) {
        if (!m_packetLogSuppressed)
            m_log.LogAdd(QStringLiteral("Packet: ") + HexDump(packet));
        m_dataArrived = true;
    }
    resetPacketBuffer();
    Q_EMIT packetArrived();
    if (!listener)
        return;
    // Only a packet that passes every check is a greeting; anything else from a stranger
    // must not clear the table and start a scan.
    if (reading.greeting)
        onGreeting();
    judgeGatewayPacket(reading.passedChecks);
}

void Channel::judgeGatewayPacket(bool valid)
{
    if (!m_gatewayConnected || !gatewaySocket())
        return; // a handler of the packet dropped it already
    if (valid) {
        m_gatewayProven = true;
        m_invalidInRow = 0;
        m_greetingGrace.stop();
        m_closeSocket.start();
        return;
    }
    if (++m_invalidInRow >= MaxInvalidPackets)
        dropGateway(QString::number(m_invalidInRow) + QStringLiteral(" invalid packets in a row"));
}

void Channel::onGreetingGraceOver()
{
    if (m_gatewayConnected && !m_gatewayProven && gatewaySocket())
        dropGateway(QStringLiteral("no valid packet within ") + QString::number(m_greetingGrace.interval() / 1000.0)
                    + QStringLiteral(" s"));
}

void Channel::dropGateway(const QString &reason)
{
    QTcpSocket *connection = gatewaySocket();
    m_log.LogAdd(QStringLiteral("Connection to ") + m_gatewayAddress + QLatin1Char(':')
                 + QString::number(m_gatewayPort) + QStringLiteral(" closed: ") + reason);
    m_greetingGrace.stop();
    m_gatewayConnected = false;
    m_connections.removeOne(connection);
    dropConnection(connection);
    resetPacketBuffer();
    Q_EMIT linkLost();
}

void Channel::onGreeting()
{
    const DialogSettings &values = m_settings.values;
    if (values.autoMbus) {
        Q_EMIT autoPrimaryScanRequested();
    } else if (values.autoSecondary) {
        Q_EMIT autoSecondarySearchRequested();
    } else if (values.keepAlive) {
        m_keepAlive.setInterval(m_keepAliveMs);
        m_keepAlive.start();
    }
}

void Channel::onKeepAliveTick()
{
    m_log.LogAdd(QStringLiteral("Ping on ") + timeText());
    SendTelegram(BuildShortFrame(mbus::SND_NKE, mbus::AddrKeepAlive));
}

void Channel::onIdleWatchdog()
{
    m_listenerOpen = false;
    m_gatewayConnected = false;
    ToggleListener(m_settings.values.listenPort);
    if (m_listenerOpen)
        m_closeSocket.stop();
    else
        m_closeSocket.start();
}

// --- main window and settings dialog ---

bool Channel::ParseNetNumberSetting()
{
    return m_envelope.parseNetNumber(m_settings.values.netNumber);
}

void Channel::OnMainWindowActivated()
{
    const DialogSettings &values = m_settings.values;
    if (!values.useEthernet && values.useTolvarServer)
        ParseNetNumberSetting();
    if (values.useEthernet && !m_listenerOpen && !m_gatewayConnected)
        ToggleListener(values.listenPort);
}

void Channel::OnSettingsApplied()
{
    if (!m_settings.values.useEthernet)
        return;
    m_gatewayConnected = false;
    if (m_listenerOpen) {
        closeServer();
        m_listenerOpen = false;
    }
}

} // namespace ravset
