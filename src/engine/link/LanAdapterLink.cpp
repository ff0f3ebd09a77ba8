#include "engine/link/LanAdapterLink.h"

#include <QTcpSocket>

#include "engine/link/LinkTexts.h"
#include "engine/shell/ActivityLog.h"

namespace ravset {

namespace {
constexpr quint16 LanAdapterDefaultPort = 10001;
} // namespace

LanAdapterLink::LanAdapterLink(ActivityLog &log, LiveSettings &settings, QObject *parent)
    : TcpClientLink(log, settings,
                    {QStringLiteral("the LAN adapter"), LanAdapterDefaultPort, QStringLiteral("Trying to connect to Kelda-X250 ethernet...")}, parent)
{
}

QByteArray LanAdapterLink::takeArrived()
{
    return m_socket->readAll();
}

void LanAdapterLink::close()
{
    if (m_connected)
        abortOnPurpose();
    m_connected = false;
}

void LanAdapterLink::onConnected()
{
    m_log.LogAdd(QStringLiteral("Connected TCP/IP, at ") + timeText());
    m_connected = true;
}

void LanAdapterLink::onDisconnected()
{
    m_log.LogAdd(QStringLiteral("Disconnected TCP/IP connection at ") + timeText());
    m_connected = false;
    if (!closingOnPurpose())
        reportLost();
}

} // namespace ravset
