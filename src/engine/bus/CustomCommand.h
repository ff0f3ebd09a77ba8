#pragma once
#include <QObject>
#include <QString>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"

namespace ravset {

class Channel;

// A command typed by the user, sent as text or as hex bytes on the selected channel, and
// its answer shown in the activity log; the answers of a meter's raw command and of a
// receiver's text commands are shown the same way. Each is one request on the command's
// request cycle (its timer is `Timer_free_command`). A run of the arbiter ("custom
// command"): a command, so it waits for the other commands and they for it, from the send
// to the answer's display.
class CustomCommand : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("custom command");
    CustomCommand(BusArbiter &arbiter, Channel &channel, QObject *parent = nullptr);

    // Hex mode (Check_hex) or text mode (Check_ascii); exactly one of them holds.
    bool hexMode() const { return m_hexMode; }
    void setHexMode(bool hex);

    // Butt_command_send: sends `command` in the current mode and waits for its answer.
    void Send(const QString &command);
    // A request sent elsewhere whose answer is shown as the command's (a meter's answer to a
    // raw telegram, a receiver's text replies); the channel is released after it. The
    // caller asked `mayStart()` before it opened the channel.
    void Await(const Request &request);
    // Ends the wait where it stands (the run is not the channel's owner any more).
    void GiveWay() override;
    // Timer_free_command's interval: the response timeout in ms.
    void setResponseTimeout(int ms) { m_cycle.timer().SetResponseTimeout(ms); }
    bool answerPending() const { return m_cycle.busy(); }
    const RequestCycle &cycle() const { return m_cycle; }

Q_SIGNALS:
    void hexModeChanged(bool hex);

private:
    void sendText(const QByteArray &text);
    void sendHex(const QString &command);
    void onOutcome(const RequestOutcome &outcome);

    Channel &m_channel;
    RequestCycle m_cycle;
    bool m_hexMode = true;
};

} // namespace ravset
