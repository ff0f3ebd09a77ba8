#include "engine/network/ReadAllRun.h"

#include "engine/link/Channel.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/RunProgress.h"
#include "engine/network/ScanRun.h"
#include "engine/shell/ActivityLog.h"

namespace ravset {

namespace {
const LockSet ReadAllLocks{Lock::Group_search,  Lock::Group_advanced, Lock::Butt_command_send, Lock::BitBtn22,
                           Lock::Butt_readonce, Lock::Readselected1,  Lock::Fullread1,         Lock::Readallmeters1};
} // namespace

ReadAllRun::ReadAllRun(BusArbiter &arbiter, MeterRequests &requests, QObject *parent)
    : BusRun(arbiter, Kind, ReadAllLocks, {{ScanRun::Kind}, {ScanRun::Kind}}, parent), m_requests(requests),
      m_cycle(requests.channel, this)
{
    connect(&m_cycle, &RequestCycle::finished, this, &ReadAllRun::onOutcome);
}

Request ReadAllRun::rowRequest(int row) const
{
    Request request;
    if (const std::optional<int> address = m_requests.RowAddress(row))
        request = m_requests.Read(*address);
    request.texts = PollTexts::batch();
    request.retry.retries = m_requests.retries();
    return request;
}

bool ReadAllRun::Start()
{
    // Not over a running scan or read-all (the table's menu stays reachable during both).
    if (running() || !mayStart())
        return false;
    MeterTable &table = m_requests.table;
    if (table.gridRowCount() == 2 && !m_requests.RowHasAddressText(1))
        return false;
    if (!m_requests.channel.OpenChannel())
        return false;
    m_row = 1;
    m_chain.Start();
    markStarted();
    m_cycle.Send(rowRequest(1));
    m_requests.progress.Show(1, table.gridRowCount() > 2 ? table.gridRowCount() - 1 : 2, 1);
    return true;
}

void ReadAllRun::GiveWay()
{
    m_cycle.Stop();
    markFinished();
}

void ReadAllRun::finish()
{
    m_cycle.Stop();
    m_requests.progress.Hide();
    m_requests.channel.ReleaseChannel();
    markFinished();
}

void ReadAllRun::nextRow()
{
    m_requests.EndChain(m_chain);
    ++m_row;
    if (m_row >= m_requests.table.gridRowCount()) {
        finish();
        return;
    }
    Request request = rowRequest(m_row);
    if (!m_requests.RowHasAddressText(m_row)) {
        request.retry.retries = 0; // an empty cell costs one wait and is passed over
    } else if (!m_requests.RowAddress(m_row)) {
        // No number to ask: nothing goes out, and the row keeps the count of the row before.
        m_requests.DiscardBuffers();
        request.retry.continueCount = true;
    }
    m_cycle.Send(request);
    RunProgress &progress = m_requests.progress;
    progress.StepBelow(progress.maximum - 1);
}

void ReadAllRun::onOutcome(const RequestOutcome &outcome)
{
    if (!running())
        return;
    if (outcome.kind == RequestOutcome::LinkLost) {
        // Every row left would only cost its retries: the run ends where it stands.
        m_requests.log.LogAdd(QStringLiteral("Connection lost: read all stopped at row ") + QString::number(m_row));
        finish();
        return;
    }
    const bool answered = outcome.bytes.size() >= 2;
    if (answered) {
        if (const DecodeOutcome decoded = m_requests.decoder.DecodeResponse(outcome.bytes, PlacementMode::ByAddress)) {
            const std::optional<int> address = m_requests.RowAddress(m_row);
            if (m_chain.Take(decoded, outcome.bytes) && m_requests.MultiTelegramMode() && address) {
                // The row's next telegram; a retry asks for it again with the same FCB.
                Request next = m_requests.NextTelegram(*address, m_chain);
                next.texts = PollTexts::batch();
                next.retry.retries = m_requests.retries();
                m_cycle.Send(next);
                return;
            }
            nextRow();
            return;
        }
    }
    if (!m_cycle.Retry()) {
        nextRow();
        return;
    }
    if (answered && m_requests.RowHasAddressText(m_row) && !m_requests.RowAddress(m_row)) {
        // An address cell that holds no number is given up after this one more wait.
        Request last = rowRequest(m_row);
        last.retry.retries = 0;
        m_requests.DiscardBuffers();
        m_cycle.Send(last);
    }
}

} // namespace ravset
