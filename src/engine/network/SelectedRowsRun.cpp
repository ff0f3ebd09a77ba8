#include "engine/network/SelectedRowsRun.h"

#include "engine/link/Channel.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"

namespace ravset {

namespace {
bool ConfigurationJob(BatchJob job)
{
    return job == BatchJob::SetBaud || job == BatchJob::SetPulse || job == BatchJob::SetUnit;
}

// Every job keeps the search group; the configuration jobs keep their own group too.
LockSet LocksOf(BatchJob job)
{
    return ConfigurationJob(job) ? LockSet{Lock::Group_search, Lock::Group_advanced} : LockSet{Lock::Group_search};
}
} // namespace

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

bool SelectedRowsRun::Start(BatchJob job, AnswerTo to)
{
    m_row = 0;
    const int first = m_requests.table.NextSelectedRow(0);
    if (first == 0 || job == BatchJob::None)
        return false;
    m_row = first;
    m_job = job;
    m_answerTo = to;
    markStarted(LocksOf(job));
    m_cycle.Send(rowRequest(first, false));
    m_requests.progress.Show(1, m_requests.table.CountSelectedRows() + 1, 1);
    return true;
}

void SelectedRowsRun::finish(bool releaseChannel)
{
    m_cycle.Stop();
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
    if (m_job == BatchJob::RavelinActivation || !m_requests.RowHasAddressText(m_row)) {
        // A row without an address (or any activation row) keeps the count of the row before.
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
    bool valid = false;
    if (outcome.bytes.size() >= 2) {
        if (m_job == BatchJob::RavelinActivation) {
            if (m_activationAnswer)
                m_activationAnswer(outcome.bytes);
        } else {
            valid = bool(m_requests.decoder.DecodeResponse(outcome.bytes, PlacementMode::ByAddress, m_answerTo));
        }
    }
    if (valid) {
        nextRow();
        return;
    }
    if (m_job == BatchJob::RavelinActivation) {
        // The activation goes out again and the next row's right after it, in one step.
        m_cycle.Retry();
        nextRow();
        return;
    }
    if (!m_cycle.Retry())
        nextRow();
}

} // namespace ravset
