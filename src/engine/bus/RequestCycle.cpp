#include "engine/bus/RequestCycle.h"

#include "engine/bus/BusRun.h"
#include "engine/link/SerialPort.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"

namespace ravset {

QByteArray ReadRequestFrame(const LiveSettings &settings, int address, int telegram)
{
    std::uint8_t c = settings.values.use5B ? mbus::REQ_UD2_5B : mbus::REQ_UD2;
    if (telegram % 2 == 1)
        c ^= mbus::FCB;
    return BuildShortFrame(c, std::uint8_t(address));
}

Sending ReadRequest(const LiveSettings &settings, int address, int telegram)
{
    return TelegramSending(ReadRequestFrame(settings, address, telegram), SendPath::readRequest(address));
}

Sending LinkReset(int address)
{
    return TelegramSending(BuildShortFrame(mbus::SND_NKE, std::uint8_t(address)));
}

Sending TelegramSending(const QByteArray &telegram, const SendPath &path)
{
    Sending sending;
    sending.telegram = telegram;
    sending.path = path;
    return sending;
}

Request TelegramRequest(const QByteArray &telegram, const SendPath &path)
{
    Request request;
    request.sending = TelegramSending(telegram, path);
    return request;
}

RequestCycle::RequestCycle(Channel &channel, BusRun *owner, QObject *parent)
    : QObject(parent), m_channel(channel), m_owner(owner), m_timer(channel.settings())
{
    qRegisterMetaType<RequestOutcome>();
    connect(&m_timer, &QTimer::timeout, this, &RequestCycle::onTick);
    m_window.setSingleShot(true);
    m_window.setTimerType(Qt::PreciseTimer);
    connect(&m_window, &QTimer::timeout, this, [this] { takeNow(true); });
    m_lateAnswerWait.setSingleShot(true);
    m_lateAnswerWait.setTimerType(Qt::PreciseTimer);
    connect(&m_lateAnswerWait, &QTimer::timeout, this, [this] { transmit(m_held); });
    connect(&channel, &Channel::answerArrived, this, &RequestCycle::onArrived);
    connect(&channel, &Channel::linkLost, this, &RequestCycle::onLinkLost);
}

void RequestCycle::Send(const Request &request)
{
    m_request = request;
    if (!request.retry.continueCount)
        m_failures = 0;
    transmit(request.sending);
}

bool RequestCycle::Retry()
{
    ++m_failures;
    const RetryRule &rule = m_request.retry;
    if (m_failures > rule.retries)
        return false;
    if (rule.lineBefore)
        m_channel.log().LogAdd(rule.lineBefore(m_failures));
    transmit(rule.resend ? rule.resend() : m_request.sending);
    return true;
}

void RequestCycle::Post(const Sending &sending)
{
    if (sending.send)
        sending.send();
    else if (!sending.telegram.isEmpty())
        m_channel.Send(sending.telegram, sending.path);
    if (!sending.lineAfter.isEmpty())
        m_channel.log().LogAdd(sending.lineAfter);
}

namespace {
// A given-up request's answer that began before its timeout may still be arriving a little after it.
constexpr int LateAnswerTailMs = 100;
} // namespace

void RequestCycle::Stop()
{
    if (m_waiting && !m_lateAnswerWait.isActive())
        m_channel.ExpectLateAnswer(int(qMax<qint64>(0, m_timer.interval() - m_sentAt.elapsed())) + LateAnswerTailMs);
    m_lateAnswerWait.stop();
    m_waiting = false;
    m_timer.stop();
    m_window.stop();
}

void RequestCycle::discardStaleInput()
{
    // Whatever waits now came before this request went out: it is no answer to it.
    if (m_channel.PortOpen())
        m_channel.serial().takeArrived();
    m_channel.ClearAnswerBuffers();
}

void RequestCycle::transmit(const Sending &sending)
{
    // A wait with nothing to send is for the answer to a telegram that went out before it.
    if (!sending.sendsNothing()) {
        if (const int left = m_channel.LateAnswerMsLeft(); left > 0) {
            // A given-up request may still be answered: that answer must not be taken for this one's.
            m_held = sending;
            m_waiting = true;
            m_lateAnswerWait.start(left);
            return;
        }
        discardStaleInput();
    }
    m_window.stop();
    m_early = m_channel.settings().values.earlyAnswer;
    m_sentBytes = int(sending.telegram.size());
    m_sentNothing = sending.sendsNothing();
    const quint64 failuresBefore = m_channel.sendFailures();
    if (!sending.sendsNothing())
        m_sentTelegram = sending.telegram;
    Post(sending);
    m_sendError = m_channel.sendFailures() != failuresBefore ? m_channel.lastSendError() : LinkError{};
    if (m_sendError.failed() && !sending.failText.isEmpty())
        m_channel.log().LogAdd(sending.failText + m_sendError.reason);
    m_sentAt.start();
    m_waiting = true;
    // A request sent from the tick's outcome keeps the pace of the ticks before it; one sent
    // later, or after an early answer, gets its whole timeout from now.
    if (!m_timer.isActive() || m_timer.remainingTime() < m_timer.interval() * 9 / 10)
        m_timer.start();
}

qint64 RequestCycle::selectionWindowEnd() const
{
    // The window is the line's: only where the line runs at the speed of the settings is it
    // known (an adapter's or a gateway's line has its own).
    bool known = m_channel.traits().lineSpeedFromSettings;
    const int baud = known ? SerialSpeed(m_channel.settings().values.comSpeed, &known) : 0;
    const int window = known ? SlaveResponseWindowMs(baud, m_sentBytes) : 0;
    // Without a speed, or with a window as long as the timeout, the tick decides.
    if (window <= 0 || window >= m_timer.interval())
        return -1;
    return window;
}

void RequestCycle::onArrived()
{
    if (!m_waiting || !m_early || m_lateAnswerWait.isActive())
        return;
    const QByteArray bytes = m_channel.PeekAnswer();
    switch (m_request.shape) {
    case AnswerShape::Frame:
        if (JudgeFrameAnswer(bytes).state == AnswerJudgement::Complete)
            takeNow(true);
        return;
    case AnswerShape::TextLines:
        if (TextReplyComplete(bytes, m_request.lines))
            takeNow(true);
        return;
    case AnswerShape::Selection: {
        if (bytes.isEmpty() || m_window.isActive())
            return;
        const qint64 end = selectionWindowEnd();
        if (end < 0)
            return;
        const qint64 rest = end - m_sentAt.elapsed();
        if (rest <= 0)
            takeNow(true);
        else
            m_window.start(int(rest));
        return;
    }
    case AnswerShape::Raw:
        return; // whatever comes within the timeout belongs to it
    }
}

void RequestCycle::onTick()
{
    if (!m_waiting) {
        // The tick after the last outcome: no request followed, the pacing ends.
        m_timer.stop();
        return;
    }
    takeNow(false);
}

void RequestCycle::takeNow(bool early)
{
    if (!m_waiting || m_lateAnswerWait.isActive())
        return;
    m_window.stop();
    if (m_sendError.failed()) {
        // Nothing went out: there is no answer to take, the failure is the outcome.
        RequestOutcome failed;
        failed.kind = RequestOutcome::SendFailed;
        failed.link = m_sendError;
        failed.reason = m_sendError.reason;
        conclude(failed);
        return;
    }
    QByteArray bytes;
    if (m_request.takeAsItStands) {
        const ArrivedBytes taken = m_channel.ArrivedNow();
        m_channel.ClearAnswerBuffers();
        if (!taken.linkUp) {
            concludeLost();
            return;
        }
        bytes = taken.bytes;
    } else {
        const PollResult poll = m_channel.PollResponse(m_request.texts);
        if (!poll.ready)
            return; // the listener allows another tick for its packet
        bytes = poll.answer;
        // Taken once: a later request's wait never sees these bytes again.
        if (!bytes.isEmpty())
            m_channel.ClearAnswerBuffers();
    }
    RequestOutcome outcome = judge(bytes);
    outcome.early = early;
    conclude(outcome);
}

RequestOutcome RequestCycle::judge(const QByteArray &bytes) const
{
    RequestOutcome outcome;
    outcome.bytes = bytes;
    if (bytes.isEmpty())
        return outcome; // Silence
    AnswerJudgement judged;
    switch (m_request.shape) {
    case AnswerShape::Frame:
        judged = JudgeFrameAnswer(bytes);
        break;
    case AnswerShape::Selection:
        judged = JudgeSelectionAnswer(bytes);
        break;
    case AnswerShape::TextLines:
    case AnswerShape::Raw:
        outcome.kind = RequestOutcome::Text;
        return outcome;
    }
    if (judged.state == AnswerJudgement::Complete) {
        outcome.kind = judged.acknowledge ? RequestOutcome::Acknowledge : RequestOutcome::Answer;
        return outcome;
    }
    outcome.kind = RequestOutcome::Damaged;
    // A frame still incomplete when the wait is over lost its end: its length is wrong.
    outcome.damage = judged.state == AnswerJudgement::Damaged ? judged.damage : Damage::Length;
    return outcome;
}

void RequestCycle::onLinkLost()
{
    if (!m_waiting && !(m_owner && m_owner->running()))
        return;
    m_timer.stop();
    concludeLost();
}

void RequestCycle::concludeLost()
{
    RequestOutcome lost;
    lost.kind = RequestOutcome::LinkLost;
    lost.link = m_channel.lastError();
    lost.reason = lost.link.failed() ? lost.link.reason : QStringLiteral("the link is not up");
    conclude(lost);
}

void RequestCycle::conclude(RequestOutcome outcome)
{
    m_waiting = false;
    m_lateAnswerWait.stop();
    m_window.stop();
    outcome.failures = m_failures;
    outcome.sentNothing = m_sentNothing;
    outcome.sent = m_sentTelegram;
    m_last = outcome;
    Q_EMIT finished(outcome);
}

} // namespace ravset
