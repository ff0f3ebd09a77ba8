// Which work may use the bus at once, against the simulated bus in process: every command
// (the configuration commands, the single read, the find by ID, the custom command, the
// Ravelin one-shot operations, the Tamrix page commands) against every other one, and
// everything that could start while the full secondary search probes.
#include <QtTest>
#include <functional>

#include "engine/config/ConfigCommands.h"
#include "engine/ravelin/RavelinOperations.h"
#include "engine/ravelin/RavelinTableRuns.h"
#include "engine/tamrix/RadioTable.h"
#include "engine/tamrix/TamrixReceiver.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"
#include "protocol/tamrix/TamrixCommands.h"
#include "support/SimEngines.h"

using namespace ravset;
using namespace ravset::testing;

namespace {

const QByteArray Bus = R"({"meters": [
  {"address": 1, "id": "12345678", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 1000, "counter": true}]},
  {"address": 2, "id": "22345678", "manufacturer": "WTR", "medium": "07", "records": [{"dif": "0C", "vif": "13", "value": 2000, "counter": true}]}
],
"ravelins": [{"address": 20, "id": "30200020", "manufacturer": "QVX", "version": "01", "medium": "0E", "entries": []}]})";

// ID, address, key, manufacturer, value, unit, medium
const QVector<QStringList> Rows = {
    {"12345678", "1", "", "WTR", "", "", "Water"},
    {"22345678", "2", "", "WTR", "", "", "Water"},
};

struct Fixture : SimEngines {
    RavelinOperations ravelin{arbiter, log, settings, channel, meterTable, meterRequests, singleRead, rights};
    RavelinTableRuns ravelinTable{arbiter, log, settings, channel, meterTable, meterRequests, ravelin, rights};
    RadioTable radioTable;
    TamrixReceiver tamrix{channel, customCommand, radioTable, rights};

    Fixture() : SimEngines(Bus, 150)
    {
        // One clock for the command and the telegram it is compared with.
        ravelin.Clock = [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)); };
        ConfigInputs &in = configCommands.inputs;
        in.newAddress = 9;
        in.newId = "21436587";
        in.baud = "2400";
        in.medium = "Cold water";
        in.unit = "l";
        in.constant = "10";
        in.pulseWidth = "10ms";
        in.counterValue = "20000000";
        in.counterMode = "Independent addresses";
        ravelin.RavelinId = QStringLiteral("30200020");
        ravelin.RavelinAddress = QStringLiteral("20");
        setRows(Rows, {1}, 1);
    }
    bool quiet() const
    {
        return !arbiter.anyRunning() && !ravelin.waiting() && !customCommand.answerPending()
               && !singleRead.readBackPending();
    }
};

// One thing a technician starts, by the run that carries it.
struct Starter {
    const char *name;
    QString kind;
    std::function<void(Fixture &)> start;
};

const QList<Starter> &Commands()
{
    static const QList<Starter> commands = {
        {"set address by ID", SecondaryFind::Kind, [](Fixture &f) { f.configCommands.SetPrimaryAddress(); }},
        {"set ID", SingleReadRun::Kind, [](Fixture &f) { f.configCommands.SetId(); }},
        {"set baud", SingleReadRun::Kind, [](Fixture &f) { f.configCommands.SetBaud(); }},
        {"set medium", SingleReadRun::Kind, [](Fixture &f) { f.configCommands.SetMedium(); }},
        {"set unit", SingleReadRun::Kind, [](Fixture &f) { f.configCommands.SetUnit(); }},
        {"set pulse width", SingleReadRun::Kind, [](Fixture &f) { f.configCommands.SetPulseWidth(); }},
        {"set counter value", SingleReadRun::Kind, [](Fixture &f) { f.configCommands.SetCounterValue(); }},
        {"set counter mode", CustomCommand::Kind, [](Fixture &f) { f.configCommands.SetCounterMode(); }},
        {"link reset", SingleReadRun::Kind, [](Fixture &f) { f.configCommands.LinkReset(); }},
        {"read selected", SingleReadRun::Kind, [](Fixture &f) { f.singleRead.ReadSelected(); }},
        {"find by ID", SecondaryFind::Kind, [](Fixture &f) { f.find.FindOne(QStringLiteral("22345678")); }},
        {"custom command", CustomCommand::Kind, [](Fixture &f) { f.customCommand.Send(QStringLiteral("107B027D16")); }},
        {"Ravelin status", RavelinOperations::Kind, [](Fixture &f) { f.ravelin.ReadStatus(); }},
        {"Ravelin clock", RavelinOperations::Kind, [](Fixture &f) { f.ravelin.SetClock(); }},
        {"Tamrix info", CustomCommand::Kind, [](Fixture &f) { f.tamrix.SendTamrixCommand(tamrix::InfoCommand()); }},
    };
    return commands;
}

QString capitalised(const QString &kind)
{
    return kind.left(1).toUpper() + kind.mid(1);
}

} // namespace

