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
    : BusRun(arbiter, Kind, ScanLocks, {}, parent), m_requests(requests), m_timer(requests.settings)
{
    connect(&m_timer, &QTimer::timeout, this, &ScanRun::OnTick);
    m_globalInitPause.setSingleShot(true);
    m_globalInitPause.setInterval(GlobalInitPauseMs);
    connect(&m_globalInitPause, &QTimer::timeout, this, &ScanRun::startAfterGlobalInit);
    connect(&requests.channel, &Channel::linkLost, this, &ScanRun::onLinkLost);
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
    m_retries = 0;
    markStarted();
    if (m_requests.settings.values.globalInit) {
        m_requests.SendLinkReset(mbus::AddrBroadcastNoReply);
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
    if (m_useNke)
        m_requests.SendLinkReset(m_address);
    else
        m_requests.SendReadRequest(m_address);
    m_requests.progress.Show(0, m_last - m_first, 0);
    m_timer.start();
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
    m_timer.stop();
    // Over once the last answer is judged: closing the port (its settle wait) is no part of it.
    const qint64 elapsedMs = m_clock.elapsed();
    markFinished();
    m_requests.progress.Hide();
    if (releaseChannel)
        m_requests.channel.ReleaseChannel();
    Q_EMIT scanEnded(m_answered, elapsedMs);
}

void ScanRun::onLinkLost()
{
    // The next requests would go nowhere and every address would look silent.
    if (!running())
        return;
    m_requests.log.LogAdd(QStringLiteral("Connection lost: scan stopped at address ") + QString::number(m_address));
    Stop();
}

void ScanRun::sendScanRequest(bool logReading)
{
    if (m_useNke) {
        m_requests.SendLinkReset(m_address);
        return;
    }
    if (m_requests.gatewayChannel())
        m_requests.channel.clearGatewayPayload();
    m_requests.SendReadRequest(m_address);
    if (logReading)
        m_requests.log.LogAdd(QStringLiteral("Reading device ") + QString::number(m_address));
}

void ScanRun::advance()
{
    ++m_address;
    m_retries = 0;
    if (m_address > m_last) {
        end(true);
        return;
    }
    m_requests.channel.ClearAnswerBuffers();
    sendScanRequest(true);
    RunProgress &progress = m_requests.progress;
    progress.StepBelow(m_useNke ? progress.maximum : progress.maximum - 1);
}

void ScanRun::OnTick()
{
    const PollResult poll = m_requests.TakeAnswer(PollTexts::standard());
    if (!poll.ready)
        return;
    const QByteArray &answer = poll.answer;
    const int retries = m_requests.retries();

    if (answer.isEmpty()) {
        if (++m_retries <= retries)
            sendScanRequest(true);
        else
            advance();
        return;
    }
    if (IsAck(answer)) {
        m_requests.log.LogAdd(QStringLiteral("0xE5 (Acknowledge) 1"));
        if (m_requests.gatewayChannel())
            m_requests.channel.clearGatewayPayload();
        if (m_useNke) {
            m_requests.SendReadRequest(m_address);
            m_requests.log.LogAdd(QStringLiteral("Reading device ") + QString::number(m_address));
            return;
        }
    } else {
        const bool valid = bool(m_requests.decoder.DecodeResponse(answer, PlacementMode::Append));
        if (valid)
            ++m_answered;
        else if (++m_retries <= retries) {
            sendScanRequest(true);
            return;
        }
    }
    advance();
}

} // namespace ravset
