#include "engine/tamrix/ProgrammingRun.h"

#include "engine/link/Channel.h"
#include "engine/link/SerialPort.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/tamrix/RadioTable.h"
#include "engine/tamrix/TamrixReceiver.h"
#include "protocol/tamrix/TamrixCommands.h"

namespace ravset {

namespace {
// Every control that starts work on the bus, and the Tamrix page's own but the run's button.
const LockSet ProgrammingLocks{Lock::Butt_readall,   Lock::Butt_readonce, Lock::Readselected1,  Lock::Fullread1,
                               Lock::Readallmeters1, Lock::Group_search,  Lock::Group_advanced, Lock::Butt_command_send,
                               Lock::BitBtn22,       Lock::BitBtn26,      Lock::BitBtn30,       Lock::BitBtn31,
                               Lock::BitBtn33,       Lock::BitBtn34,      Lock::BitBtn35,       Lock::BitBtn36,
                               Lock::BitBtn37,       Lock::Button2,       Lock::Button3,        Lock::Button4,
                               Lock::Button5,        Lock::Group_encryption};
} // namespace

ProgrammingRun::ProgrammingRun(BusArbiter &arbiter, Channel &channel, RadioTable &table, TamrixReceiver &receiver,
                               RunProgress &progress, QObject *parent)
    : BusRun(arbiter, Kind, ProgrammingLocks, Rules{{}, {}, true}, parent), m_channel(channel), m_table(table),
      m_receiver(receiver), m_progress(progress)
{
    LiveSettings &settings = channel.settings();
    m_timer.setInterval(settings.responseTimeoutMs);
    connect(&settings, &LiveSettings::responseTimeoutChanged, &m_timer, qOverload<int>(&QTimer::setInterval));
    connect(&m_timer, &QTimer::timeout, this, &ProgrammingRun::ProgramTick);
}

void ProgrammingRun::setOperation(Operation op, bool on)
{
    if (m_operations[op] == on)
        return;
    m_operations[op] = on;
    if (on && op == Delete)
        m_operations[Activate] = m_operations[SaveUnit] = m_operations[SaveKey] = false;
    else if (on)
        m_operations[Delete] = false;
    Q_EMIT operationsChanged();
}

int ProgrammingRun::firstOperation() const
{
    for (int op = 0; op < OperationCount; ++op)
        if (m_operations[op])
            return op;
    return -1;
}

int ProgrammingRun::checkedCount() const
{
    return int(std::count(m_operations.begin(), m_operations.end(), true));
}

void ProgrammingRun::Toggle()
{
    if (running())
        Stop();
    else
        Start();
}

void ProgrammingRun::Start()
{
    if (running() || !mayStart())
        return;
    if (m_table.DataRowCount() == 0 || (m_table.DataRowCount() == 1 && m_table.Cell(1, RadioTable::ColAddress).isEmpty()))
        return;
    // Checked before the channel opens, so a run that cannot start leaves no port open.
    if (checkedCount() == 0)
        return;
    if (!m_channel.OpenChannel())
        return;
    m_firstTick = true;
    m_attempts = 0;
    m_row = 1;
    m_progress.Show(0, checkedCount() * m_table.DataRowCount(), 0);
    m_timer.start();
    markStarted();
}

void ProgrammingRun::Stop()
{
    if (running())
        endRun(true);
}

void ProgrammingRun::GiveWay()
{
    if (running())
        endRun(false);
}

void ProgrammingRun::endRun(bool release)
{
    m_timer.stop();
    m_channel.clearGatewayPayload();
    m_row = 1;
    m_progress.Hide();
    if (release)
        m_channel.ReleaseChannel();
    markFinished();
}

std::optional<QByteArray> ProgrammingRun::takeReply()
{
    const ChannelKind kind = m_channel.selected();
    const bool open = (kind == ChannelKind::Serial && m_channel.PortOpen())
        || (kind == ChannelKind::LanAdapter && m_channel.PlexaConnected())
        || (kind == ChannelKind::TolvarClient && m_channel.TolvarConnected())
        || (kind == ChannelKind::GatewayListener && m_channel.GatewayConnected());
    if (!open) {
        m_channel.log().LogAdd(QStringLiteral("No open connection point!"));
        return QByteArray();
    }
    // The listener waits its allowed ticks for a packet: nothing happens on such a tick.
    const PollResult poll = m_channel.PollResponse(PollTexts{QStringLiteral("Timer overload"), QString()});
    if (!poll.ready)
        return std::nullopt;
    m_channel.ClearAnswerBuffers();
    if (kind == ChannelKind::Serial)
        m_channel.serial().purge();
    return poll.answer;
}

void ProgrammingRun::judgeActivation(const QByteArray &reply)
{
    if (reply.contains("Done!") || reply.contains("already")) {
        ++m_row;
        m_attempts = 0;
        return;
    }
    if (++m_attempts > m_channel.settings().values.retries) {
        m_attempts = 0;
        ++m_row;
    }
}

void ProgrammingRun::ProgramTick()
{
    if (m_firstTick) {
        // Nothing has been sent yet: there is no reply to wait for or to judge.
        m_channel.ClearAnswerBuffers();
    } else {
        const std::optional<QByteArray> reply = takeReply();
        if (!reply)
            return;
        if (!reply->isEmpty())
            m_channel.log().LogReceivedText(QString::fromLatin1(*reply));
        if (m_operations[Activate])
            judgeActivation(*reply);
    }
    m_firstTick = false;
    m_progress.StepBelow(m_progress.maximum - 1);

    while (m_row < m_table.RowCount() && !m_table.Marked(m_row))
        ++m_row;
    if (m_row >= m_table.RowCount()) {
        EndPass();
        m_row = 1;
        return;
    }
    const int op = firstOperation();
    programRow(m_row, op);
    // The activation row moves on with its reply; the others move on now. The pass ends on
    // the next tick, so the last command is not cut off by the release and its reply is logged.
    if (op != Activate)
        ++m_row;
}

void ProgrammingRun::programRow(int row, int op)
{
    ActivityLog &log = m_channel.log();
    const QString addressText = m_table.Cell(row, RadioTable::ColAddress);
    if (addressText.isEmpty()) {
        log.LogAdd(QStringLiteral("Error in Primary device address at row %1").arg(row));
        return;
    }
    bool number = false;
    const int address = addressText.toInt(&number);
    if (!number || address < 1 || address > 463) {
        log.LogAdd(QStringLiteral("Error in Primary device address at row %1, skipping").arg(row));
        return;
    }
    switch (op) {
    case Activate: {
        const int column = useAuxId ? RadioTable::ColAuxId : RadioTable::ColId;
        const QString id = tamrix::NormaliseId(m_table.Cell(row, column));
        m_table.SetCell(row, column, id);
        if (id.size() == 8)
            m_receiver.SendTamrixRunCommand(tamrix::ActivateCommand(address, id));
        else
            log.LogAdd(QStringLiteral("Error in device ID on row %1").arg(row));
        break;
    }
    case SaveUnit:
        m_receiver.SendTamrixRunCommand(
            tamrix::UnitCommand(address, tamrix::UnitCode(m_table.Cell(row, RadioTable::ColMedium))));
        break;
    case SaveKey:
        m_receiver.setOneKeyAll(false);
        m_table.SelectCell(row, m_table.SelectedColumn());
        m_receiver.SaveKey(true);
        break;
    case Delete:
        m_receiver.SendTamrixRunCommand(tamrix::DeleteCommand(address));
        break;
    }
}

void ProgrammingRun::EndPass()
{
    const int op = firstOperation();
    if (op >= 0) {
        m_operations[op] = false;
        Q_EMIT operationsChanged();
    }
    if (m_channel.selected() == ChannelKind::Serial)
        m_channel.serial().purge();
    if (firstOperation() < 0)
        endRun(true);
}

} // namespace ravset
