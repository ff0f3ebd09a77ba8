#include "engine/link/TolvarLink.h"

#include <QTcpSocket>

#include "engine/link/LinkTexts.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/GatewayPacket.h"

namespace ravset {

namespace {
constexpr quint16 GatewayDefaultPort = 59615;
} // namespace

TolvarLink::TolvarLink(ActivityLog &log, LiveSettings &settings, QObject *parent)
    : TcpClientLink(log, settings, {QStringLiteral("the Tolvar-2 server"), GatewayDefaultPort, QStringLiteral("Trying to connect to Tolvar-2 server...")},
                    parent)
{
}

QByteArray TolvarLink::takeArrived()
{
    if (m_socket->bytesAvailable() <= 0)
        return {};
    const QByteArray bytes = m_socket->read(gateway::PacketSize);
    if (bytes.isEmpty() && m_socket->error() != QAbstractSocket::UnknownSocketError)
        report({LinkErrorKind::ReadFailed, place(), m_socket->errorString(),
                QStringLiteral("Exception reading data from TCP socket (Tolvar-2) - ") + m_socket->errorString()});
    return bytes;
}

void TolvarLink::close()
{
    if (!m_settings.values.closeTcp)
        return;
    if (m_connected)
        abortOnPurpose();
    m_connected = false;
}

void TolvarLink::onConnected()
{
    m_log.LogAdd(QStringLiteral("Connected TCP/IP, at ") + timeText() + QStringLiteral(", server ")
                 + m_settings.values.remoteIp);
    m_connected = true;
    Q_EMIT opened(); // a new connection starts a new packet and a new greeting
}

void TolvarLink::onDisconnected()
{
    m_log.LogAdd(QStringLiteral("Disconnected TCP/IP connection at ") + timeText()
                 + QStringLiteral(", from server ") + m_settings.values.remoteIp);
    m_log.LogAdd(QString());
    m_connected = false;
    if (!closingOnPurpose())
        reportLost();
}

} // namespace ravset
