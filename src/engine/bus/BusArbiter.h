#pragma once
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "engine/bus/Lock.h"

namespace ravset {

class BusRun;

// The one place that knows which runs hold the channel. Every run registers here when it
// is built; the arbiter applies the rules between runs (a starting run ends the runs that
// give way to it; a run waits for the runs it names) and sums up what is locked: the lock
// sets of the running runs plus what other sources deny (the user's rights, say). Windows
// enable their controls from `locked()` only.
class BusArbiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BusArbiter() override;

    const QList<BusRun *> &runs() const { return m_runs; }
    bool isRunning(const QString &kind) const;
    bool anyRunning() const;

    // Locked now: every running run's locks and every denied set.
    LockSet locked() const { return m_locked; }
    // Why `run` may not start now ("Scan not started: the secondary search is using the
    // bus"), or nothing when it may.
    QString refusal(const BusRun &run) const;
    // What `source` denies, replacing its previous set (an empty set withdraws it).
    void setDenied(const QString &source, LockSet locks);

Q_SIGNALS:
    void locksChanged();
    // A start the rules refused, in the log's words.
    void refused(const QString &line);

private:
    friend class BusRun;
    void add(BusRun &run);
    void remove(BusRun &run);
    bool mayStart(const BusRun &run);
    // `run` is about to start: the running runs it ends give way.
    void starting(BusRun &run);
    void update();

    QList<BusRun *> m_runs;
    QHash<QString, LockSet> m_denied;
    LockSet m_locked;
};

} // namespace ravset
