#pragma once
#include <QObject>
#include <QString>
#include <QStringList>

#include "engine/bus/Lock.h"

namespace ravset {

class BusArbiter;

// One kind of work on the bus (a scan, a read, a run over the table, a receiver's run).
// A run registers with the arbiter when it is built; it declares as data what it locks and
// how it meets the other runs, and changes its running state only through its own start
// and stop functions, which call markStarted and markFinished.
class BusRun : public QObject {
    Q_OBJECT
public:
    // How this run meets the others, named by their kinds.
    struct Rules {
        QStringList endedBy;  // a run of one of these kinds that starts ends this one (GiveWay)
        QStringList waitsFor; // this run does not start while one of these runs
        // While this run holds the channel no other run starts, and it starts only on a free
        // channel (a receiver's run whose commands must not mix with any other traffic).
        bool alone = false;
    };

    BusRun(BusArbiter &arbiter, const QString &kind, LockSet locks, Rules rules, QObject *parent = nullptr);
    ~BusRun() override;

    const QString &kind() const { return m_kind; }
    // What the run locks while it runs.
    LockSet locks() const { return m_locks; }
    const Rules &rules() const { return m_rules; }
    bool running() const { return m_running; }

    // Another run takes the channel over: this one ends where it stands and leaves the
    // channel open for the newcomer.
    virtual void GiveWay() = 0;

Q_SIGNALS:
    void started();
    void finished();

protected:
    // Whether the rules let this run start now (no run it waits for is running).
    bool mayStart() const;
    // The run holds the channel from now on; the arbiter first ends the runs this one ends.
    // The second form starts with another lock set (a run whose locks depend on its job).
    void markStarted();
    void markStarted(LockSet locks);
    void markFinished();

private:
    friend class BusArbiter;
    BusArbiter *m_arbiter = nullptr;
    QString m_kind;
    LockSet m_locks;
    Rules m_rules;
    bool m_running = false;
};

} // namespace ravset
