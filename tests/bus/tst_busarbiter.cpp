// The bus arbiter's rules between runs and its sum of locks, and the binder that enables
// controls from that sum alone.
#include <QAction>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "engine/bus/BusArbiter.h"
#include "engine/bus/BusRun.h"
#include "ui/shell/LockBinder.h"

using namespace ravset;

namespace {

// A run that does nothing on the bus: it starts when allowed and counts how often it gave way.
class FakeRun : public BusRun {
public:
    FakeRun(BusArbiter &arbiter, const QString &kind, LockSet locks, Rules rules = {})
        : BusRun(arbiter, kind, locks, std::move(rules))
    {
    }
    bool start()
    {
        if (!mayStart())
            return false;
        markStarted();
        return true;
    }
    void startWith(LockSet locks) { markStarted(locks); }
    void stop() { markFinished(); }
    void GiveWay() override
    {
        ++gaveWay;
        markFinished();
    }
    int gaveWay = 0;
};

} // namespace

class TstBusArbiter : public QObject {
    Q_OBJECT

    std::unique_ptr<BusArbiter> arbiter;
    // The shapes of today's runs: a scan, a read-all that a scan ends and that waits for a
    // scan, and a single read that waits for both.
    std::unique_ptr<FakeRun> scan, readAll, single;

private Q_SLOTS:
    void init()
    {
        arbiter = std::make_unique<BusArbiter>();
        scan = std::make_unique<FakeRun>(*arbiter, "scan", LockSet{Lock::Butt_readall, Lock::Butt_find_id});
        readAll = std::make_unique<FakeRun>(*arbiter, "read all", LockSet{Lock::Group_search, Lock::Butt_readall},
                                            BusRun::Rules{{"scan"}, {"scan"}});
        single = std::make_unique<FakeRun>(*arbiter, "single read", LockSet{}, BusRun::Rules{{}, {"scan", "read all"}});
    }
    void cleanup()
    {
        single.reset();
        readAll.reset();
        scan.reset();
        arbiter.reset();
    }

    void lockedIsTheUnionOfRunningRuns()
    {
        QSignalSpy changed(arbiter.get(), &BusArbiter::locksChanged);
        QVERIFY(arbiter->locked().isEmpty());
        QVERIFY(readAll->start());
        QCOMPARE(arbiter->locked(), (LockSet{Lock::Group_search, Lock::Butt_readall}));
        QCOMPARE(changed.count(), 1);
        QVERIFY(single->start() == false); // waits for the read-all
        QVERIFY(!single->running());
        QCOMPARE(changed.count(), 1); // a refused start changes nothing
        readAll->stop();
        QVERIFY(arbiter->locked().isEmpty());
        QVERIFY(!arbiter->anyRunning());
    }

    // Runs overlap where the rules allow: a lock both hold is free only once neither runs.
    void sharedLockStaysUntilTheLastHolderEnds()
    {
        FakeRun other(*arbiter, "other", LockSet{Lock::Butt_readall, Lock::Group_advanced});
        QVERIFY(scan->start());
        QVERIFY(other.start());
        scan->stop();
        QCOMPARE(arbiter->locked(), (LockSet{Lock::Butt_readall, Lock::Group_advanced}));
        other.stop();
        QVERIFY(arbiter->locked().isEmpty());
    }

    void startingRunEndsTheRunsThatGiveWay()
    {
        QVERIFY(readAll->start());
        FakeRun bystander(*arbiter, "bystander", LockSet{Lock::BitBtn22});
        QVERIFY(bystander.start());
        QVERIFY(scan->start());
        QCOMPARE(readAll->gaveWay, 1);
        QVERIFY(!readAll->running());
        QVERIFY(bystander.running());
        QCOMPARE(bystander.gaveWay, 0);
        QVERIFY(arbiter->isRunning("scan"));
        QVERIFY(!arbiter->isRunning("read all"));
        QCOMPARE(arbiter->locked(), (LockSet{Lock::Butt_readall, Lock::Butt_find_id, Lock::BitBtn22}));
        QVERIFY(!readAll->start()); // and it waits for the scan
    }

    void runWithLocksOfItsJob()
    {
        FakeRun rows(*arbiter, "selected rows", LockSet{Lock::Group_search});
        rows.startWith(LockSet{Lock::Group_search, Lock::Group_advanced});
        QCOMPARE(arbiter->locked(), (LockSet{Lock::Group_search, Lock::Group_advanced}));
        rows.stop();
        rows.startWith(LockSet{Lock::Group_search});
        QCOMPARE(arbiter->locked(), LockSet{Lock::Group_search});
    }

