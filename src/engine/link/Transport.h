#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include "engine/link/LinkError.h"

namespace ravset {

class ActivityLog;

// How one link differs from the others. Callers ask these through `Channel::traits()`
// instead of asking which kind of link is in use.
struct LinkTraits {
    // Every frame travels inside a 300-byte gateway packet (the Tolvar-2 client and the
    // listener); on the plain links frames go as they are, and unasked bytes (a receiver's
    // radio output) reach the program.
    bool packetWrapped = false;
    // Answers wait in the system until a poll takes them (the serial port); the socket
    // links hand their bytes to the channel's buffers as they arrive.
    bool polled = false;
    // The far side connects in (the listener): the link is up only while a gateway is
    // connected, whose greeting may start the automatic actions.
    bool calledIn = false;
    // The line runs at the speed the settings give (the serial port); elsewhere at the
    // adapter's own.
    bool lineSpeedFromSettings = false;
};

// One of the four ways to the bus: the serial port, the LAN adapter, the Tolvar-2 client
// and the gateway listener. The channel front (`Channel`) picks one by the settings and
// drives it: open before a run, write, take what arrived, close after the run. Every
// transport lives on the channel's thread and reports its events there.
class Transport : public QObject {
    Q_OBJECT
public:
    explicit Transport(ActivityLog &log, QObject *parent = nullptr);

    // Makes the link usable for a run (opens the port, runs the connect procedure); true
    // when it can carry bytes now.
    virtual bool open() = 0;
    // Puts bytes on the link unchanged (a frame, or a whole gateway packet); false with
    // `error` set to the system's reason when they did not all go.
    virtual bool write(const QByteArray &bytes, QString *error) = 0;
    // Bytes that arrived and were not taken yet, taken off the link; empty when none.
    virtual QByteArray takeArrived() = 0;
    // Ends a run's use of the link, keeping it between runs as the link is kept.
    virtual void close() = 0;
    // The link can carry bytes now.
    virtual bool isOpen() const = 0;
    // Where the link reaches: the device, host:port, or the listening port.
    virtual QString place() const = 0;
    // What the link is and where it reaches, as the settings give it, for messages:
    // "the LAN adapter at 10.0.0.7:10001".
    virtual QString description() const = 0;
    virtual LinkTraits traits() const = 0;
    // Discards what was not yet sent or taken (the serial port; the socket links keep nothing).
    virtual void purge() {}

    // The last failure since the link was last opened; kind None when there was none.
    const LinkError &lastError() const { return m_lastError; }
    // Records a failure as the last error, writes its line to the activity log and signals
    // it: the one way a link's failure is told.
    void report(const LinkError &error);

Q_SIGNALS:
    // The link came up from the far side's event: a client connected, a gateway was accepted.
    void opened();
    // Bytes wait to be taken (the socket links; the serial port is polled).
    void arrived();
    // The link went away on its own while up; never for the transport's own close. The
    // reason is the last error (kind Lost) by then.
    void linkLost();
    // A failure was reported (`report`).
    void errorOccurred(const ravset::LinkError &error);

protected:
    // An opening starts without a failure.
    void clearError() { m_lastError = {}; }

    ActivityLog &m_log;

private:
    LinkError m_lastError;
};

} // namespace ravset
