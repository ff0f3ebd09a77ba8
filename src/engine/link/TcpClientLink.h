#pragma once
#include <QString>

#include "engine/link/Transport.h"

class QTcpSocket;

namespace ravset {

class ActivityLog;
class LiveSettings;

// What the two client links share: the socket to "Remote IP number" and "Remote port",
// the connect procedure, writing and the error line. The LAN adapter and the Tolvar-2
// client add their own texts and what they do with connects, disconnects and data.
class TcpClientLink : public Transport {
    Q_OBJECT
public:
    // What differs between the two links' connect procedures.
    struct Procedure {
        QString name; // "the LAN adapter"
        quint16 defaultPort;
        QString tryingText;
    };
    TcpClientLink(ActivityLog &log, LiveSettings &settings, Procedure procedure, QObject *parent = nullptr);
    ~TcpClientLink() override;

    // The connect procedure (also the hidden "Connect" buttons); true when connected.
    bool open() override;
    bool write(const QByteArray &bytes, QString *error) override;
    bool isOpen() const override { return m_connected; }
    // host:port the socket was last sent to connect to.
    QString place() const override;
    // The link's name and the host:port the settings give.
    QString description() const override;

protected:
    virtual void onConnected() = 0;
    virtual void onDisconnected() = 0;
    // Closes the socket on the link's own behalf: the disconnect it causes is no lost link.
    void abortOnPurpose();
    bool closingOnPurpose() const { return m_closingOnPurpose; }

    // The link went away on its own: the reason recorded, then `linkLost`.
    void reportLost();

    LiveSettings &m_settings;
    QTcpSocket *m_socket = nullptr;
    bool m_connected = false;

private:
    // Where the socket was last sent to connect: Qt reports no peer port while the
    // connection is still being made, so the link keeps its own record.
    struct Target {
        QString host;
        quint16 port = 0;
    };
    // The target the settings name; false (logged, socket dropped) when they name none or
    // a different one than the active socket's.
    bool wantedTarget(Target &wanted);
    void onError();

    Procedure m_procedure;
    Target m_target;
    bool m_closingOnPurpose = false;
};

} // namespace ravset
