#include "engine/network/SecondaryFind.h"

#include "engine/link/Channel.h"
#include "engine/link/SerialPort.h"
#include "engine/network/MeterTable.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/network/SingleReadRun.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"
#include "protocol/network/Selection.h"

namespace ravset {

SecondaryFind::SecondaryFind(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                             ResponseDecoder &decoder, MeterRequests &requests, SingleReadRun &singleRead,
                             QObject *parent)
    : BusRun(arbiter, Kind, {}, {{QStringLiteral("scan")}, {}}, parent), m_log(log), m_settings(settings), m_channel(channel), m_table(table), m_decoder(decoder),
      m_requests(requests), m_singleRead(singleRead)
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(settings.responseTimeoutMs);
    connect(&m_timer, &QTimer::timeout, this, &SecondaryFind::OnSecondaryTick);
    connect(&settings, &LiveSettings::responseTimeoutChanged, this, &SecondaryFind::SetResponseTimeout);
    m_autoPause.setSingleShot(true);
    m_autoPause.setInterval(200);
    connect(&m_autoPause, &QTimer::timeout, this, [this] {
        // The deselection's acknowledgement must not open the next meter's answer.
        m_channel.serial().purge();
        m_channel.ClearAnswerBuffers();
        m_retries = 0;
        setRunning(false);
        Q_EMIT autoAddressStepEnded();
    });
}

void SecondaryFind::setRunning(bool on)
{
    if (on == running())
        return;
    if (on)
        markStarted();
    else
        markFinished();
}

bool SecondaryFind::sendSelection(const QString &id)
{
    const auto frame = SelectionFromText(id);
    if (!frame)
        return false; // a partial wildcard or another non-digit: nothing goes out
    m_channel.SendTelegram(*frame);
    return true;
}

void SecondaryFind::FindOne(const QString &text)
{
    m_findText = text;
    m_lastTelegram.clear();
    if (!m_channel.OpenChannel())
        return;
    // Stale input is dropped before the selection goes out: a fast meter's E5h may already
    // be waiting right after the send.
    m_channel.serial().takeArrived();
    m_channel.clearGatewayPayload();
    sendSelection(text);
    setRunning(true);
    m_timer.start();
}

void SecondaryFind::StartSetAddress(const QString &id, const QByteArray &telegram)
{
    m_channel.serial().takeArrived();
    m_channel.ClearAnswerBuffers();
    SelectAddressPending = true;
    PendingAddressTelegram = telegram;
    m_lastTelegram.clear();
    m_retries = 0;
    sendSelection(id);
    setRunning(true);
    m_timer.start();
}

void SecondaryFind::Stop()
{
    m_timer.stop();
    m_autoPause.stop();
    setRunning(false);
}

void SecondaryFind::endWithoutAnswer()
{
    m_timer.stop();
    SelectAddressPending = false;
    setRunning(false);
    if (AutoAddressing)
        Q_EMIT autoAddressStepEnded();
    else
        m_channel.ReleaseChannel();
}

void SecondaryFind::OnSecondaryTick()
{
    const PollResult poll = m_channel.PollResponse(PollTexts::secondary());
    if (!poll.ready)
        return;
    const QByteArray &answer = poll.answer;
    if (answer.isEmpty()) {
        if (SelectAddressPending) {
            m_log.LogAdd(QStringLiteral("No response from device ") + m_table.SelectedId());
            if (AutoAddressing) {
                if (++m_retries < m_settings.values.retries) {
                    sendSelection(m_table.SelectedId());
                    return;
                }
                m_retries = 0;
            }
        } else {
            m_log.LogAdd(QStringLiteral("No response from device ") + m_findText);
        }
        endWithoutAnswer();
        return;
    }
    if (answer.size() == 1) {
        m_log.LogAdd(QStringLiteral("0xE5 (Acknowledge)"));
        m_channel.ClearAnswerBuffers();
        if (SelectAddressPending) {
            m_channel.serial().takeArrived();
            m_channel.SendTelegram(PendingAddressTelegram);
            SelectAddressPending = false;
        } else {
            m_requests.SendReadRequest(mbus::AddrSelected);
        }
        return;
    }
    const DecodeOutcome outcome = m_decoder.DecodeResponse(answer, PlacementMode::ById);
    m_channel.ClearAnswerBuffers();
    if (outcome && MeterRequests::AnnouncesNextTelegram(outcome.moreRecordsFollow, answer, m_lastTelegram)
        && m_requests.MultiTelegramMode()) {
        // The meter stays selected while it has more to send: a deselection would start it
        // over at its first telegram, and it may have no primary address of its own.
        m_requests.SendNextTelegramRequest(mbus::AddrSelected);
        return;
    }
    m_timer.stop();
    SelectAddressPending = false;
    m_requests.SendLinkReset(mbus::AddrSelected); // deselects the meter
    if (AutoAddressing) {
        m_autoPause.start();
        return;
    }
    setRunning(false);
    m_singleRead.StartResponseTimer(); // takes the deselection's acknowledgement and releases
}

} // namespace ravset
