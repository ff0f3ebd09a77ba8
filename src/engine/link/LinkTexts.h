#pragma once
#include <QString>

#include "engine/link/LinkError.h"

class QAbstractSocket;

namespace ravset {

// Pieces of the socket links' log lines.
QString timeText(); // HH:mm:ss
QString dateText(); // the user's short date
// The port in a settings text, or false when it is none.
bool portNumber(const QString &text, quint16 &port);
// A socket's failure at `place` (host:port): its kind and the system's reason, logged as
// "Socket error #" with the error number a technician knows from the gateways' manuals,
// then where and the reason.
LinkError SocketFailure(const QAbstractSocket &socket, const QString &place);

} // namespace ravset
