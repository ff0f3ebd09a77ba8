#pragma once
// The one request cycle of every run: a telegram goes out, the answer is waited for and
// judged once, and the request ends with one typed outcome. What to ask next and what an
// outcome means for the run stay the run's.
#include <QByteArray>
#include <QElapsedTimer>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "engine/bus/ResponseTimer.h"
#include "engine/link/Channel.h"
#include "protocol/link/AnswerCheck.h"

namespace ravset {

class BusRun;
class LiveSettings;

// What goes out for one attempt: a telegram on its send path, or the run's own sending (a
// receiver's text commands, which go out by the channel's rules for text), or nothing at
// all: the request then only waits.
struct Sending {
    QByteArray telegram;
    SendPath path = SendPath::telegram();
    std::function<void()> send; // instead of the telegram
    QString lineAfter;          // logged once it went out ("Reading device 5")
    QString failText;           // logged, followed by the link's reason, when it could not go out

    bool sendsNothing() const { return telegram.isEmpty() && !send; }
};

// REQ_UD2 to `address` on the read request's own send path, asking for telegram `telegram`
// (0 the first) of the meter's read-out. The first carries 5Bh with "Use 0x5B" ticked, else
// 7Bh; each next telegram's request toggles the FCB (7Bh, 5Bh, 7Bh...), so a meter that keeps
// the FCB rule of EN 13757-2 sends its next telegram, and a retry, which asks for the same
// telegram again, carries the same C, so it gets the answer that was lost once more.
Sending ReadRequest(const LiveSettings &settings, int address, int telegram = 0);
QByteArray ReadRequestFrame(const LiveSettings &settings, int address, int telegram = 0);
// SND_NKE to `address` through SendTelegram's path.
Sending LinkReset(int address);
// A telegram on `path`, as the sending of a request.
Sending TelegramSending(const QByteArray &telegram, const SendPath &path = SendPath::telegram());

// How often a request may go out again, what goes out then, and the line before it.
struct RetryRule {
    int retries = 0;                   // resends allowed (the "Retries" setting, mostly)
    // What goes out again, built when it goes (a telegram from inputs as they stand then);
    // the request's own sending when unset.
    std::function<Sending()> resend;
    std::function<QString(int attempt)> lineBefore; // logged before resend number `attempt`
    // The failures of the request before go on counting: the steps of one meter (a link
    // reset, then its read) share one allowance.
    bool continueCount = false;
};

struct Request {
    Sending sending;
    AnswerShape shape = AnswerShape::Frame;
    int lines = 1; // TextLines: the replies expected, one per command sent
    // The texts of the poll: the listener's overload line, the serial port closed.
    PollTexts texts = PollTexts::standard();
    // The answer is taken from the link's buffer as it stands when the wait is over, without
    // the listener's extra ticks, and a link that is not up then counts as lost (the
    // secondary search's worker takes its answers so).
    bool takeAsItStands = false;
    RetryRule retry;
};

// A request of one telegram on `path`, waiting for a meter's answer.
Request TelegramRequest(const QByteArray &telegram, const SendPath &path = SendPath::telegram());

// How a request ended.
struct RequestOutcome {
    enum Kind {
        Answer,      // a complete answer that passes every frame check (bytes)
        Acknowledge, // the single character E5h
        Text,        // a text reply (TextLines, Raw): the bytes as they came
        Silence,     // nothing came
        Damaged,     // bytes that are no usable frame (bytes, damage)
        LinkLost,    // the link in use went away (reason)
        SendFailed,  // the request could not go out (link, reason): nothing was waited for
    };
    Kind kind = Silence;
    QByteArray bytes;
    Damage damage = Damage::None;
    QString reason;    // LinkLost, SendFailed: the channel's reason
    LinkError link;    // LinkLost: the link's own failure, kind Lost, where and why (when it told one);
                       // SendFailed: the failed write's
    QByteArray sent;   // the telegram of the attempt it answers (empty: the run's own sending)
    int failures = 0;  // attempts of this request (and the ones it continues) that failed before
    bool early = false; // ended before its response timeout, at its complete answer
    bool sentNothing = false; // the attempt sent nothing: it only waited

    bool heard() const { return !bytes.isEmpty(); }
};

// One request at a time, paced by the response timeout (`ResponseTimer`, which every run
// shows as its Timer_respond, Timer_readall...). Each attempt that sends first drops stale
// input (the serial port's waiting bytes, the answer buffers), then sends, then waits (a
// request that sends nothing waits for the answer to a telegram sent before it):
// - timed pacing (default): the answer is whatever arrived by the next tick, and the timer
//   runs on from its previous due time, so n requests sent from the outcomes take n
//   timeouts; on the gateway listener a tick without a packet waits up to "Timeout reload
//   when GPRS" ticks more;
// - "Move on when the answer is complete" (`[Misc] EarlyAnswer`): a request ends as soon as
//   its answer is complete and passes every check; a selection waits after the first byte
//   for the rest of the slave response window at the line speed (never past the timeout),
//   so that a late second meter is still a collision (only where the line's speed is known:
//   on the serial line; an adapter's or a gateway's line keeps its whole timeout). Silence
//   and damage wait the whole timeout.
// `finished` brings the outcome; from its handler the run may send the next request, and
// `Retry` sends the request again while its rule allows. A lost link ends the request at once
// (and, with an owner run, reaches the run between requests too).
class RequestCycle : public QObject {
    Q_OBJECT
public:
    explicit RequestCycle(Channel &channel, BusRun *owner = nullptr, QObject *parent = nullptr);

    // Starts a request; one still in hand is dropped without an outcome.
    void Send(const Request &request);
    // The last request went wrong in the run's judgement (or was silent): counts the
    // failure and, while its rule allows, sends it again (true). False when used up.
    bool Retry();
    // Sends without waiting for any answer (a broadcast no meter answers, a deselection
    // whose acknowledgement is dropped).
    void Post(const Sending &sending);
    // Ends the request in hand without an outcome; nothing more goes out. A request given
    // up before its timeout may still be answered: until then the channel's next request
    // (of any cycle) is held back, and what came meanwhile is dropped before it goes out.
    void Stop();

    // A request is out (or held back until a given-up request's answer can no longer come).
    bool busy() const { return m_waiting; }
    int failures() const { return m_failures; }
    const RequestOutcome &lastOutcome() const { return m_last; }
    ResponseTimer &timer() { return m_timer; }
    Channel &channel() const { return m_channel; }

Q_SIGNALS:
    void finished(const ravset::RequestOutcome &outcome);

private:
    void transmit(const Sending &sending);
    void discardStaleInput();
    void onTick();
    void onArrived();
    void takeNow(bool early);
    void onLinkLost();
    void concludeLost();
    RequestOutcome judge(const QByteArray &bytes) const;
    void conclude(RequestOutcome outcome);
    qint64 selectionWindowEnd() const;

    Channel &m_channel;
    BusRun *m_owner = nullptr;
    ResponseTimer m_timer;
    QTimer m_window; // the rest of a selection's slave response window
    // A request held back while a given-up request's answer may still come, and its sending.
    QTimer m_lateAnswerWait;
    Sending m_held;
    Request m_request;
    bool m_waiting = false;
    bool m_early = false;
    int m_failures = 0;
    QByteArray m_sentTelegram; // the last attempt's telegram, for its outcome
    QElapsedTimer m_sentAt;
    int m_sentBytes = 0;
    bool m_sentNothing = false;
    LinkError m_sendError; // the attempt in hand did not go out
    RequestOutcome m_last;
};

} // namespace ravset

Q_DECLARE_METATYPE(ravset::RequestOutcome)
