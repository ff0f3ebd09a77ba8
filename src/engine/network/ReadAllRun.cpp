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
      m_timer(requests.settings)
{
    connect(&m_timer, &QTimer::timeout, this, &ReadAllRun::OnTick);
    connect(&requests.channel, &Channel::linkLost, this, &ReadAllRun::onLinkLost);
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
    m_retries = 0;
    markStarted();
    if (const std::optional<int> address = m_requests.RowAddress(1))
        m_requests.SendReadRequest(*address);
    m_timer.start();
    m_requests.progress.Show(1, table.gridRowCount() > 2 ? table.gridRowCount() - 1 : 2, 1);
    return true;
}

void ReadAllRun::GiveWay()
{
    m_timer.stop();
    markFinished();
}

void ReadAllRun::finish()
{
    m_timer.stop();
    m_requests.progress.Hide();
    m_requests.channel.ReleaseChannel();
    markFinished();
}

void ReadAllRun::onLinkLost()
{
    // Every row left would only cost its retries: the run ends where it stands.
    if (!running())
        return;
    m_requests.log.LogAdd(QStringLiteral("Connection lost: read all stopped at row ") + QString::number(m_row));
    finish();
}

void ReadAllRun::repeatRow()
{
    if (!m_requests.RowHasAddressText(m_row))
        return;
    m_requests.DiscardBuffers();
    if (const std::optional<int> address = m_requests.RowAddress(m_row))
        m_requests.SendReadRequest(*address);
}

void ReadAllRun::nextRow()
{
    ++m_row;
    if (m_row >= m_requests.table.gridRowCount()) {
        finish();
        return;
    }
    if (m_requests.RowHasAddressText(m_row)) {
        m_requests.DiscardBuffers();
        if (const std::optional<int> address = m_requests.RowAddress(m_row)) {
            m_requests.SendReadRequest(*address);
            m_retries = 0;
        }
    } else {
        m_retries = m_requests.retries() + 1; // passed over at the next tick
    }
    RunProgress &progress = m_requests.progress;
    progress.StepBelow(progress.maximum - 1);
}

void ReadAllRun::OnTick()
{
    const PollResult poll = m_requests.TakeAnswer(PollTexts::batch());
    if (!poll.ready)
        return;
    const int retries = m_requests.retries();
    if (poll.answer.size() >= 2 && m_requests.decoder.DecodeResponse(poll.answer, PlacementMode::ByAddress)) {
        nextRow();
        return;
    }
    if (++m_retries > retries) {
        nextRow();
        return;
    }
    // An address cell that holds no number is given up at the next tick.
    if (poll.answer.size() >= 2 && m_requests.RowHasAddressText(m_row) && !m_requests.RowAddress(m_row))
        m_retries = retries + 1;
    repeatRow();
}

} // namespace ravset
