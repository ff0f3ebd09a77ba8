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
        // One exchange the user asked for (a read, a find, a configuration telegram, a
        // receiver's command): no two commands run at once, nor does one start again before
        // it ended, so no command's telegram goes out in the midst of another's.
        bool command = false;
    };

    BusRun(BusArbiter &arbiter, const QString &kind, LockSet locks, Rules rules, QObject *parent = nullptr);
    ~BusRun() override;

    const QString &kind() const { return m_kind; }
    // What the run locks while it runs.
    LockSet locks() const { return m_locks; }
    const Rules &rules() const { return m_rules; }
    bool running() const { return m_running; }
    // Whether the rules let this run start now, asked without a word: a window asks it
    // before a question that only makes sense if the run starts.
    bool canStart() const;
    // The same for a start: a refusal is told in one line through the arbiter's `refused`.
    bool mayStart() const;

    // Another run takes the channel over: this one ends where it stands and leaves the
    // channel open for the newcomer.
    virtual void GiveWay() = 0;
    // The run as a refused start names it while it runs: "the scan"; a run with more to say
    // (which job, which row) says it.
    virtual QString busyText() const { return QStringLiteral("the ") + m_kind; }

Q_SIGNALS:
    void started();
    void finished();

protected:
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
