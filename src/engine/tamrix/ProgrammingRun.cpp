#include "engine/tamrix/ProgrammingRun.h"

#include "engine/accounts/UserRights.h"
#include "engine/link/Channel.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/tamrix/RadioTable.h"
#include "engine/tamrix/TamrixReceiver.h"
#include "protocol/link/KeyMask.h"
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
                               RunProgress &progress, const UserRights &rights, QObject *parent)
    : BusRun(arbiter, Kind, ProgrammingLocks, Rules{{}, {}, true}, parent), m_channel(channel), m_table(table),
      m_receiver(receiver), m_progress(progress), m_rights(rights), m_cycle(channel, this)
{
    connect(&m_cycle, &RequestCycle::finished, this, &ProgrammingRun::onOutcome);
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
    if (running() || !m_rights.mayChangeDevices(m_channel.log()) || !mayStart())
        return;
    if (m_table.DataRowCount() == 0 || (m_table.DataRowCount() == 1 && m_table.Cell(1, RadioTable::ColAddress).isEmpty()))
        return;
    // Checked before the channel opens, so a run that cannot start leaves no port open.
    if (checkedCount() == 0)
        return;
    if (!m_channel.OpenChannel())
        return;
    m_firstTick = true;
    m_row = 1;
    m_progress.Show(0, checkedCount() * m_table.DataRowCount(), 0);
    markStarted();
    m_cycle.Send(Request{}); // the first command goes out one timeout after the start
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
    m_cycle.Stop();
    m_channel.clearGatewayPayload();
    m_row = 1;
    m_progress.Hide();
    if (release)
        m_channel.ReleaseChannel();
    markFinished();
}

QByteArray ProgrammingRun::takeReply(const RequestOutcome &outcome)
{
    if (!m_channel.linkUp()) {
        m_channel.log().LogAdd(QStringLiteral("No open connection point!"));
        return QByteArray();
    }
    if (outcome.heard())
        m_channel.log().LogReceivedText(KeySafeText(outcome.bytes)); // a key command's echo shows no key
    return outcome.bytes;
}

void ProgrammingRun::onOutcome(const RequestOutcome &outcome)
{
    if (!running())
        return;
    if (!m_firstTick) {
        const QByteArray reply = takeReply(outcome);
        if (m_operations[Activate]) {
            // The activation row moves on with its reply, or once its attempts are used up.
            const bool done = reply.contains("Done!") || reply.contains("already");
            if (!done && m_cycle.Retry()) {
                m_progress.StepBelow(m_progress.maximum - 1);
                return;
            }
            ++m_row;
        }
    }
    m_firstTick = false;
    m_progress.StepBelow(m_progress.maximum - 1);

    while (m_row < m_table.gridRowCount() && !m_table.Marked(m_row))
        ++m_row;
    if (m_row >= m_table.gridRowCount()) {
        EndPass();
        m_row = 1;
        // The next pass starts one timeout later.
        if (running())
            m_cycle.Send(Request{});
        return;
    }
    const int op = firstOperation();
    m_cycle.Send(rowRequest(m_row, op));
    // The other passes move on now. A pass ends at the outcome of its last request, so the
    // last command is not cut off by the release and its reply is logged.
    if (op != Activate)
        ++m_row;
}

Request ProgrammingRun::rowRequest(int row, int op)
{
    const auto sendingOf = [this](const QList<tamrix::Command> &commands) {
        Sending sending;
        sending.send = [this, commands] {
            for (const tamrix::Command &command : commands)
                m_receiver.SendTamrixRunCommand(command);
        };
        return sending;
    };
    const QList<tamrix::Command> commands = rowCommands(row, op);
    Request request;
    request.sending = sendingOf(commands);
    request.shape = AnswerShape::TextLines;
    request.lines = qMax(1, tamrix::ReplyLines(commands));
    request.texts = PollTexts{QStringLiteral("Timer overload"), QString()};
    request.retry.retries = m_channel.settings().values.retries;
    // Each attempt builds the row's commands again, with their log lines, as the row stands.
    request.retry.resend = [this, row, op, sendingOf] { return sendingOf(rowCommands(row, op)); };
    return request;
}

QList<tamrix::Command> ProgrammingRun::rowCommands(int row, int op)
{
    ActivityLog &log = m_channel.log();
    const QString addressText = m_table.Cell(row, RadioTable::ColAddress);
    if (addressText.isEmpty()) {
        log.LogAdd(QStringLiteral("Error in Primary device address at row %1").arg(row));
        return {};
    }
    bool number = false;
    const int address = addressText.toInt(&number);
    if (!number || address < 1 || address > 463) {
        log.LogAdd(QStringLiteral("Error in Primary device address at row %1, skipping").arg(row));
        return {};
    }
    switch (op) {
    case Activate: {
        const int column = useAuxId ? RadioTable::ColAuxId : RadioTable::ColId;
        const QString id = tamrix::NormaliseId(m_table.Cell(row, column));
        m_table.SetCell(row, column, id);
        if (id.size() == 8)
            return {tamrix::ActivateCommand(address, id)};
        log.LogAdd(QStringLiteral("Error in device ID on row %1").arg(row));
        return {};
    }
    case SaveUnit:
        return {tamrix::UnitCommand(address, tamrix::UnitCode(m_table.Cell(row, RadioTable::ColMedium)))};
    case SaveKey:
        m_receiver.setOneKeyAll(false);
        m_table.SelectCell(row, m_table.SelectedColumn());
        return m_receiver.KeyCommandsForRun();
    case Delete:
        return {tamrix::DeleteCommand(address)};
    }
    return {};
}

void ProgrammingRun::EndPass()
{
    const int op = firstOperation();
    if (op >= 0) {
        m_operations[op] = false;
        Q_EMIT operationsChanged();
    }
    m_channel.PurgeLink();
    if (firstOperation() < 0)
        endRun(true);
}

} // namespace ravset
