#include "engine/network/ScanRun.h"

#include "engine/link/Channel.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"
#include "protocol/link/Frames.h"

namespace ravset {

namespace {
constexpr int GlobalInitPauseMs = 1400;

// A scan leaves the table's reading runs, the secondary search, configuration and the
// other senders locked; the scan button itself stays free to stop it.
const LockSet ScanLocks{Lock::Butt_readall,   Lock::Readallmeters1,    Lock::Butt_readonce, Lock::Readselected1,
                        Lock::Fullread1,      Lock::Group_advanced,    Lock::Butt_find_id,  Lock::Butt_find_all,
                        Lock::Butt_command_send, Lock::BitBtn22};
} // namespace

ScanRun::ScanRun(BusArbiter &arbiter, MeterRequests &requests, QObject *parent)
    // It waits for the commands it does not end (their answers would be taken for the
    // scan's); a find by ID gives way to it.
    : BusRun(arbiter, Kind, ScanLocks,
             {{}, {QStringLiteral("single read"), QStringLiteral("custom command"), QStringLiteral("ravelin operation")}},
             parent), m_requests(requests), m_cycle(requests.channel, this)
{
    connect(&m_cycle, &RequestCycle::finished, this, &ScanRun::onOutcome);
    m_globalInitPause.setSingleShot(true);
    m_globalInitPause.setInterval(GlobalInitPauseMs);
    connect(&m_globalInitPause, &QTimer::timeout, this, &ScanRun::startAfterGlobalInit);
}

bool ScanRun::ClearsTableWithoutAsking() const
{
    const DialogSettings &values = m_requests.settings.values;
    return m_requests.channel.traits().calledIn && (values.autoMbus || values.autoSecondary)
        && m_requests.channel.PacketCounter() == 1;
}

bool ScanRun::Start(int first, int last)
{
    if (running() || !mayStart())
        return false;
    Channel &channel = m_requests.channel;
    if (!channel.OpenChannel())
        return false;
    channel.StopKeepAlive();
    if (last < first) {
        std::swap(first, last);
        Q_EMIT rangeSwapped(first, last);
    }
    m_first = first;
    m_last = last;
    m_answered = 0;
    m_clock.start();
    m_address = first;
    markStarted();
    if (m_requests.settings.values.globalInit) {
        m_cycle.Post(LinkReset(mbus::AddrBroadcastNoReply));
        // The pause before the first request keeps the window responsive; Stop ends it.
        m_globalInitPause.start();
        return true;
    }
    startAfterGlobalInit();
    return true;
}

void ScanRun::startAfterGlobalInit()
{
    if (!running())
        return;
    // The first request carries no "Reading device " line.
    m_chain.Start();
    m_cycle.Send(addressRequest(false));
    m_requests.progress.Show(0, m_last - m_first, 0);
}

void ScanRun::Stop()
{
    if (!running())
        return;
    m_globalInitPause.stop();
    end(true);
}

void ScanRun::GiveWay()
{
    m_globalInitPause.stop();
    end(false);
}

void ScanRun::end(bool releaseChannel)
{
    m_cycle.Stop();
    // Over once the last answer is judged: closing the port (its settle wait) is no part of it.
    const qint64 elapsedMs = m_clock.elapsed();
    markFinished();
    m_requests.progress.Hide();
    if (releaseChannel)
        m_requests.channel.ReleaseChannel();
    Q_EMIT scanEnded(m_answered, elapsedMs);
}

Request ScanRun::readRequest(bool announce) const
{
    Request request = m_requests.Read(m_address);
    if (announce)
        request.sending.lineAfter = QStringLiteral("Reading device ") + QString::number(m_address);
    return request;
}

Request ScanRun::addressRequest(bool announce) const
{
    Request request = m_useNke ? m_requests.Reset(m_address) : readRequest(announce);
    request.retry.retries = m_requests.retries();
    // Every retry starts the address again, with its line.
    request.retry.resend = [again = m_useNke ? request.sending : readRequest(true).sending] { return again; };
    return request;
}

bool ScanRun::askNextTelegram()
{
    if (!m_requests.MultiTelegramMode())
        return false;
    // A retry asks for the same telegram again, with the same FCB.
    Request next = m_requests.NextTelegram(m_address, m_chain);
    next.retry.retries = m_requests.retries();
    m_cycle.Send(next);
    return true;
}

void ScanRun::advance()
{
    m_requests.EndChain(m_chain);
    ++m_address;
    if (m_address > m_last) {
        end(true);
        return;
    }
    m_cycle.Send(addressRequest(true));
    RunProgress &progress = m_requests.progress;
    progress.StepBelow(m_useNke ? progress.maximum : progress.maximum - 1);
}

void ScanRun::onOutcome(const RequestOutcome &outcome)
{
    if (!running())
        return;
    switch (outcome.kind) {
    case RequestOutcome::LinkLost:
        // The next requests would go nowhere and every address would look silent.
        m_requests.log.LogAdd(QStringLiteral("Connection lost: scan stopped at address ") + QString::number(m_address));
        Stop();
        return;
    case RequestOutcome::Silence:
    case RequestOutcome::SendFailed: // its line was the link's
        if (!m_cycle.Retry())
            advance();
        return;
    case RequestOutcome::Acknowledge: {
        // After SND_NKE the read follows, sharing the address's retries.
        Request read = readRequest(true);
        read.retry = addressRequest(true).retry;
        read.retry.continueCount = true;
        if (m_requests.ReadAfterAcknowledge(m_cycle, m_useNke, read) != MeterRequests::AfterAcknowledge::Reading)
            advance();
        return;
    }
    case RequestOutcome::Answer:
    case RequestOutcome::Damaged:
    case RequestOutcome::Text:
        break;
    }
    // A meter's next telegrams update the row its first one added.
    const bool followUp = m_chain.telegrams > 0;
    const DecodeOutcome decoded =
        m_requests.decoder.DecodeResponse(outcome.bytes, followUp ? PlacementMode::ByAddress : PlacementMode::Append);
    if (decoded) {
        m_answered += followUp ? 0 : 1;
        if (m_chain.Take(decoded, outcome.bytes) && askNextTelegram())
            return;
    } else if (m_cycle.Retry()) {
        return;
    }
    advance();
}

} // namespace ravset
