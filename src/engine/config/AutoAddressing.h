#pragma once
#include <QObject>
#include <QTimer>
#include <optional>

#include "engine/bus/BusRun.h"
#include "protocol/network/RowTally.h"

namespace ravset {

class ActivityLog;
class Channel;
class ConfigCommands;
class MeterTable;
class SingleReadRun;
class SecondaryFind;
class UserRights;

// Automatic addressing (`BitBtn22` "Auto address" / "Stop addr"): gives every meter of the
// table, by its identification number, the primary address written in its row. Each row
// runs the set-address command; the end of its chain starts `Timer_auto_address`, whose
// tick moves to the next row. Each row ends with one line (acknowledged, no answer, a damaged
// answer, passed over) and the run with a summary.
class AutoAddressing : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("auto addressing");

    AutoAddressing(BusArbiter &arbiter, ActivityLog &log, Channel &channel, MeterTable &table, SingleReadRun &singleRead,
                   SecondaryFind &find, ConfigCommands &commands, const UserRights &rights,
                   QObject *parent = nullptr);

    // The button: starts the run (with the device permission only), or stops it while it
    // shows "Stop addr".
    void Toggle();
    void Stop();
    // A scan that starts ends the run.
    void GiveWay() override { Stop(); }
    int row() const { return m_row; }
    const RowTally &tally() const { return m_tally; }
    QTimer &Timer_auto_address() { return m_timer; }

    // Set by the Ravelin programming run: at the end, the send-all-keys run follows.
    bool AutoProgramming = false;

    void OnAutoAddressTick();

Q_SIGNALS:
    // The run unticked "work on broadcast (0xFE)" at its start.
    void broadcastCleared();
    // `UD_new_address` shows the address being set.
    void newAddressShown(int address);
    // The end of a run that `AutoProgramming` asked for.
    void autoProgrammingDue();

private:
    // Address of a row's address cell; nullopt when it holds no number.
    std::optional<int> rowAddress(int row) const;
    // Selects `row` and runs the set-address command, or skips the row.
    void addressRow();
    // The row's line; then the pause before the next row.
    void rowEnded(RowResult result, const QString &detail);
    void finish();

    ActivityLog &m_log;
    Channel &m_channel;
    MeterTable &m_table;
    SingleReadRun &m_singleRead;
    SecondaryFind &m_find;
    ConfigCommands &m_commands;
    const UserRights &m_rights;
    QTimer m_timer;
    int m_row = 0;
    int m_sentAddress = -1; // the address the row's command gave its meter
    RowTally m_tally{QStringLiteral("Auto address")};
};

} // namespace ravset
