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
    : BusRun(arbiter, Kind, LocksOf(BatchJob::Read), {}, parent), m_requests(requests), m_timer(requests.settings)
{
    connect(&m_timer, &QTimer::timeout, this, &SelectedRowsRun::OnTick);
    connect(&requests.channel, &Channel::linkLost, this, &SelectedRowsRun::onLinkLost);
    m_senders[BatchJob::Read] = [this](int, int address, const QString &) { m_requests.SendReadRequest(address); };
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

void SelectedRowsRun::sendJob(int row)
{
    const auto sender = m_senders.find(m_job);
    if (sender == m_senders.end() || !sender->second)
        return;
    const MeterTable &table = m_requests.table;
    if (m_job == BatchJob::RavelinActivation) {
        const QString id = table.Cell(row, MeterTable::ColId);
        if (!id.isEmpty())
            sender->second(row, -1, id);
        return;
    }
    if (const std::optional<int> address = m_requests.RowAddress(row))
        sender->second(row, *address, table.Cell(row, MeterTable::ColId));
}

bool SelectedRowsRun::Start(BatchJob job, AnswerTo to)
{
    m_row = 0;
    m_retries = 0;
    const int first = m_requests.table.NextSelectedRow(0);
    if (first == 0 || job == BatchJob::None)
        return false;
    m_row = first;
    m_job = job;
    m_answerTo = to;
    markStarted(LocksOf(job));
    sendJob(first);
    m_timer.start();
    m_requests.progress.Show(1, m_requests.table.CountSelectedRows() + 1, 1);
    return true;
}

bool SelectedRowsRun::repeatRow()
{
    if (m_job == BatchJob::RavelinActivation) {
        sendJob(m_row);
        return true;
    }
    if (!m_requests.RowHasAddressText(m_row))
        return false;
    m_requests.DiscardBuffers();
    sendJob(m_row);
    return false;
}

void SelectedRowsRun::finish(bool releaseChannel)
{
    m_timer.stop();
    m_job = BatchJob::None;
    m_requests.progress.Hide();
    if (releaseChannel)
        m_requests.channel.ReleaseChannel();
    markFinished();
}

void SelectedRowsRun::onLinkLost()
{
    // Every row left would only cost its retries: the run ends where it stands.
    if (!running())
        return;
    m_requests.log.LogAdd(QStringLiteral("Connection lost: run on the selected rows stopped at row ")
                          + QString::number(m_row));
    finish(true);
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
    if (m_job == BatchJob::RavelinActivation) {
        sendJob(m_row);
    } else if (m_requests.RowHasAddressText(m_row)) {
        m_retries = 0;
        if (m_requests.gatewayChannel())
            m_requests.channel.clearGatewayPayload();
        if (!m_requests.RowAddress(m_row)) {
            progress.StepBelow(progress.maximum);
            return;
        }
        sendJob(m_row);
    }
    progress.StepBelow(progress.maximum - 1);
}

void SelectedRowsRun::OnTick()
{
    const PollResult poll = m_requests.TakeAnswer(PollTexts::batch());
    if (!poll.ready)
        return;
    if (m_requests.gatewayChannel())
        m_requests.channel.clearGatewayPayload();

    bool valid = false;
    if (poll.answer.size() >= 2) {
        if (m_job == BatchJob::RavelinActivation) {
            if (m_activationAnswer)
                m_activationAnswer(poll.answer);
        } else {
            valid = bool(m_requests.decoder.DecodeResponse(poll.answer, PlacementMode::ByAddress, m_answerTo));
        }
    }
    if (!valid && ++m_retries <= m_requests.retries() && !repeatRow())
        return;
    nextRow();
}

} // namespace ravset
