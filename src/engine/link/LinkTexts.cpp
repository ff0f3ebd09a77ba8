#include "engine/link/LinkTexts.h"

#include <QAbstractSocket>
#include <QDate>
#include <QLocale>
#include <QTime>

namespace ravset {

namespace {
// Windows socket codes, as the gateways' manuals give them.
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

QString timeText()
{
    return QTime::currentTime().toString(QStringLiteral("HH:mm:ss"));
}

QString dateText()
{
    return QLocale().toString(QDate::currentDate(), QLocale::ShortFormat);
}

bool portNumber(const QString &text, quint16 &port)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0 || value > 65535)
        return false;
    port = quint16(value);
    return true;
}

LinkError SocketFailure(const QAbstractSocket &socket, const QString &place)
{
    return {SocketErrorKind(socket.error()), place, socket.errorString(),
            QStringLiteral("Socket error #") + QString::number(socketErrorCode(socket.error())) + QStringLiteral(" - ")
                + place + QStringLiteral(", ") + socket.errorString()};
}

} // namespace ravset
