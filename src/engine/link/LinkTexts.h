#pragma once
#include <QString>

class QAbstractSocket;

namespace ravset {

// Pieces of the socket links' log lines.
QString timeText(); // HH:mm:ss
QString dateText(); // the user's short date
// The port in a settings text, or false when it is none.
bool portNumber(const QString &text, quint16 &port);
// "Socket error #" with the error number a technician knows from the gateways' manuals,
// then where (host:port) and the system's reason.
QString socketErrorText(const QAbstractSocket &socket, const QString &place);

} // namespace ravset
