#include "engine/network/SelectedRowsRun.h"

#include "engine/link/Channel.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"
#include "protocol/link/AnswerCheck.h"

namespace ravset {

namespace {
bool ConfigurationJob(BatchJob job)
{
    return job == BatchJob::SetBaud || job == BatchJob::SetPulse || job == BatchJob::SetUnit;
}

// What a good row did, in its line and the summary.
QString doneText(BatchJob job)
{
    return job == BatchJob::Read ? QStringLiteral("read") : QStringLiteral("acknowledged");
}

// Every job keeps the search group; the configuration jobs keep their own group too.
LockSet LocksOf(BatchJob job)
{
    return ConfigurationJob(job) ? LockSet{Lock::Group_search, Lock::Group_advanced} : LockSet{Lock::Group_search};
}
} // namespace

QString BatchJobName(BatchJob job)
{
    switch (job) {
    case BatchJob::SetBaud: return QStringLiteral("Baud rate");
    case BatchJob::SetPulse: return QStringLiteral("Pulse width");
    case BatchJob::SetUnit: return QStringLiteral("Unit");
    case BatchJob::RavelinActivation: return QStringLiteral("Ravelin activation");
    case BatchJob::Read: return QStringLiteral("Read");
    case BatchJob::None: break;
    }
    return QString();
}

SelectedRowsRun::SelectedRowsRun(BusArbiter &arbiter, MeterRequests &requests, QObject *parent)
    // A command for the other commands: none of them starts between its rows.
    : BusRun(arbiter, Kind, LocksOf(BatchJob::Read), {{}, {}, false, true}, parent), m_requests(requests), m_cycle(requests.channel, this)
{
    connect(&m_cycle, &RequestCycle::finished, this, &SelectedRowsRun::onOutcome);
    m_senders[BatchJob::Read] = [this](int, int address, const QString &) {
        return ReadRequest(m_requests.settings, address);
    };
}

void SelectedRowsRun::SetJobSender(BatchJob job, RowSender sender)
{
    if (job != BatchJob::None)
        m_senders[job] = std::move(sender);
}

void SelectedRowsRun::SetActivationAnswerHandler(std::function<void(const QByteArray &)> handler)
{
    m_activationAnswer = std::move(handler);
}

Sending SelectedRowsRun::jobSending(int row) const
{
    const auto sender = m_senders.find(m_job);
    if (sender == m_senders.end() || !sender->second)
        return {};
    const MeterTable &table = m_requests.table;
    if (m_job == BatchJob::RavelinActivation) {
        const QString id = table.Cell(row, MeterTable::ColId);
        return id.isEmpty() ? Sending{} : sender->second(row, -1, id);
    }
    if (const std::optional<int> address = m_requests.RowAddress(row))
        return sender->second(row, *address, table.Cell(row, MeterTable::ColId));
    return {};
}

Request SelectedRowsRun::rowRequest(int row, bool continueCount) const
{
    Request request;
    request.sending = jobSending(row);
    request.texts = PollTexts::batch();
    request.retry.retries = m_requests.retries();
    request.retry.continueCount = continueCount;
    request.retry.resend = [this, row] { return jobSending(row); };
    return request;
}

QString SelectedRowsRun::busyText() const
{
    return QStringLiteral("the run on the selected rows (%1, at row %2)").arg(m_jobName).arg(m_row);
}

bool SelectedRowsRun::Start(BatchJob job, AnswerTo to, const QString &name)
{
    const QString jobName = name.isEmpty() ? BatchJobName(job) : name;
    if (running()) {
        // A second start would take the rows over midway: the run in hand goes on.
        m_requests.log.LogAdd(jobName + QStringLiteral(" not started: ") + busyText() + QStringLiteral(" is using the bus"));
        return false;
    }
    m_row = 0;
    const int first = m_requests.table.NextSelectedRow(0);
    if (first == 0 || job == BatchJob::None)
        return false;
    m_row = first;
    m_job = job;
    m_answerTo = to;
    m_jobName = jobName;
    m_tally = RowTally(jobName, doneText(job), job == BatchJob::RavelinActivation ? QStringLiteral("ID") : QStringLiteral("meter"));
    m_tally.Begin(m_requests.table.CountSelectedRows());
    markStarted(LocksOf(job));
    m_cycle.Send(rowRequest(first, false));
    m_requests.progress.Show(1, m_requests.table.CountSelectedRows() + 1, 1);
    return true;
}

void SelectedRowsRun::finish(bool releaseChannel)
{
    m_cycle.Stop();
    m_requests.log.LogAdd(m_tally.Summary());
    m_job = BatchJob::None;
    m_requests.progress.Hide();
    if (releaseChannel)
        m_requests.channel.ReleaseChannel();
    markFinished();
}

void SelectedRowsRun::nextRow()
{
    const int next = m_requests.table.NextSelectedRow(m_row);
    if (next == 0) {
        finish(true);
        return;
    }
    m_row = next;
    RunProgress &progress = m_requests.progress;
    if (m_job != BatchJob::RavelinActivation && !m_requests.RowHasAddressText(m_row)) {
        // A row without an address keeps the count of the row before.
        m_cycle.Send(rowRequest(m_row, true));
    } else {
        m_cycle.Send(rowRequest(m_row, false));
        if (!m_requests.RowAddress(m_row)) {
            progress.StepBelow(progress.maximum);
            return;
        }
    }
    progress.StepBelow(progress.maximum - 1);
}

QString SelectedRowsRun::rowName(int row) const
{
    const int column = m_job == BatchJob::RavelinActivation ? MeterTable::ColId : MeterTable::ColAddress;
    const QString cell = m_requests.table.Cell(row, column).trimmed();
    return cell.isEmpty() ? QStringLiteral("row %1").arg(row) : cell;
}

QString SelectedRowsRun::nothingSentReason(int row) const
{
    const MeterTable &table = m_requests.table;
    if (m_job == BatchJob::RavelinActivation)
        return table.Cell(row, MeterTable::ColId).isEmpty() ? QStringLiteral("the row has no ID")
                                                             : QStringLiteral("no telegram for this ID");
    if (!m_requests.RowHasAddressText(row))
        return QStringLiteral("the row has no address");
    if (!m_requests.RowAddress(row))
        return QStringLiteral("\"%1\" is not an address").arg(table.Cell(row, MeterTable::ColAddress));
    return QStringLiteral("no telegram for the inputs as they stand");
}

void SelectedRowsRun::endRow(RowResult result, int attempts, const QString &detail)
{
    m_requests.log.LogAdd(m_tally.Add(rowName(m_row), result, attempts, detail));
    nextRow();
}

void SelectedRowsRun::onOutcome(const RequestOutcome &outcome)
{
    if (!running())
        return;
    if (outcome.kind == RequestOutcome::LinkLost) {
        // Every row left would only cost its retries: the run ends where it stands.
        m_requests.log.LogAdd(QStringLiteral("Connection lost: run on the selected rows stopped at row ")
                              + QString::number(m_row));
        finish(true);
        return;
    }
    const bool activation = m_job == BatchJob::RavelinActivation;
    if (activation && outcome.bytes.size() >= 2 && m_activationAnswer)
        m_activationAnswer(outcome.bytes); // the receiver's status, whatever it says
    // How the row ends if this attempt is its last.
    RowResult result = RowResult::NoAnswer;
    QString detail;
    switch (outcome.kind) {
    case RequestOutcome::Acknowledge:
        if (m_job != BatchJob::Read) {
            endRow(RowResult::Done, outcome.failures + 1, {});
            return;
        }
        result = RowResult::Damaged;
        detail = QStringLiteral("an acknowledgement, no data");
        break;
    case RequestOutcome::Answer:
        if (activation) {
            result = RowResult::Refused;
            break;
        }
        if (m_requests.decoder.DecodeResponse(outcome.bytes, PlacementMode::ByAddress, m_answerTo)) {
            endRow(RowResult::Done, outcome.failures + 1, {});
            return;
        }
        result = RowResult::Damaged;
        detail = QStringLiteral("not a usable answer");
        break;
    case RequestOutcome::Damaged:
        if (!activation && outcome.bytes.size() >= 2)
            m_requests.decoder.DecodeResponse(outcome.bytes, PlacementMode::ByAddress, m_answerTo); // its lines
        result = RowResult::Damaged;
        detail = DamageText(outcome.damage);
        break;
    case RequestOutcome::Text:
        result = RowResult::Damaged;
        detail = QStringLiteral("not a frame");
        break;
    case RequestOutcome::Silence:
        if (outcome.sentNothing) {
            result = RowResult::NotSent;
            detail = nothingSentReason(m_row);
        }
        break;
    case RequestOutcome::SendFailed:
        result = RowResult::NotSent;
        detail = outcome.reason;
        break;
    case RequestOutcome::LinkLost:
        break;
    }
    if (m_cycle.Retry())
        return;
    endRow(result, m_cycle.failures(), detail);
}

} // namespace ravset
