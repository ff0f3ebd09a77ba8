#include "engine/link/GatewayListener.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include "engine/link/LinkTexts.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/GatewayPacket.h"

namespace ravset {

namespace {
constexpr quint16 GatewayDefaultPort = 59615;

// A peer's address as the log shows it: an IPv4 peer reached through an IPv6 socket as IPv4.
QHostAddress plainAddress(const QHostAddress &address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip4) : address;
}

QString secondsText(int ms)
{
    return QString::number(ms / 1000.0);
}
} // namespace

GatewayListener::AllowedPeers GatewayListener::ParseAllowedPeers(const QString &text)
{
    AllowedPeers allowed;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString &entry : text.split(separators, Qt::SkipEmptyParts)) {
        allowed.any = false;
        const QPair<QHostAddress, int> network = QHostAddress::parseSubnet(entry);
        if (network.first.isNull())
            allowed.invalid << entry;
        else
            allowed.networks << network;
    }
    return allowed;
}

bool GatewayListener::AllowedPeers::admits(const QHostAddress &peer) const
{
    if (any)
        return true;
    const QHostAddress address = plainAddress(peer);
    return std::any_of(networks.begin(), networks.end(),
                       [&](const QPair<QHostAddress, int> &network) { return address.isInSubnet(network); });
}

GatewayListener::GatewayListener(ActivityLog &log, LiveSettings &settings, QObject *parent)
    : Transport(log, parent), m_settings(settings)
{
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &GatewayListener::onIncomingConnection);
    m_closeSocket.setSingleShot(true);
    m_closeSocket.setInterval(IdleWatchdogMs);
    connect(&m_closeSocket, &QTimer::timeout, this, &GatewayListener::onIdleWatchdog);
    m_greetingGrace.setSingleShot(true);
    m_greetingGrace.setInterval(GreetingGraceMs);
    connect(&m_greetingGrace, &QTimer::timeout, this, &GatewayListener::onGreetingGraceOver);
    m_replyDeadline.setSingleShot(true);
    connect(&m_replyDeadline, &QTimer::timeout, this, &GatewayListener::onReplyDeadline);
    m_refusalBurst.setSingleShot(true);
    m_refusalBurst.setInterval(RefusalBurstMs);
    connect(&m_refusalBurst, &QTimer::timeout, this, &GatewayListener::onRefusalBurstOver);
}

GatewayListener::~GatewayListener()
{
    // Drop the sockets' signals before members go, so no handler runs on a half-gone object.
    for (QTcpSocket *s : std::as_const(m_connections))
        s->disconnect(this);
}

QString GatewayListener::place() const
{
    return m_server->isListening() ? QString::number(m_server->serverPort()) : m_settings.values.listenPort;
}

QString GatewayListener::description() const
{
    return QStringLiteral("the gateway listener on port ") + m_settings.values.listenPort;
}

QTcpSocket *GatewayListener::gatewaySocket() const
{
    return m_connections.isEmpty() ? nullptr : m_connections.first();
}

bool GatewayListener::open()
{
    clearError();
    if (!isOpen())
        report({LinkErrorKind::NotFound, place(), QStringLiteral("no gateway is connected"), QString()});
    return isOpen();
}

bool GatewayListener::isOpen() const
{
    // Only a connected gateway can take a packet.
    return m_gatewayConnected && gatewaySocket();
}

bool GatewayListener::write(const QByteArray &bytes, QString *error)
{
    QTcpSocket *socket = gatewaySocket();
    if (socket && socket->write(bytes) == bytes.size())
        return true;
    if (error)
        *error = socket ? socket->errorString() : QStringLiteral("no gateway connected");
    return false;
}

QByteArray GatewayListener::takeArrived()
{
    QTcpSocket *connection = gatewaySocket();
    if (!connection || connection->bytesAvailable() <= 0)
        return {};
    const QByteArray bytes = connection->read(gateway::PacketSize);
    if (bytes.isEmpty() && connection->error() != QAbstractSocket::UnknownSocketError)
        report({LinkErrorKind::ReadFailed, gatewayPlace(), connection->errorString(),
                QStringLiteral("Exception reading data from TCP socket - ") + connection->errorString()});
    return bytes;
}

