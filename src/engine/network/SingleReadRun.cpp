#include "engine/network/SingleReadRun.h"

#include "engine/link/Channel.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ReadAllRun.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/ScanRun.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"

namespace ravset {

namespace {
constexpr int ReadBackPauseMs = 1000;
} // namespace

SingleReadRun::SingleReadRun(BusArbiter &arbiter, MeterRequests &requests, SelectedRowsRun &rows, QObject *parent)
    // A read in the midst of a scan or read-all would break its pacing: it waits for them.
    // A command: it and the other commands wait for each other, their controls locked.
    : BusRun(arbiter, Kind, CommandControls, {{}, {ScanRun::Kind, ReadAllRun::Kind}, false, true}, parent),
      m_requests(requests), m_rows(rows),
      m_cycle(requests.channel, this)
{
    connect(&m_cycle, &RequestCycle::finished, this, &SingleReadRun::onOutcome);
    m_readBackPause.setSingleShot(true);
    m_readBackPause.setInterval(ReadBackPauseMs);
    connect(&m_readBackPause, &QTimer::timeout, this, &SingleReadRun::readBackPauseOver);
    // Every release ends full-read mode, whoever released.
    connect(&requests.channel, &Channel::released, this, [this] { m_fullRead = false; });
}

void SingleReadRun::begin(const Request &request)
{
    m_chain.Start();
    markStarted();
    m_cycle.Send(request);
}

bool SingleReadRun::ReadSelected()
{
    m_noAnswerLine.clear();
    if (!mayStart()) // a read still running refuses too, in its line
        return false;
    MeterTable &table = m_requests.table;
    const int selected = table.CountSelectedRows();
    if (!m_requests.channel.OpenChannel())
        return false;
    if (selected == 0) {
        m_requests.log.LogAdd(QStringLiteral("Nothing selected from the table..."));
        return false;
    }
    if (selected > 1)
        return m_rows.Start(BatchJob::Read, m_fullRead ? AnswerTo::Report : AnswerTo::Table);
    std::optional<int> target;
    if (m_broadcast)
        target = mbus::AddrBroadcast;
    else if (table.SelectedAddress() == MeterTable::NoAddress)
        return false; // no address: nothing is sent
    else
        target = m_requests.SelectedAddressNumber();
    // An address that is no number sends nothing and ends with "No response" after one tick.
    Request request;
    if (target)
        request = m_useNke ? m_requests.Reset(*target) : m_requests.Read(*target);
    m_moreRecordsFollow = false;
    begin(request);
    return true;
}

bool SingleReadRun::FullRead()
{
    m_fullRead = true;
    // A full read that sends nothing must not turn the next ordinary read into a report.
    if (ReadSelected())
        return true;
    m_fullRead = false;
    return false;
}

void SingleReadRun::Await(const Request &request, bool reReadAfterAnswer, const QString &noAnswerLine)
{
    m_pendingReRead = reReadAfterAnswer;
    m_noAnswerLine = noAnswerLine;
    m_moreRecordsFollow = false;
    begin(request);
}

void SingleReadRun::QueueReadBack(ReadBack which)
{
    m_readBacks[which] = true;
}

void SingleReadRun::GiveWay()
{
    // Nothing takes the channel from a single read today; giving way ends it unanswered.
    m_cycle.Stop();
    m_fullRead = false;
    m_pendingReRead = false;
    m_moreRecordsFollow = false;
    markFinished();
}

void SingleReadRun::endChain()
{
    const TelegramChain chain = m_chain;
    if (m_requests.EndChain(m_chain))
        Q_EMIT readOutIncomplete(chain.meter, chain.telegrams);
}

void SingleReadRun::endWithoutAnswer()
{
    m_requests.log.LogAdd(m_noAnswerLine.isEmpty()
                              ? QStringLiteral("No response from address ") + m_requests.table.SelectedAddress()
                              : m_noAnswerLine);
    endChain();
    m_cycle.Stop();
    m_fullRead = false;
    m_moreRecordsFollow = false;
    m_readBacks.fill(false); // no filter read-back follows an unanswered read
    m_pendingReRead = false;  // nor the read again of a command the meter never acknowledged
    markFinished();
}

void SingleReadRun::endAfterFailedSend()
{
    m_cycle.Stop();
    m_fullRead = false;
    m_moreRecordsFollow = false;
    m_readBacks.fill(false);
    m_pendingReRead = false;
    m_requests.channel.ReleaseChannel();
    markFinished();
}

void SingleReadRun::endRun()
{
    endChain();
    m_cycle.Stop();
    m_fullRead = false;
    m_requests.channel.ReleaseChannel();
    markFinished();
    runReadBacks();
}

void SingleReadRun::runReadBacks()
{
    for (int which = 0; which < ReadBackKinds; ++which) {
        if (!m_readBacks[which])
            continue;
        m_readBacks[which] = false;
        // Each queued read-back follows a pause after the previous one; the rest wait.
        m_dueReadBack = ReadBack(which);
        m_readBackPause.start();
        return;
    }
}

void SingleReadRun::readBackPauseOver()
{
    Q_EMIT readBackDue(m_dueReadBack);
    runReadBacks();
}

std::optional<int> SingleReadRun::followUpTarget() const
{
    if (m_broadcast)
        return mbus::AddrBroadcast;
    return m_requests.SelectedAddressNumber();
}

void SingleReadRun::sendFollowUp(bool nextTelegram)
{
    const std::optional<int> target = followUpTarget();
    if (!target) {
        // No number to send to: the run ends without a follow-up.
        m_pendingReRead = false;
        m_moreRecordsFollow = false;
        endRun();
        return;
    }
    if (!nextTelegram)
        m_chain.Start(); // the read again after a command starts a read-out of its own
    m_cycle.Send(nextTelegram ? m_requests.NextTelegram(*target, m_chain) : m_requests.Read(*target));
}

void SingleReadRun::onOutcome(const RequestOutcome &outcome)
{
    switch (outcome.kind) {
    case RequestOutcome::Silence:
    case RequestOutcome::LinkLost:
        if (outcome.kind == RequestOutcome::Silence && m_chain.telegrams > 0) {
            // The meter sent part of its read-out: the read ends as an answered one.
            m_pendingReRead = false;
            endRun();
            return;
        }
        endWithoutAnswer();
        return;
    case RequestOutcome::SendFailed:
        // Nothing went out (the request's own line says why): there is nothing to wait for.
        endAfterFailedSend();
        return;
    case RequestOutcome::Acknowledge: {
        // After SND_NKE the selected meter is read (by its address even on broadcast).
        std::optional<Request> read;
        if (const std::optional<int> address = m_requests.SelectedAddressNumber())
            read = m_requests.Read(*address);
        switch (m_requests.ReadAfterAcknowledge(m_cycle, m_useNke, read)) {
        case MeterRequests::AfterAcknowledge::Reading:
            return;
        case MeterRequests::AfterAcknowledge::NothingToRead:
            endRun();
            return;
        case MeterRequests::AfterAcknowledge::Answered:
            break;
        }
        break;
    }
    case RequestOutcome::Answer:
    case RequestOutcome::Damaged:
    case RequestOutcome::Text: {
        const DecodeOutcome decoded = m_requests.decoder.DecodeResponse(
            outcome.bytes, PlacementMode::ByAddress, m_fullRead ? AnswerTo::Report : AnswerTo::Table);
        if (decoded)
            m_moreRecordsFollow = m_chain.Take(decoded, outcome.bytes);
        break;
    }
    }
    if (m_pendingReRead) {
        m_pendingReRead = false;
        sendFollowUp(false);
        return;
    }
    if (m_moreRecordsFollow && m_requests.MultiTelegramMode()) {
        m_moreRecordsFollow = false;
        sendFollowUp(true);
        return;
    }
    endRun();
}

} // namespace ravset
