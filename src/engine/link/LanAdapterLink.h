#pragma once
#include "engine/link/TcpClientLink.h"

namespace ravset {

// The LAN serial adapter (`Xport_socket`): frames pass unchanged both ways; one connection
// lasts one run.
class LanAdapterLink : public TcpClientLink {
    Q_OBJECT
public:
    LanAdapterLink(ActivityLog &log, LiveSettings &settings, QObject *parent = nullptr);

    QByteArray takeArrived() override; // everything the socket holds
    void close() override;             // drops the connection
    LinkTraits traits() const override { return {}; }

private:
    void onConnected() override;
    void onDisconnected() override;
};

} // namespace ravset
