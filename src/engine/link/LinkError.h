#pragma once
#include <QAbstractSocket>
#include <QMetaType>
#include <QSerialPort>
#include <QString>

namespace ravset {

// What kind of failure a link had, for callers that act on it (a run's outcome, the
// command-line tool's exit status) without reading log text.
enum class LinkErrorKind {
    None,
    Settings,     // the settings name no usable device, address, port or speed
    NotFound,     // the device or host is not there
    Denied,       // the device or port is in use or not ours to open
    Refused,      // the far side refused the connection
    TimedOut,     // the connection was not made within the connect wait
    Lost,         // the link went away on its own: the peer closed, the device vanished, the rules closed it
    WriteFailed,  // the bytes did not all go out
    ReadFailed,   // bytes that arrived could not be read
    CloseFailed,  // the port reported a failure while it closed
    Other,        // any other failure the system reports
};

// One failure of a link: its kind, where (device, host:port, listening port) and the
// system's reason, with the activity-log line written for it. Every transport keeps its
// last one (`Transport::lastError`), and the channel hands on that of the link in use.
struct LinkError {
    LinkErrorKind kind = LinkErrorKind::None;
    QString place;   // the device, host:port or port
    QString reason;  // the system's reason, or ours where the system gives none
    QString logLine; // the line the activity log shows for it; empty for none

    bool failed() const { return kind != LinkErrorKind::None; }
};

// The kind of a socket's or a listening server's failure.
LinkErrorKind SocketErrorKind(QAbstractSocket::SocketError error);
// The kind of a serial port's failure.
LinkErrorKind SerialErrorKind(QSerialPort::SerialPortError error);

} // namespace ravset

Q_DECLARE_METATYPE(ravset::LinkError)
