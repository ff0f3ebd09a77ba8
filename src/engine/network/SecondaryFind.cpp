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
    // A command: it and the other commands wait for each other, their controls locked.
    : BusRun(arbiter, Kind, CommandControls, {{QStringLiteral("scan")}, {}, false, true}, parent), m_log(log), m_settings(settings), m_channel(channel), m_table(table), m_decoder(decoder),
      m_requests(requests), m_singleRead(singleRead), m_cycle(channel, this)
{
    connect(&m_cycle, &RequestCycle::finished, this, &SecondaryFind::onOutcome);
    m_autoPause.setSingleShot(true);
    m_autoPause.setInterval(200);
    connect(&m_autoPause, &QTimer::timeout, this, [this] {
        // The deselection's acknowledgement must not open the next meter's answer.
        m_channel.serial().purge();
        m_channel.ClearAnswerBuffers();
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

Request SecondaryFind::selection(const QString &id) const
{
    Request request;
    request.shape = AnswerShape::Selection;
    request.texts = PollTexts::secondary();
    // A partial wildcard or another non-digit: nothing goes out.
    if (const auto frame = SelectionFromText(id))
        request.sending.telegram = *frame;
    if (AutoAddressing && SelectAddressPending) {
        request.retry.retries = qMax(0, m_settings.values.retries - 1);
        request.retry.resend = [this] { return selection(m_table.SelectedId()).sending; };
    }
    return request;
}

void SecondaryFind::FindOne(const QString &text)
{
    // A refused start leaves a running find's chain alone.
    if (!mayStart())
        return;
    m_askedId = text;
    m_chain.Start();
    if (!m_channel.OpenChannel())
        return;
    setRunning(true);
    m_cycle.Send(selection(text));
}

void SecondaryFind::StartSetAddress(const QString &id, const QByteArray &telegram)
{
    SelectAddressPending = true;
    m_stepNow = Step::Selection;
    m_step = {};
    PendingAddressTelegram = telegram;
    m_askedId = id;
    m_chain.Start();
    setRunning(true);
    m_cycle.Send(selection(id));
}

void SecondaryFind::Stop()
{
    m_cycle.Stop();
    m_autoPause.stop();
    setRunning(false);
}

void SecondaryFind::endChain()
{
    const TelegramChain chain = m_chain;
    if (m_requests.EndChain(m_chain))
        Q_EMIT readOutIncomplete(chain.meter, chain.telegrams);
}

void SecondaryFind::endWithoutAnswer(const RequestOutcome &outcome)
{
    m_step.result = RowResult::NoAnswer;
    if (outcome.kind == RequestOutcome::LinkLost)
        m_step.detail = QStringLiteral("connection lost: ") + outcome.reason;
    else if (outcome.kind == RequestOutcome::SendFailed)
        m_step = {RowResult::NotSent, outcome.reason};
    else if (m_stepNow == Step::NewAddress)
        m_step.detail = QStringLiteral("to the new address");
    else if (m_stepNow == Step::ReadBack)
        m_step.detail = QStringLiteral("to the read after the change");
    endChain();
    m_cycle.Stop();
    SelectAddressPending = false;
    setRunning(false);
    if (AutoAddressing)
        Q_EMIT autoAddressStepEnded();
    else
        m_channel.ReleaseChannel();
}

void SecondaryFind::onOutcome(const RequestOutcome &outcome)
{
    // The pause after a deselection ends the step by itself (a lost link shows at the next).
    if (!running() || m_autoPause.isActive())
        return;
    if (outcome.kind == RequestOutcome::SendFailed) {
        m_log.LogAdd(QStringLiteral("Nothing sent to device ") + (SelectAddressPending ? m_table.SelectedId() : m_askedId)
                     + QStringLiteral(": ") + outcome.reason);
        endWithoutAnswer(outcome);
        return;
    }
    if (!outcome.heard() || outcome.kind == RequestOutcome::LinkLost) {
        if (outcome.kind == RequestOutcome::Silence && m_chain.telegrams > 0) {
            // The meter sent part of its read-out: it is deselected as after the whole.
            endRead({RowResult::Done, {}});
            return;
        }
        if (SelectAddressPending) {
            m_log.LogAdd(QStringLiteral("No response from device ") + m_table.SelectedId());
            if (AutoAddressing && outcome.kind == RequestOutcome::Silence && m_cycle.Retry())
                return;
        } else {
            m_log.LogAdd(QStringLiteral("No response from device ") + m_askedId);
        }
        endWithoutAnswer(outcome);
        return;
    }
    if (outcome.bytes.size() == 1) {
        // Whatever the one byte is, the meter took the selection (or the new address).
        m_log.LogAdd(QStringLiteral("0xE5 (Acknowledge)"));
        if (SelectAddressPending) {
            SelectAddressPending = false;
            m_stepNow = Step::NewAddress;
            Request setAddress;
            setAddress.sending.telegram = PendingAddressTelegram;
            setAddress.texts = PollTexts::secondary();
            m_cycle.Send(setAddress);
        } else {
            if (m_stepNow == Step::NewAddress)
                m_stepNow = Step::ReadBack;
            Request read = m_requests.Read(mbus::AddrSelected);
            read.texts = PollTexts::secondary();
            m_cycle.Send(read);
        }
        return;
    }
    const DecodeOutcome decoded = m_decoder.DecodeResponse(outcome.bytes, PlacementMode::ById);
    if (decoded && m_chain.Take(decoded, outcome.bytes) && m_requests.MultiTelegramMode()) {
        // The meter stays selected while it has more to send: a deselection would start it
        // over at its first telegram, and it may have no primary address of its own.
        Request next = m_requests.NextTelegram(mbus::AddrSelected, m_chain);
        next.texts = PollTexts::secondary();
        m_cycle.Send(next);
        return;
    }
    endRead(decoded ? StepEnd{RowResult::Done, {}}
                    : StepEnd{RowResult::Damaged, outcome.kind == RequestOutcome::Damaged ? DamageText(outcome.damage)
                                                                                          : QStringLiteral("not a usable answer")});
}

void SecondaryFind::endRead(const StepEnd &step)
{
    endChain();
    m_cycle.Stop();
    SelectAddressPending = false;
    m_step = step;
    if (AutoAddressing) {
        m_cycle.Post(LinkReset(mbus::AddrSelected)); // deselects the meter; its E5h is dropped
        m_autoPause.start();
        return;
    }
    setRunning(false);
    // The single read deselects the meter, takes the acknowledgement and releases.
    m_singleRead.Await(m_requests.Reset(mbus::AddrSelected));
}

} // namespace ravset
