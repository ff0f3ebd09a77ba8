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

namespace {
QString Capitalised(const QString &kind)
{
    return kind.left(1).toUpper() + kind.mid(1);
}

// Whether `other`, running, keeps `run` from starting.
bool Blocks(const BusRun &other, const BusRun &run)
{
    if (!other.running())
        return false;
    if (&other == &run)
        return run.rules().command;
    return other.rules().alone || run.rules().alone || run.rules().waitsFor.contains(other.kind())
           || (other.rules().command && run.rules().command);
}
} // namespace

QString BusArbiter::refusal(const BusRun &run) const
{
    for (const BusRun *other : m_runs) {
        if (!Blocks(*other, run))
            continue;
        const QString why = other == &run ? QStringLiteral("the previous one has not ended yet")
                                          : other->busyText() + QStringLiteral(" is using the bus");
        return Capitalised(run.kind()) + QStringLiteral(" not started: ") + why;
    }
    return {};
}

bool BusArbiter::mayStart(const BusRun &run)
{
    const QString why = refusal(run);
    if (why.isEmpty())
        return true;
    Q_EMIT refused(why);
    return false;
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

// --- the run's side of the registration ---
// A run's bookkeeping is the arbiter's business, so it lives here: the run's header needs
// nothing of the arbiter but its name.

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

bool BusRun::canStart() const
{
    return !m_arbiter || m_arbiter->refusal(*this).isEmpty();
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
