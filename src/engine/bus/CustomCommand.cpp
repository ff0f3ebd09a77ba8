#include "engine/bus/CustomCommand.h"

#include "engine/link/Channel.h"
#include "engine/shell/ActivityLog.h"
#include "protocol/link/AnswerCheck.h"
#include "protocol/link/HexCommand.h"
#include "protocol/link/KeyMask.h"

namespace ravset {

namespace {
// The other commands' controls, and this one's Send: nothing else asks the bus meanwhile.
const LockSet CommandLocks = CommandControls;
} // namespace

CustomCommand::CustomCommand(BusArbiter &arbiter, Channel &channel, QObject *parent)
    : BusRun(arbiter, Kind, CommandLocks, [] { Rules r; r.command = true; return r; }(), parent), m_channel(channel),
      m_cycle(channel, this)
{
    connect(&m_cycle, &RequestCycle::finished, this, &CustomCommand::onOutcome);
}

void CustomCommand::setHexMode(bool hex)
{
    if (m_hexMode == hex)
        return;
    m_hexMode = hex;
    Q_EMIT hexModeChanged(hex);
}

void CustomCommand::Send(const QString &command)
{
    if (command.isEmpty() || !mayStart() || !m_channel.OpenChannel())
        return;
    if (m_hexMode)
        sendHex(command);
    else
        sendText(command.toLatin1());
}

void CustomCommand::sendText(const QByteArray &text)
{
    Request request;
    request.sending = TelegramSending(text, SendPath::freeTextCommand());
    request.shape = AnswerShape::Raw; // a free text's reply has no form to wait for
    Await(request);
}

void CustomCommand::sendHex(const QString &command)
{
    const HexCommand parsed = ParseHexCommand(command);
    if (!parsed.ok) {
        m_channel.log().LogAdd(parsed.error);
        // Nothing was sent: give the channel back rather than leave the port open.
        m_channel.ReleaseChannel();
        return;
    }
    // Hex bytes are mostly a frame for a meter: a complete frame in answer may end the wait.
    Await(TelegramRequest(parsed.bytes, SendPath::freeHexCommand()));
}

void CustomCommand::Await(const Request &request)
{
    Request shown = request;
    shown.texts = PollTexts::freeCommand();
    markStarted();
    m_cycle.Send(shown);
}

void CustomCommand::GiveWay()
{
    m_cycle.Stop();
    markFinished();
}

void CustomCommand::onOutcome(const RequestOutcome &outcome)
{
    // A text reply of several lines (a receiver's settings, its entries) is shown whole.
    ActivityLog &log = m_channel.log();
    if (outcome.heard() && m_hexMode)
        log.LogAdd(KeySafeHexDump(outcome.bytes));
    else if (outcome.heard())
        log.LogReceivedText(KeySafeText(outcome.bytes));
    // What became of the command when no sound answer shows it (a failed send has its line
    // from the link).
    switch (outcome.kind) {
    case RequestOutcome::Silence:
        log.LogAdd(QStringLiteral("No answer to the command"));
        break;
    case RequestOutcome::Damaged:
        log.LogAdd(QStringLiteral("Damaged answer to the command (") + DamageText(outcome.damage) + QLatin1Char(')'));
        break;
    case RequestOutcome::LinkLost:
        log.LogAdd(QStringLiteral("Connection lost: no answer to the command: ") + outcome.reason);
        break;
    default:
        break;
    }
    m_cycle.Stop();
    m_channel.ReleaseChannel();
    markFinished();
}

} // namespace ravset
