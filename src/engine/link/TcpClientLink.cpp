#include "engine/link/TcpClientLink.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include "engine/link/LinkTexts.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"

namespace ravset {

TcpClientLink::TcpClientLink(ActivityLog &log, LiveSettings &settings, Procedure procedure, QObject *parent)
    : Transport(log, parent), m_settings(settings), m_procedure(std::move(procedure))
{
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, [this] { onConnected(); });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] { onDisconnected(); });
    connect(m_socket, &QTcpSocket::readyRead, this, &Transport::arrived);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &TcpClientLink::onError);
}

TcpClientLink::~TcpClientLink()
{
    // No handler may run on a half-gone link while the socket closes.
    m_socket->disconnect(this);
}

bool TcpClientLink::wantedTarget(Target &wanted)
{
    wanted.host = m_settings.values.remoteIp.trimmed();
    const QString portText = m_settings.values.remotePort.trimmed();
    wanted.port = m_procedure.defaultPort;
    QString fault;
    if (wanted.host.isEmpty())
        fault = QStringLiteral("no remote address set");
    else if (!portText.isEmpty() && !portNumber(portText, wanted.port))
        fault = QStringLiteral("\"%1\" is no port").arg(portText);
    // The target cannot change under an active socket, connected or still connecting.
    else if (m_socket->state() != QAbstractSocket::UnconnectedState
             && (m_target.host != wanted.host || m_target.port != wanted.port))
        fault = QStringLiteral("the remote address changed while connected to ") + place();
    if (fault.isEmpty())
        return true;
    report({LinkErrorKind::Settings, wanted.host + QLatin1Char(':') + (portText.isEmpty() ? QString::number(wanted.port) : portText), fault,
            QStringLiteral("Remote IP and Port are not properly set...")});
    abortOnPurpose();
    return false;
}

bool TcpClientLink::open()
{
    clearError();
    Target wanted;
    if (!wantedTarget(wanted)) {
        m_connected = false;
        return false;
    }
    if (m_connected)
        return true;
    // A connection still being made from an earlier run goes on; it serves this one once up.
    if (m_socket->state() == QAbstractSocket::UnconnectedState) {
        m_target = wanted;
        m_socket->connectToHost(m_target.host, m_target.port);
    }
    m_log.LogAdd(m_procedure.tryingText);

    // Events run during the wait so the connected event can arrive. The wait ends once the
    // connection is made or has failed, and at the latest after the Ethernet timeout.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(m_socket, &QTcpSocket::connected, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    connect(m_socket, &QTcpSocket::stateChanged, &loop, [&loop](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    const int waitMs = (m_settings.values.ethTimeout + 1) * 10;
    deadline.start(waitMs);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!m_connected && !lastError().failed())
        report({LinkErrorKind::TimedOut, place(), QStringLiteral("not connected within %1 ms").arg(waitMs), QString()});
    return m_connected;
}

bool TcpClientLink::write(const QByteArray &bytes, QString *error)
{
    if (m_socket->write(bytes) == bytes.size())
        return true;
    if (error)
        *error = m_socket->errorString();
    return false;
}

QString TcpClientLink::place() const
{
    return m_target.host + QLatin1Char(':') + QString::number(m_target.port);
}

QString TcpClientLink::description() const
{
    const QString port = m_settings.values.remotePort.trimmed();
    return m_procedure.name + QStringLiteral(" at ") + m_settings.values.remoteIp.trimmed() + QLatin1Char(':')
           + (port.isEmpty() ? QString::number(m_procedure.defaultPort) : port);
}

void TcpClientLink::abortOnPurpose()
{
    m_closingOnPurpose = true;
    m_socket->abort();
    m_closingOnPurpose = false;
}

void TcpClientLink::onError()
{
    // A peer closing is a normal disconnect, reported by the disconnected event.
    if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return;
    report(SocketFailure(*m_socket, place()));
}

void TcpClientLink::reportLost()
{
    report({LinkErrorKind::Lost, place(), QStringLiteral("the connection was closed by the far side"), QString()});
    Q_EMIT linkLost();
}

} // namespace ravset
