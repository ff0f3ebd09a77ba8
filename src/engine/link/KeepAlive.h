#pragma once
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>

namespace ravset {

class ActivityLog;

// The keep-alive of a gateway that greeted with "Keep alive" ticked: every interval (10 s
// unless set) one SND_NKE to the keep-alive address, each with a "Ping on" line. A run
// stops it when it takes the link.
class KeepAlive : public QObject {
    Q_OBJECT
public:
    using Sender = std::function<void(const QByteArray &frame)>;
    KeepAlive(ActivityLog &log, Sender send, QObject *parent = nullptr);

    static constexpr int DefaultIntervalMs = 10000;

    void start();
    void stop() { m_timer.stop(); }
    bool active() const { return m_timer.isActive(); }
    // Takes effect from the next start.
    void setInterval(int ms) { m_intervalMs = ms; }

private:
    void ping();

    ActivityLog &m_log;
    Sender m_send;
    QTimer m_timer; // Timer_keepAlive
    int m_intervalMs = DefaultIntervalMs;
};

} // namespace ravset
