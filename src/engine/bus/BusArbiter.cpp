#include "engine/bus/BusArbiter.h"

#include "engine/bus/BusRun.h"

namespace ravset {

BusArbiter::~BusArbiter()
{
    for (BusRun *run : std::as_const(m_runs))
        run->m_arbiter = nullptr;
}

void BusArbiter::add(BusRun &run)
{
    m_runs.append(&run);
}

void BusArbiter::remove(BusRun &run)
{
    m_runs.removeOne(&run);
    update();
}

bool BusArbiter::isRunning(const QString &kind) const
{
    for (const BusRun *run : m_runs)
        if (run->running() && run->kind() == kind)
            return true;
    return false;
}

bool BusArbiter::anyRunning() const
{
    for (const BusRun *run : m_runs)
        if (run->running())
            return true;
    return false;
}

bool BusArbiter::mayStart(const BusRun &run) const
{
    for (const QString &kind : run.rules().waitsFor)
        if (isRunning(kind))
            return false;
    return true;
}

void BusArbiter::starting(BusRun &run)
{
    // A copy: giving way changes the running states while we walk.
    const QList<BusRun *> runs = m_runs;
    for (BusRun *other : runs)
        if (other != &run && other->running() && other->rules().endedBy.contains(run.kind()))
            other->GiveWay();
}

void BusArbiter::setDenied(const QString &source, LockSet locks)
{
    if (locks.isEmpty())
        m_denied.remove(source);
    else
        m_denied.insert(source, locks);
    update();
}

void BusArbiter::update()
{
    LockSet locked;
    for (const BusRun *run : std::as_const(m_runs))
        if (run->running())
            locked |= run->locks();
    for (const LockSet &denied : std::as_const(m_denied))
        locked |= denied;
    if (locked == m_locked)
        return;
    m_locked = locked;
    Q_EMIT locksChanged();
}

} // namespace ravset
