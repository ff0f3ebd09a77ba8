#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

namespace ravset {

// One of the four ways to the bus: the serial port, the LAN adapter, the Tolvar-2 client
// and the gateway listener. The channel front (`Channel`) picks one by the settings and
// drives it: open before a run, write, take what arrived, close after the run. Every
// transport lives on the channel's thread and reports its events there.
class Transport : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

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

Q_SIGNALS:
    // The link came up from the far side's event: a client connected, a gateway was accepted.
    void opened();
    // Bytes wait to be taken (the socket links; the serial port is polled).
    void arrived();
    // The link went away on its own while up; never for the transport's own close.
    void linkLost();
};

} // namespace ravset
