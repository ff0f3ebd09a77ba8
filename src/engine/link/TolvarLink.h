#pragma once
#include "engine/link/TcpClientLink.h"

namespace ravset {

// The Tolvar-2 gateway in its server version (`Tolvar_client_socket`): every frame travels
// in a 300-byte packet; the connection outlives runs unless "Close automatically
// connection" is ticked.
class TolvarLink : public TcpClientLink {
    Q_OBJECT
public:
    TolvarLink(ActivityLog &log, LiveSettings &settings, QObject *parent = nullptr);

    QByteArray takeArrived() override; // up to one packet's worth of bytes
    void close() override;             // drops the connection only with "Close automatically connection"
    LinkTraits traits() const override { return {.packetWrapped = true}; }

private:
    void onConnected() override;
    void onDisconnected() override;
};

} // namespace ravset
