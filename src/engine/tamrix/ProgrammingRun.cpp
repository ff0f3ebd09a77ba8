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

// The passes as the summary names them, in the order of `ProgrammingRun::Operation`.
const std::array<QString, ProgrammingRun::OperationCount> OperationNames{
    QStringLiteral("Activation"), QStringLiteral("Save unit"), QStringLiteral("Save AES-128 key"),
    QStringLiteral("Delete")};
const QString SkippedRows = QStringLiteral("skipped rows: ");
const QString NotFinished = QStringLiteral("not finished: ");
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
    m_sent.reset();
    m_tally = {};
    m_progress.Show(0, checkedCount() * m_table.DataRowCount(), 0);
    markStarted();
    m_cycle.Send(Request{}); // the first command goes out one timeout after the start
}

void ProgrammingRun::Stop()
{
    if (!running())
        return;
    logPassSummary(firstOperation(), true);
    endRun(true);
}

void ProgrammingRun::GiveWay()
{
    if (!running())
        return;
    logPassSummary(firstOperation(), true);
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
        if (m_sent && m_sent->op == Activate) {
            // The activation row moves on with its reply, or once its attempts are used up.
            const bool done = reply.contains("Done!") || reply.contains("already");
            if (!done && m_cycle.Retry()) {
                m_progress.StepBelow(m_progress.maximum - 1);
                return;
            }
            ++m_row;
        }
        if (m_sent)
            tallyRow(*m_sent, reply, outcome.failures + 1);
        m_sent.reset();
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
    const QList<tamrix::Command> commands = rowCommands(m_row, op);
    m_sent = SentRow{m_row, op, m_table.Cell(m_row, RadioTable::ColAddress), int(commands.size())};
    m_cycle.Send(rowRequest(m_row, op, commands));
    // The other passes move on now. A pass ends at the outcome of its last request, so the
    // last command is not cut off by the release and its reply is logged.
    if (op != Activate)
        ++m_row;
}

Request ProgrammingRun::rowRequest(int row, int op, const QList<tamrix::Command> &commands)
{
    const auto sendingOf = [this](const QList<tamrix::Command> &commands) {
        Sending sending;
        sending.send = [this, commands] {
            for (const tamrix::Command &command : commands)
                m_receiver.SendTamrixRunCommand(command);
        };
        return sending;
    };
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

void ProgrammingRun::tallyRow(const SentRow &sent, const QByteArray &reply, int attempts)
{
    ++m_tally.reached;
    if (sent.commands == 0) { // its reason is in the log already
        m_tally.failed.append({SkippedRows, QString::number(sent.row)});
        return;
    }
    const bool refused = reply.contains("Error");
    // Activation takes the receiver's "already" for its entry; every other command wants one
    // "Done!" per command sent.
    const bool done = sent.op == Activate ? reply.contains("Done!") || reply.contains("already")
                                          : !refused && reply.count("Done!") >= sent.commands;
    if (done) {
        ++m_tally.done;
        return;
    }
    const bool silent = reply.trimmed().isEmpty();
    const QString reason = refused  ? QStringLiteral("the Tamrix answered \"Error\"")
                           : silent ? QStringLiteral("no answer")
                                    : QStringLiteral("no \"Done!\" in the answer");
    // The summary groups an activation's failures as given up (each row's line says why).
    const QString kind = sent.op == Activate ? QStringLiteral("given up: ")
                         : refused           ? QStringLiteral("Error from ")
                         : silent            ? QStringLiteral("no answer from ")
                                             : QStringLiteral("no \"Done!\" from ");
    m_tally.failed.append({kind, sent.address});
    const QString after = sent.op == Activate ? QStringLiteral("given up after %1 attempts, ").arg(attempts) : QString();
    m_channel.log().LogAdd(
        QStringLiteral("%1, row %2, device %3: %4%5").arg(OperationNames[sent.op]).arg(sent.row).arg(sent.address, after, reason));
}

void ProgrammingRun::logPassSummary(int op, bool stopped)
{
    if (op < 0)
        return;
    if (stopped && m_sent) { // the row under way when the run was stopped
        ++m_tally.reached;
        m_tally.failed.append({NotFinished, m_sent->commands ? m_sent->address : QString::number(m_sent->row)});
    }
    const QString name = OperationNames[op] + (stopped ? QStringLiteral(" stopped") : QString());
    if (m_tally.reached == 0) {
        m_channel.log().LogAdd(name + QStringLiteral(": no marked row"));
        return;
    }
    QString line = QStringLiteral("%1: %2 of %3 meters done").arg(name).arg(m_tally.done).arg(m_tally.reached);
    // One part for each kind of failure, in the order they first came, the rows in their order.
    QStringList kinds;
    for (const auto &failure : m_tally.failed)
        if (!kinds.contains(failure.first))
            kinds.append(failure.first);
    for (const QString &kind : kinds) {
        QStringList where;
        for (const auto &failure : m_tally.failed)
            if (failure.first == kind)
                where.append(failure.second);
        line += QStringLiteral("; ") + kind + where.join(QStringLiteral(", "));
    }
    m_channel.log().LogAdd(line);
    m_tally = {};
}

void ProgrammingRun::EndPass()
{
    const int op = firstOperation();
    logPassSummary(op, false);
    m_sent.reset();
    if (op >= 0) {
        m_operations[op] = false;
        Q_EMIT operationsChanged();
    }
    m_channel.PurgeLink();
    if (firstOperation() < 0)
        endRun(true);
}

} // namespace ravset