class TstCommandTurns : public QObject {
    Q_OBJECT

private slots:
    // A second command while one runs is refused in one line before anything of it goes
    // out, and the first one's telegrams are exactly those it sends alone.
    void secondCommandWaitsForTheFirst_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        for (int a = 0; a < Commands().size(); ++a)
            for (int b = 0; b < Commands().size(); ++b)
                QTest::addRow("%s, then %s", Commands()[a].name, Commands()[b].name) << a << b;
    }
    void secondCommandWaitsForTheFirst()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        const Starter &a = Commands()[first];
        const Starter &b = Commands()[second];
        // What the first command sends alone, found once per command.
        static QHash<int, QStringList> aloneWire;
        if (!aloneWire.contains(first)) {
            Fixture f;
            a.start(f);
            QTRY_VERIFY_WITH_TIMEOUT(f.quiet(), 10000);
            aloneWire.insert(first, f.wireUpToNow());
        }
        const QStringList alone = aloneWire.value(first);
        QVERIFY2(!alone.isEmpty() || a.kind == CustomCommand::Kind, "the first command sends something alone");
        Fixture f;
        a.start(f);
        QVERIFY2(f.arbiter.isRunning(a.kind), a.name);
        const int linesBefore = f.log.lines().size();
        b.start(f);
        const QString refusal = capitalised(b.kind) + QStringLiteral(" not started: ")
                                + (a.kind == b.kind ? QStringLiteral("the previous one has not ended yet")
                                                    : QStringLiteral("the ") + a.kind + QStringLiteral(" is using the bus"));
        QCOMPARE(f.log.lines().mid(linesBefore), QStringList{refusal});
        QTRY_VERIFY_WITH_TIMEOUT(f.quiet(), 10000);
        QCOMPARE(f.wireUpToNow(), alone);
    }

    // While a command runs, the controls of every command are locked.
    void runningCommandLocksTheOthers_data()
    {
        QTest::addColumn<int>("command");
        for (int c = 0; c < Commands().size(); ++c)
            QTest::newRow(Commands()[c].name) << c;
    }
    void runningCommandLocksTheOthers()
    {
        QFETCH(int, command);
        Fixture f;
        Commands()[command].start(f);
        for (Lock lock : {Lock::Butt_readonce, Lock::Readselected1, Lock::Fullread1, Lock::Butt_find_id,
                          Lock::Group_advanced, Lock::Butt_command_send, Lock::BitBtn52, Lock::BitBtn53,
                          Lock::GroupBox_single, Lock::BitBtn30, Lock::Button2, Lock::Group_encryption})
            QVERIFY2(f.arbiter.locked().contains(lock), qPrintable(QString::number(int(lock))));
        QTRY_VERIFY_WITH_TIMEOUT(f.quiet(), 10000);
        QVERIFY(f.arbiter.locked().isEmpty());
    }

    // Nothing starts while the full search probes: each start is refused in one line, no
    // telegram but the search's goes out, and its control is locked.
    void searchHoldsTheChannelAlone_data()
    {
        QTest::addColumn<int>("command"); // a row of Commands(), or -1 for the others below
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("other");
        for (int c = 0; c < Commands().size(); ++c)
            QTest::newRow(Commands()[c].name) << c << Commands()[c].kind << -1;
        QTest::newRow("scan") << -1 << ScanRun::Kind << 0;
        QTest::newRow("read all") << -1 << ReadAllRun::Kind << 1;
        QTest::newRow("Ravelin memory read") << -1 << RavelinTableRuns::Kind << 2;
        QTest::newRow("automatic addressing") << -1 << AutoAddressing::Kind << 3;
    }
    void searchHoldsTheChannelAlone()
    {
        QFETCH(int, command);
        QFETCH(QString, kind);
        QFETCH(int, other);
        Fixture f;
        f.settings.setResponseTimeoutMs(400); // long enough to start everything between two probes
        QVERIFY(f.search.Start());
        QTRY_VERIFY_WITH_TIMEOUT(f.countStarting(QStringLiteral("Checking ")) >= 1, 5000);
        const int linesBefore = f.log.lines().size();
        const int wireBefore = f.wire.size();
        if (command >= 0) {
            Commands()[command].start(f);
        } else {
            switch (other) {
            case 0: f.scan.Start(1, 5); break;
            case 1: f.readAll.Start(); break;
            case 2: f.ravelinTable.ReadMemory(); break;
            case 3: f.autoAddressing.Toggle(); break;
            }
        }
        QStringList added;
        for (const QString &line : f.log.lines().mid(linesBefore))
            if (!line.startsWith(QLatin1String("Checking ")))
                added << line;
        QCOMPARE(added, QStringList{capitalised(kind) + QStringLiteral(" not started: the secondary search is using the bus")});
        QVERIFY(!f.arbiter.isRunning(kind));
        QTest::qWait(50);
        // The search's own telegrams go to FDh or select (68 0B 0B 53/73 FD 52 ...).
        for (const QString &frame : f.wire.mid(wireBefore))
            QVERIFY2(frame.contains(QLatin1String(" FD ")) || frame.startsWith(QLatin1String("10 40 FD")), qPrintable(frame));
        f.search.StopAndWait();
    }

    void searchLocksEveryStarter()
    {
        Fixture f;
        f.settings.setResponseTimeoutMs(400);
        QVERIFY(f.search.Start());
        const LockSet locked = f.arbiter.locked();
        for (Lock lock : {Lock::Butt_readonce, Lock::Butt_readall, Lock::Butt_find_primary, Lock::Butt_find_id,
                          Lock::Group_advanced, Lock::Butt_command_send, Lock::BitBtn22, Lock::BitBtn51, Lock::BitBtn52,
                          Lock::BitBtn53, Lock::BitBtn54, Lock::GroupBox_single, Lock::BitBtn26, Lock::BitBtn30,
                          Lock::BitBtn31, Lock::BitBtn33, Lock::BitBtn34, Lock::BitBtn35, Lock::BitBtn36, Lock::BitBtn37,
                          Lock::Button2, Lock::Button3, Lock::Button4, Lock::Button5, Lock::Group_encryption,
                          Lock::Group_programming})
            QVERIFY2(locked.contains(lock), qPrintable(QString::number(int(lock))));
        f.search.StopAndWait();
    }
};

QTEST_GUILESS_MAIN(TstCommandTurns)
#include "tst_commandturns.moc"
