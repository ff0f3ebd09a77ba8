#pragma once
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "engine/link/Transport.h"

class QTcpServer;
class QTcpSocket;

namespace ravset {

class ActivityLog;
class LiveSettings;

// The listener `Socket1` that Tolvar-2 and Serrin-1A gateways connect in to. One gateway is
// served, the first in the connection list; every write goes to it and every read takes its
// bytes. It stays connected between runs.
//
// Anyone who reaches the port is a peer. "Gateways allowed:" (`[Ethernet] AllowFrom`) may name
// the addresses and networks that may connect at all; the served connection must then prove
// itself: its first packet that passes every check must come within a grace time (30000 ms),
// every request and keep-alive the program sends it must be answered by a valid packet
// within MissedReplyTimeouts response timeouts (more with "Timeout reload when GPRS"), only
// valid packets restart the idle watchdog, and MaxInvalidPackets invalid packets in a row
// close it. The channel says what happened (`judgePacket`, `requestSent`); the listener
// keeps the rules. Refused connections are told once per burst: the first with its lines,
// the rest as one count when the burst (60 s) is over.
class GatewayListener : public Transport {
    Q_OBJECT
public:
    GatewayListener(ActivityLog &log, LiveSettings &settings, QObject *parent = nullptr);
    ~GatewayListener() override;

    static constexpr int MaxInvalidPackets = 3;
    static constexpr int MissedReplyTimeouts = 3;
    static constexpr int GreetingGraceMs = 30000;
    static constexpr int IdleWatchdogMs = 600000;
    static constexpr int RefusalBurstMs = 60000;

    bool open() override; // usable while a gateway is connected
    bool write(const QByteArray &bytes, QString *error) override;
    QByteArray takeArrived() override; // up to one packet's worth from the served gateway
    void close() override {}           // the gateway stays connected
    bool isOpen() const override;
    // The port listened on, or the one the settings name while closed.
    QString place() const override;
    QString description() const override;
    LinkTraits traits() const override { return {.packetWrapped = true, .calledIn = true}; }

    // Opens the listener if it is closed, closes it if it is open.
    void toggle(const QString &portText);
    // "Apply" in the Settings dialog: drop the gateway and stop listening, without a log line.
    void shutDown();
    bool listening() const { return m_listenerOpen; }
    bool hasGateway() const { return m_gatewayConnected; }
    quint16 port() const;          // 0 while closed
    QHostAddress address() const;  // null while closed
    QString gatewayAddress() const { return m_gatewayAddress; }
    QString gatewayHost() const { return m_gatewayHost; }
    quint16 gatewayPort() const { return m_gatewayPort; }

    // A complete packet from the served gateway passed every check or not.
    void judgePacket(bool valid);
    // The channel put a request or a keep-alive on the served gateway: a valid packet must
    // come back in time. The wait runs from the first request still unanswered.
    void requestSent();
    bool replyAwaited() const { return m_replyDeadline.isActive(); }

    void setIdleWatchdogInterval(int ms) { m_closeSocket.setInterval(ms); }
    bool idleWatchdogActive() const { return m_closeSocket.isActive(); }
    void setGreetingGraceInterval(int ms) { m_greetingGrace.setInterval(ms); }
    int greetingGraceInterval() const { return m_greetingGrace.interval(); }
    int idleWatchdogInterval() const { return m_closeSocket.interval(); }
    void setRefusalBurstInterval(int ms) { m_refusalBurst.setInterval(ms); }

    // "Gateways allowed:": the networks in the text (addresses, address/prefix, separated by
    // commas, semicolons or spaces) and the entries that are neither. Empty text: any peer.
    struct AllowedPeers {
        QList<QPair<QHostAddress, int>> networks;
        QStringList invalid;
        bool any = true;
        bool admits(const QHostAddress &peer) const;
    };
    static AllowedPeers ParseAllowedPeers(const QString &text);

private:
    QTcpSocket *gatewaySocket() const;
    void closeServer(); // stops listening and drops every connection
    void onIncomingConnection();
    void acceptGateway(QTcpSocket *connection);
    void dropConnection(QTcpSocket *connection);
    void onGatewayDisconnected(QTcpSocket *connection);
    void onGreetingGraceOver();
    void onReplyDeadline();
    void onIdleWatchdog();
    // Closes a connection that is not served; its lines are logged only when no burst of
    // refusals is open, else it is counted.
    void refuse(QTcpSocket *connection, const QStringList &lines);
    void onRefusalBurstOver();
    // Closes the served gateway's connection for `reason` (one log line).
    void dropGateway(const QString &reason);
    QString gatewayPlace() const; // address:port of the served gateway

    LiveSettings &m_settings;
    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_connections; // the connection list; the first is served
    bool m_listenerOpen = false;
    bool m_gatewayConnected = false;
    QString m_gatewayAddress;
    QString m_gatewayHost;
    quint16 m_gatewayPort = 0;

    QTimer m_closeSocket; // Timer_close_socket
    QTimer m_greetingGrace;
    QTimer m_replyDeadline; // the served gateway owes a valid packet to a request
    bool m_gatewayProven = false; // the served gateway has sent a valid packet
    int m_invalidInRow = 0;
    QTimer m_refusalBurst;
    int m_refusedInBurst = 0;
};

} // namespace ravset