void GatewayListener::toggle(const QString &portText)
{
    if (m_listenerOpen) {
        closeServer();
        m_gatewayConnected = false;
        m_listenerOpen = false;
        m_log.LogAdd(QStringLiteral("Socket closed"));
        return;
    }
    clearError();
    if (portText.isEmpty()) {
        report({LinkErrorKind::Settings, portText, QStringLiteral("no port to listen on set"),
                QStringLiteral("Socket port is not defined in Settings...")});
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
        const QString reason = addressText + QStringLiteral(" is not an IP address to listen on");
        report({LinkErrorKind::Settings, portText, reason, QStringLiteral("Exception opening socket - ") + reason});
        m_listenerOpen = false;
        return;
    }
    if (!m_server->listen(address, port)) {
        report({SocketErrorKind(m_server->serverError()), portText, m_server->errorString(),
                QStringLiteral("Exception opening socket - ") + m_server->errorString()});
        m_listenerOpen = false;
        return;
    }
    m_listenerOpen = true;
    m_gatewayConnected = false;
    m_log.LogAdd(QStringLiteral("Socket is opened at port ") + portText);
    for (const QString &entry : ParseAllowedPeers(m_settings.values.allowFrom).invalid)
        m_log.LogAdd(QStringLiteral("Gateways allowed: \"%1\" is no address or network; no peer matches it").arg(entry));
}

void GatewayListener::shutDown()
{
    m_gatewayConnected = false;
    if (m_listenerOpen) {
        closeServer();
        m_listenerOpen = false;
    }
}

void GatewayListener::closeServer()
{
    m_greetingGrace.stop();
    m_replyDeadline.stop();
    m_server->close();
    for (QTcpSocket *connection : std::as_const(m_connections))
        dropConnection(connection);
    m_connections.clear();
}

quint16 GatewayListener::port() const
{
    return m_server->isListening() ? m_server->serverPort() : 0;
}

QHostAddress GatewayListener::address() const
{
    return m_server->isListening() ? m_server->serverAddress() : QHostAddress();
}

void GatewayListener::onIncomingConnection()
{
    while (QTcpSocket *connection = m_server->nextPendingConnection()) {
        if (!m_settings.values.useEthernet) {
            // An unselected channel takes no peer.
            refuse(connection, {QStringLiteral("Incoming request from Tolvar/Serrin ignored at ") + timeText()
                                + QStringLiteral(", ") + dateText()});
            continue;
        }
        if (!ParseAllowedPeers(m_settings.values.allowFrom).admits(connection->peerAddress())) {
            refuse(connection, {QStringLiteral("Incoming connection from %1 refused: not in \"Gateways allowed\"")
                                    .arg(plainAddress(connection->peerAddress()).toString())});
            continue;
        }
        if (!m_connections.isEmpty()) {
            refuse(connection, {QStringLiteral("Incoming request..."),
                                QStringLiteral("Incoming connection ignored at ") + timeText()});
            continue;
        }
        m_log.LogAdd(QStringLiteral("Incoming request..."));
        m_connections.append(connection);
        acceptGateway(connection);
    }
}

void GatewayListener::refuse(QTcpSocket *connection, const QStringList &lines)
{
    dropConnection(connection);
    ++m_refusedInBurst;
    if (m_refusalBurst.isActive())
        return;
    for (const QString &line : lines)
        m_log.LogAdd(line);
    m_refusalBurst.start();
}

void GatewayListener::onRefusalBurstOver()
{
    // The first of the burst has said it with its own lines; a burst of one needs no count.
    if (m_refusedInBurst > 1)
        m_log.LogAdd(QStringLiteral("Incoming connections ignored: %1 in %2 s")
                         .arg(QLocale(QLocale::English).toString(m_refusedInBurst), secondsText(m_refusalBurst.interval())));
    m_refusedInBurst = 0;
}

