#include "engine/config/AutoAddressing.h"

#include "engine/accounts/UserRights.h"
#include "engine/config/ConfigCommands.h"
#include "engine/link/Channel.h"
#include "engine/network/MeterTable.h"
#include "engine/network/SingleReadRun.h"
#include "engine/network/SecondaryFind.h"
#include "engine/shell/ActivityLog.h"

namespace ravset {

namespace {
// The search and read buttons and the configuration group; `BitBtn22` stays free for "Stop addr".
const LockSet AutoAddressLocks{Lock::Butt_find_primary, Lock::Butt_readall,     Lock::Readallmeters1,
                               Lock::Butt_readonce,     Lock::Readselected1,    Lock::Fullread1,
                               Lock::Group_advanced,    Lock::Butt_find_id,     Lock::Butt_find_all,
                               Lock::Butt_command_send};
} // namespace

AutoAddressing::AutoAddressing(BusArbiter &arbiter, ActivityLog &log, Channel &channel, MeterTable &table, SingleReadRun &singleRead,
                               SecondaryFind &find, ConfigCommands &commands, const UserRights &rights,
                               QObject *parent)
    : BusRun(arbiter, Kind, AutoAddressLocks, {{QStringLiteral("scan")}, {QStringLiteral("secondary search")}}, parent),
      m_log(log), m_channel(channel), m_table(table), m_singleRead(singleRead), m_find(find),
      m_commands(commands), m_rights(rights)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &AutoAddressing::OnAutoAddressTick);
    connect(&find, &SecondaryFind::autoAddressStepEnded, this, [this] {
        if (running())
            rowEnded(m_find.lastStep().result, m_find.lastStep().detail);
    });
    connect(&commands, &ConfigCommands::autoAddressSkipped, this, [this](const QString &reason) {
        if (running())
            rowEnded(RowResult::NotSent, reason);
    });
}

std::optional<int> AutoAddressing::rowAddress(int row) const
{
    bool ok = false;
    const int a = m_table.Cell(row, 1).trimmed().toInt(&ok);
    return ok ? std::optional(a) : std::nullopt;
}

void AutoAddressing::Toggle()
{
    if (m_table.gridRowCount() <= 2) {
        m_log.LogAdd(QStringLiteral("Nothing to auto address..."));
        return;
    }
    if (running()) {
        Stop();
        return;
    }
    if (!m_rights.mayChangeDevices(m_log) || !mayStart())
        return;
    markStarted(); // locks the controls; the button shows "Stop addr"
    m_singleRead.SetBroadcast(false);
    Q_EMIT broadcastCleared();
    m_row = 1;
    m_tally.Begin(m_table.gridRowCount() - 1);
    const QString id = m_table.Cell(1, 0);
    m_table.SetSelectedMeter(id, m_table.Cell(1, 1));
    m_table.ShowSelectedMeter();
    m_log.LogAdd(QStringLiteral("Setting primary address ") + m_table.Cell(1, 1) + QStringLiteral(" to meter ") + id);
    addressRow();
}

void AutoAddressing::addressRow()
{
    m_find.AutoAddressing = true;
    m_sentAddress = -1;
    const std::optional<int> address = rowAddress(m_row);
    if (!address) {
        // No address to give: passed over like a row without identification number.
        rowEnded(RowResult::NotSent, QStringLiteral("the row has no address"));
        return;
    }
    Q_EMIT newAddressShown(*address);
    m_sentAddress = *address;
    m_commands.inputs.newAddress = *address;
    m_commands.SetPrimaryAddress();
}

void AutoAddressing::rowEnded(RowResult result, const QString &detail)
{
    const QString id = m_table.Cell(m_row, MeterTable::ColId);
    QString said = detail;
    if (result == RowResult::Done) {
        // The read after the change wrote the address the meter answered at into its row.
        const std::optional<int> answered = rowAddress(m_row);
        said = QStringLiteral("address ") + m_table.Cell(m_row, MeterTable::ColAddress).trimmed();
        if (answered != m_sentAddress) {
            result = RowResult::NotTaken;
            said = QStringLiteral("it answers at address %1, not %2")
                       .arg(m_table.Cell(m_row, MeterTable::ColAddress).trimmed())
                       .arg(m_sentAddress);
        }
    }
    m_log.LogAdd(m_tally.Add(id.isEmpty() ? QStringLiteral("row %1").arg(m_row) : id, result, 1, said));
    m_timer.start();
}

void AutoAddressing::OnAutoAddressTick()
{
    m_timer.stop();
    if (!running())
        return;
    ++m_row;
    if (m_row >= m_table.gridRowCount()) {
        m_find.AutoAddressing = false;
        m_log.LogAdd(QStringLiteral("Auto addressing has finished!"));
        m_log.LogAdd(m_tally.Summary());
        if (AutoProgramming)
            Q_EMIT autoProgrammingDue();
        finish();
        AutoProgramming = false;
        return;
    }
    m_table.SetSelectedMeter(m_table.Cell(m_row, 0), m_table.Cell(m_row, 1));
    m_table.ShowSelectedMeter();
    addressRow();
}

void AutoAddressing::Stop()
{
    if (running())
        m_log.LogAdd(m_tally.Summary());
    m_find.Stop();
    m_timer.stop();
    m_find.AutoAddressing = false;
    m_find.SelectAddressPending = false;
    finish();
}

void AutoAddressing::finish()
{
    m_channel.ReleaseChannel();
    markFinished();
}

} // namespace ravset
