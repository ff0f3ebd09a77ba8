#include "engine/network/ResponseEngine.h"

#include "engine/decode/ResponseDecoder.h"
#include "engine/link/Channel.h"
#include "engine/link/SerialPort.h"
#include "engine/network/MeterTable.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"

namespace ravset {

namespace {
constexpr int GlobalInitPauseMs = 1400;
constexpr int ReadBackPauseMs = 1000;
} // namespace

ResponseEngine::ResponseEngine(ActivityLog &log, LiveSettings &settings, Channel &channel,
                               MeterTable &table, ResponseDecoder &decoder, RunProgress &progress,
                               QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings), m_channel(channel), m_table(table),
      m_decoder(decoder), m_progress(progress)
{
    // Ticks are scheduled from the previous due time, so a scan adds no drift.
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(qMax(1, settings.responseTimeoutMs));
    connect(&settings, &LiveSettings::responseTimeoutChanged, this, &ResponseEngine::SetResponseTimeout);
    connect(&m_timer, &QTimer::timeout, this, &ResponseEngine::OnRespondTick);
    m_globalInitPause.setSingleShot(true);
    m_globalInitPause.setInterval(GlobalInitPauseMs);
    connect(&m_globalInitPause, &QTimer::timeout, this, &ResponseEngine::startAfterGlobalInit);
    m_readBackPause.setSingleShot(true);
    m_readBackPause.setInterval(ReadBackPauseMs);
    connect(&m_readBackPause, &QTimer::timeout, this, &ResponseEngine::readBackPauseOver);
    connect(&m_channel, &Channel::released, this, [this] { m_decoder.FullReadRequested = false; });
    connect(&m_channel, &Channel::linkLost, this, &ResponseEngine::onLinkLost);
}

void ResponseEngine::onLinkLost()
{
    // The next requests would go nowhere and every address would look silent.
    if (!ScanInProgress)
        return;
    m_log.LogAdd(QStringLiteral("Connection lost: scan stopped at address ") + QString::number(ScanAddress));
    finishScan();
}

QByteArray ResponseEngine::ReadRequestFrame(int address) const
{
    const std::uint8_t c = m_settings.values.use5B ? mbus::REQ_UD2_5B : mbus::REQ_UD2;
    return BuildShortFrame(c, std::uint8_t(address));
}

void ResponseEngine::SendReadRequest(int address)
{
    m_channel.Send(ReadRequestFrame(address), SendPath::readRequest(address));
}

void ResponseEngine::SendLinkReset(int address)
{
    m_channel.SendTelegram(BuildShortFrame(mbus::SND_NKE, std::uint8_t(address)));
}

bool ResponseEngine::gatewayChannel() const
{
    const ChannelKind kind = m_channel.selected();
    return kind == ChannelKind::GatewayListener || kind == ChannelKind::TolvarClient;
}

std::optional<int> ResponseEngine::SelectedAddressNumber() const
{
    bool ok = false;
    const int address = m_table.SelectedAddress().toInt(&ok);
    if (!ok || address < 0 || address > 255)
        return std::nullopt;
    return address;
}

PollResult ResponseEngine::TakeAnswer(const PollTexts &texts)
{
    PollResult poll = m_channel.PollResponse(texts);
    if (poll.ready && !poll.answer.isEmpty())
        m_channel.ClearAnswerBuffers();
    return poll;
}

void ResponseEngine::SetResponseTimeout(int ms)
{
    m_timer.setInterval(qMax(1, ms));
}

void ResponseEngine::StartResponseTimer()
{
    m_timer.start();
}

// --- scan ---

bool ResponseEngine::ClearsTableWithoutAsking() const
{
    const DialogSettings &values = m_settings.values;
    return m_channel.selected() == ChannelKind::GatewayListener
        && (values.autoMbus || values.autoSecondary) && m_channel.PacketCounter() == 1;
}

void ResponseEngine::setScanning(bool running)
{
    ScanInProgress = running;
    Q_EMIT scanRunningChanged(running);
}

bool ResponseEngine::StartScan(int first, int last)
{
    if (!m_channel.OpenChannel())
        return false;
    m_channel.StopKeepAlive();
    if (last < first) {
        std::swap(first, last);
        Q_EMIT rangeSwapped(first, last);
    }
    m_first = first;
    m_last = last;
    m_answered = 0;
    m_scanClock.start();
    ScanAddress = first;
    RetryCount = 0;
    setScanning(true);
    if (m_settings.values.globalInit) {
        SendLinkReset(mbus::AddrBroadcastNoReply);
        // The pause before the first request keeps the window responsive; Stop ends it.
        m_globalInitPause.start();
        return true;
    }
    startAfterGlobalInit();
    return true;
}

void ResponseEngine::startAfterGlobalInit()
{
    if (!ScanInProgress)
        return;
    // The first request carries no "Reading device " line.
    if (UseNke)
        SendLinkReset(ScanAddress);
    else
        SendReadRequest(ScanAddress);
    m_progress.Show(0, m_last - m_first, 0);
    Q_EMIT scanStarting();
    m_timer.start();
}

void ResponseEngine::StopScan()
{
    m_globalInitPause.stop();
    endScan();
}

void ResponseEngine::endScan()
{
    m_timer.stop();
    setScanning(false);
    m_progress.Hide();
    m_channel.ReleaseChannel();
    Q_EMIT runEnded();
    Q_EMIT scanEnded(m_answered, m_scanClock.elapsed());
}

void ResponseEngine::sendScanRequest(bool logReading)
{
    if (UseNke) {
        SendLinkReset(ScanAddress);
        return;
    }
    if (gatewayChannel())
        m_channel.clearGatewayPayload();
    SendReadRequest(ScanAddress);
    if (logReading)
        m_log.LogAdd(QStringLiteral("Reading device ") + QString::number(ScanAddress));
}

void ResponseEngine::resendToScanAddress()
{
    sendScanRequest(true);
}

void ResponseEngine::finishScan()
{
    m_decoder.FullReadRequested = false;
    endScan();
}

void ResponseEngine::advanceScan()
{
    ++ScanAddress;
    RetryCount = 0;
    if (ScanAddress > m_last) {
        finishScan();
        return;
    }
    m_channel.ClearAnswerBuffers();
    sendScanRequest(true);
    m_progress.StepBelow(UseNke ? m_progress.maximum : m_progress.maximum - 1);
}

// --- single reads ---

bool ResponseEngine::ReadSelected()
{
    // The table stays usable during a scan, but a read in its midst would end the scan's
    // state without ending the scan.
    if (ScanInProgress)
        return false;
    const int selected = m_table.CountSelectedRows();
    if (!m_channel.OpenChannel())
        return false;
    if (selected == 0) {
        m_log.LogAdd(QStringLiteral("Nothing selected from the table..."));
        return false;
    }
    if (selected > 1) {
        Q_EMIT selectedRunRequested();
        return true;
    }
    int target = -1;
    if (Broadcast) {
        target = mbus::AddrBroadcast;
    } else if (m_table.SelectedAddress() != MeterTable::NoAddress) {
        if (const std::optional<int> address = SelectedAddressNumber())
            target = *address;
    } else {
        return false; // no address: nothing is sent
    }
    if (target >= 0) {
        if (UseNke)
            SendLinkReset(target);
        else
            SendReadRequest(target);
    }
    ScanInProgress = false;
    m_timer.start();
    return true;
}

void ResponseEngine::FullRead()
{
    m_decoder.FullReadRequested = true;
    // A full read that sends nothing must not turn the next ordinary read into a report.
    if (!ReadSelected())
        m_decoder.FullReadRequested = false;
}

// --- the tick ---

void ResponseEngine::endWithoutAnswer()
{
    m_log.LogAdd(QStringLiteral("No response from address ") + m_table.SelectedAddress());
    m_timer.stop();
    m_decoder.FullReadRequested = false;
    m_decoder.MoreRecordsFollow = false;
    for (bool &flag : ReadBackRequest)
        flag = false;
    Q_EMIT runEnded();
}

void ResponseEngine::endRun()
{
    m_timer.stop();
    m_decoder.FullReadRequested = false;
    m_channel.ReleaseChannel();
    Q_EMIT runEnded();
    runReadBacks();
}

void ResponseEngine::runReadBacks()
{
    for (int which = 0; which < ReadBackKinds; ++which) {
        if (!ReadBackRequest[which])
            continue;
        ReadBackRequest[which] = false;
        // Each queued read-back follows a pause after the previous one; the rest wait.
        m_dueReadBack = ReadBack(which);
        m_readBackPause.start();
        return;
    }
}

void ResponseEngine::readBackPauseOver()
{
    Q_EMIT readBackDue(m_dueReadBack);
    runReadBacks();
}

void ResponseEngine::sendFollowUp(bool discardSerialInput)
{
    std::optional<int> target;
    if (Broadcast)
        target = mbus::AddrBroadcast;
    else
        target = SelectedAddressNumber();
    if (!target) {
        // No number to send to: the run ends without a follow-up.
        PendingReRead = false;
        m_decoder.MoreRecordsFollow = false;
        endRun();
        return;
    }
    if (discardSerialInput)
        m_channel.serial().purge();
    else
        m_channel.ClearAnswerBuffers();
    SendReadRequest(*target);
}

void ResponseEngine::OnRespondTick()
{
    const PollResult poll = TakeAnswer(PollTexts::standard());
    if (!poll.ready)
        return;
    const QByteArray &answer = poll.answer;

    if (answer.isEmpty()) {
        if (!ScanInProgress) {
            endWithoutAnswer();
            return;
        }
        if (++RetryCount <= m_settings.values.retries) {
            resendToScanAddress();
            return;
        }
        advanceScan();
        return;
    }

    if (IsAck(answer)) {
        m_log.LogAdd(QStringLiteral("0xE5 (Acknowledge) 1"));
        if (gatewayChannel())
            m_channel.clearGatewayPayload();
        if (UseNke) {
            if (ScanInProgress) {
                SendReadRequest(ScanAddress);
                m_log.LogAdd(QStringLiteral("Reading device ") + QString::number(ScanAddress));
            } else if (const std::optional<int> address = SelectedAddressNumber()) {
                SendReadRequest(*address);
            } else {
                endRun();
            }
            return;
        }
    } else {
        const bool valid = m_decoder.DecodeResponse(
            answer, ScanInProgress ? PlacementMode::Append : PlacementMode::ByAddress);
        if (valid && ScanInProgress)
            ++m_answered;
        if (!valid && ScanInProgress && ++RetryCount <= m_settings.values.retries) {
            resendToScanAddress();
            return;
        }
    }

    if (ScanInProgress) {
        advanceScan();
        return;
    }
    if (PendingReRead) {
        PendingReRead = false;
        sendFollowUp(false);
        return;
    }
    if (m_decoder.MoreRecordsFollow && m_settings.values.multiTelegram) {
        m_decoder.MoreRecordsFollow = false;
        sendFollowUp(true);
        return;
    }
    endRun();
}

} // namespace ravset
