#include "engine/bus/BusRun.h"

#include "engine/bus/BusArbiter.h"

namespace ravset {

BusRun::BusRun(BusArbiter &arbiter, const QString &kind, LockSet locks, Rules rules, QObject *parent)
    : QObject(parent), m_arbiter(&arbiter), m_kind(kind), m_locks(locks), m_rules(std::move(rules))
{
    arbiter.add(*this);
}

BusRun::~BusRun()
{
    if (m_arbiter)
        m_arbiter->remove(*this);
}

bool BusRun::mayStart() const
{
    return !m_arbiter || m_arbiter->mayStart(*this);
}

void BusRun::markStarted()
{
    markStarted(m_locks);
}

void BusRun::markStarted(LockSet locks)
{
    if (m_arbiter)
        m_arbiter->starting(*this);
    m_locks = locks;
    const bool wasRunning = m_running;
    m_running = true;
    if (m_arbiter)
        m_arbiter->update();
    if (!wasRunning)
        Q_EMIT started();
}

void BusRun::markFinished()
{
    if (!m_running)
        return;
    m_running = false;
    if (m_arbiter)
        m_arbiter->update();
    Q_EMIT finished();
}

} // namespace ravset