    void runAloneKeepsTheChannelToItself()
    {
        FakeRun receiver(*arbiter, "receiver", LockSet{Lock::Butt_command_send}, BusRun::Rules{{}, {}, true});
        QVERIFY(scan->start());
        QVERIFY(!receiver.start()); // starts only on a free channel
        scan->stop();
        QVERIFY(receiver.start());
        QVERIFY(!scan->start());
        QVERIFY(!readAll->start());
        QVERIFY(!single->start());
        receiver.stop();
        QVERIFY(single->start());
    }

    // Which running run refuses which start, and the one line the refusal gives (the
    // silent question `canStart` agrees with it and says nothing).
    void refusalSaysWhy_data()
    {
        QTest::addColumn<QString>("runningKind");
        QTest::addColumn<QString>("starting");
        QTest::addColumn<QString>("line"); // empty: it starts
        QTest::newRow("command during a command") << "find" << "read"
                                                  << "Read not started: the find is using the bus";
        QTest::newRow("command started again") << "read" << "read"
                                               << "Read not started: the previous one has not ended yet";
        QTest::newRow("command during a lone run") << "search" << "read"
                                                   << "Read not started: the search is using the bus";
        QTest::newRow("any run during a lone run") << "search" << "plain"
                                                   << "Plain not started: the search is using the bus";
        QTest::newRow("lone run on a busy channel") << "plain" << "search"
                                                    << "Search not started: the plain is using the bus";
        QTest::newRow("a run it waits for") << "read" << "waiter"
                                            << "Waiter not started: the read is using the bus";
        QTest::newRow("command beside another run") << "plain" << "read" << "";
        QTest::newRow("plain run started again") << "plain" << "plain" << "";
    }
    void refusalSaysWhy()
    {
        QFETCH(QString, runningKind);
        QFETCH(QString, starting);
        QFETCH(QString, line);
        BusArbiter own;
        BusRun::Rules command;
        command.command = true;
        BusRun::Rules lone;
        lone.alone = true;
        FakeRun read(own, "read", {}, command), find(own, "find", {}, command), search(own, "search", {}, lone),
            plain(own, "plain", {}), waiter(own, "waiter", {}, BusRun::Rules{{}, {"read"}});
        const QHash<QString, FakeRun *> runs{
            {"read", &read}, {"find", &find}, {"search", &search}, {"plain", &plain}, {"waiter", &waiter}};
        QVERIFY(runs[runningKind]->start());
        QSignalSpy refused(&own, &BusArbiter::refused);
        FakeRun &run = *runs[starting];
        QCOMPARE(run.canStart(), line.isEmpty());
        QCOMPARE(refused.count(), 0);
        QCOMPARE(run.start(), line.isEmpty());
        QCOMPARE(refused.count(), line.isEmpty() ? 0 : 1);
        if (!line.isEmpty())
            QCOMPARE(refused.at(0).at(0).toString(), line);
    }

    void deniedSourcesJoinTheUnion()
    {
        QSignalSpy changed(arbiter.get(), &BusArbiter::locksChanged);
        arbiter->setDenied("rights", LockSet{Lock::Group_advanced});
        QVERIFY(scan->start());
        QCOMPARE(arbiter->locked(), (LockSet{Lock::Group_advanced, Lock::Butt_readall, Lock::Butt_find_id}));
        scan->stop();
        QCOMPARE(arbiter->locked(), LockSet{Lock::Group_advanced}); // no run frees what a source denies
        arbiter->setDenied("rights", LockSet{Lock::Group_advanced});
        QCOMPARE(changed.count(), 3); // the same set again is no change
        arbiter->setDenied("rights", {});
        QVERIFY(arbiter->locked().isEmpty());
    }

    void runGoneWhileRunningFreesItsLocks()
    {
        QVERIFY(scan->start());
        scan.reset();
        QVERIFY(arbiter->locked().isEmpty());
        QVERIFY(!arbiter->anyRunning());
    }

    void binderEnablesFromLockedOnly()
    {
        QPushButton button;
        QAction action(nullptr);
        QPushButton free;
        arbiter->setDenied("rights", LockSet{Lock::Butt_command_send});
        LockBinder binder(*arbiter);
        binder.bind(&button, Lock::Butt_readall);
        binder.bind(&action, Lock::Readallmeters1);
        binder.bind(&free, Lock::Butt_command_send);
        QVERIFY(button.isEnabled());
        QVERIFY(!free.isEnabled()); // bound while denied
        FakeRun menuRun(*arbiter, "menu", LockSet{Lock::Readallmeters1});
        QVERIFY(scan->start());
        QVERIFY(menuRun.start());
        QVERIFY(!button.isEnabled());
        QVERIFY(!action.isEnabled());
        scan->stop();
        QVERIFY(button.isEnabled());
        QVERIFY(!action.isEnabled());
        menuRun.stop();
        QVERIFY(action.isEnabled());
        arbiter->setDenied("rights", {});
        QVERIFY(free.isEnabled());
    }
};

QTEST_MAIN(TstBusArbiter)
#include "tst_busarbiter.moc"