void GatewayListener::acceptGateway(QTcpSocket *connection)
{
    connect(connection, &QTcpSocket::disconnected, this, [this, connection] { onGatewayDisconnected(connection); });
    connect(connection, &QTcpSocket::readyRead, this, &Transport::arrived);
    connect(connection, &QTcpSocket::errorOccurred, this, [this, connection] {
        // A peer closing is a normal disconnect, reported by the disconnected event.
        if (connection->error() != QAbstractSocket::RemoteHostClosedError)
            report(SocketFailure(*connection, gatewayPlace()));
    });

    m_gatewayAddress = plainAddress(connection->peerAddress()).toString();
    m_gatewayHost = connection->peerName();
    m_gatewayPort = connection->peerPort();
    m_log.LogAdd(QStringLiteral("Connected to ") + m_gatewayAddress + QStringLiteral(", ") + m_gatewayHost
                 + QStringLiteral(", port No ") + QString::number(m_gatewayPort));
    m_log.LogAdd(timeText() + QStringLiteral(",  ") + dateText());
    m_log.LogAdd(QString());
    m_gatewayConnected = true;
    m_gatewayProven = false;
    m_invalidInRow = 0;
    m_replyDeadline.stop();
    m_greetingGrace.start();
    Q_EMIT opened(); // a new gateway starts a new packet and a new greeting
    m_closeSocket.start();
}

void GatewayListener::dropConnection(QTcpSocket *connection)
{
    connection->disconnect(this);
    connection->abort();
    connection->deleteLater();
}

void GatewayListener::onGatewayDisconnected(QTcpSocket *connection)
{
    if (connection == gatewaySocket() && m_connections.size() <= 1) {
        m_gatewayConnected = false;
        m_log.LogAdd(QStringLiteral("Connection to ") + m_gatewayAddress + QStringLiteral(" closed by client at ")
                     + dateText() + QStringLiteral(", ") + timeText());
        m_greetingGrace.stop();
        m_replyDeadline.stop();
        report({LinkErrorKind::Lost, gatewayPlace(), QStringLiteral("the gateway closed the connection"), QString()});
        Q_EMIT linkLost();
    }
    m_connections.removeOne(connection);
    connection->disconnect(this);
    connection->deleteLater();
}

void GatewayListener::judgePacket(bool valid)
{
    if (!isOpen())
        return; // a handler of the packet dropped it already
    // Only a valid packet restarts the idle watchdog: a trickle of junk must not hold the slot.
    if (valid) {
        m_gatewayProven = true;
        m_invalidInRow = 0;
        m_greetingGrace.stop();
        m_replyDeadline.stop();
        m_closeSocket.start();
        return;
    }
    if (++m_invalidInRow >= MaxInvalidPackets)
        dropGateway(QString::number(m_invalidInRow) + QStringLiteral(" invalid packets in a row"));
}

void GatewayListener::requestSent()
{
    if (!isOpen() || m_replyDeadline.isActive())
        return;
    // The program itself waits up to "Timeout reload when GPRS" more timeouts for an answer.
    const int timeouts = MissedReplyTimeouts + std::max(m_settings.values.timerReload, 0);
    m_replyDeadline.start(timeouts * m_settings.responseTimeoutMs);
}

void GatewayListener::onGreetingGraceOver()
{
    if (isOpen() && !m_gatewayProven)
        dropGateway(QStringLiteral("no valid packet within ") + secondsText(m_greetingGrace.interval())
                    + QStringLiteral(" s"));
}

void GatewayListener::onReplyDeadline()
{
    if (isOpen())
        dropGateway(QStringLiteral("no valid packet within %1 s of a request").arg(secondsText(m_replyDeadline.interval())));
}

void GatewayListener::dropGateway(const QString &reason)
{
    QTcpSocket *connection = gatewaySocket();
    report({LinkErrorKind::Lost, gatewayPlace(), reason,
            QStringLiteral("Connection to ") + gatewayPlace() + QStringLiteral(" closed: ") + reason});
    m_greetingGrace.stop();
    m_replyDeadline.stop();
    m_gatewayConnected = false;
    m_connections.removeOne(connection);
    dropConnection(connection);
    Q_EMIT linkLost();
}

QString GatewayListener::gatewayPlace() const
{
    return m_gatewayAddress + QLatin1Char(':') + QString::number(m_gatewayPort);
}

void GatewayListener::onIdleWatchdog()
{
    m_listenerOpen = false;
    m_gatewayConnected = false;
    toggle(m_settings.values.listenPort);
    if (m_listenerOpen)
        m_closeSocket.stop();
    else
        m_closeSocket.start();
}

} // namespace ravset
