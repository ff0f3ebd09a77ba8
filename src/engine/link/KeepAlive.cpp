#include "engine/link/KeepAlive.h"

#include "engine/link/LinkTexts.h"
#include "engine/shell/ActivityLog.h"
#include "protocol/link/Frames.h"

namespace ravset {

KeepAlive::KeepAlive(ActivityLog &log, Sender send, QObject *parent)
    : QObject(parent), m_log(log), m_send(std::move(send))
{
    m_timer.setInterval(m_intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &KeepAlive::ping);
}

void KeepAlive::start()
{
    m_timer.setInterval(m_intervalMs);
    m_timer.start();
}

void KeepAlive::ping()
{
    m_log.LogAdd(QStringLiteral("Ping on ") + timeText());
    m_send(BuildShortFrame(mbus::SND_NKE, mbus::AddrKeepAlive));
}

} // namespace ravset
