#pragma once
#include <QSerialPort>
#include <QString>
#include <QStringList>

#include "engine/link/Transport.h"

namespace ravset {

class ActivityLog;
class LiveSettings;

// Items of the Settings dialog's port list: the ports the system reports (ttyUSB0, ttyACM0,
// ttyS0...; COM1... on Windows), by their bare names, which open under /dev/, in natural order
// (ttyS2 before ttyS10), with `configured` first when it is not among them (a converter not
// plugged in now, a COM name, a path), so the list never changes the setting.
QStringList PortChoices(const QStringList &systemPorts, const QString &configured);
// PortChoices of the ports QSerialPortInfo finds now.
QStringList SerialPortNames(const QString &configured);

// The device a port name opens: "COMn" is /dev/ttyS(n-1), a text with a "/" is a path,
// any other name is looked up under /dev/.
QString SerialDevicePath(const QString &portName);

// Baud rate for a speed text: the five list speeds map to themselves, any other whole
// number to 2400. `ok` is false for a text that is no whole number.
qint32 SerialSpeed(const QString &speedText, bool *ok);
// Parity for a parity text; any text that is not one of the five names gives even parity.
QSerialPort::Parity SerialParity(const QString &parityText);

// What a failed open of the port found out, for its log line.
struct SerialOpenFailure {
    QString portName;                   // as the settings name it ("COM1", "ttyUSB0")
    QString device;                     // the device it opens ("/dev/ttyS0")
    QSerialPort::SerialPortError error = QSerialPort::NoError; // what the port reported
    QString reason;                     // the system's reason, as the port words it
    bool deviceExists = true;
    bool deviceAccessible = true; // the user may read and write the device
    QString deviceGroup;          // the group that may ("dialout"), empty when unknown

    // The facts about `device` after `port` failed to open it.
    static SerialOpenFailure Of(const QString &portName, const QString &device, const QSerialPort &port);
    // One log line saying what really failed: no such device, no right to it (and how to get
    // it), in use by another program, or the port's own reason.
    QString text() const;
    // The same as the link's typed error, `text()` its log line.
    LinkError linkError() const;
};

// The serial channel: 8 data bits, 1 stop bit, no flow control, opened only for a run.
// Received bytes wait in the port's queue until polled; `arrived` says that some came, for
// a request that moves on as soon as its answer is complete.
class SerialPort : public Transport {
    Q_OBJECT
public:
    SerialPort(ActivityLog &log, LiveSettings &settings, QObject *parent = nullptr);

    bool PortOpen() const { return m_open; }
    // Opens the port if it is closed, closes it if it is open.
    void ToggleSerialPort();
    // Discards everything not yet sent or read (nothing when closed).
    void purge() override;

    // Opens the port if it is closed, then purges it; false when it stays closed.
    bool open() override;
    // Writes every byte and waits until they have gone to the port.
    bool write(const QByteArray &bytes, QString *error) override;
    // Every byte now waiting, taken out of the queue, at most MaxAnswerBytes; never waits.
    QByteArray takeArrived() override;
    // The bytes waiting now, left in the queue.
    QByteArray peekArrived();
    // Purges the port and closes it.
    void close() override;
    bool isOpen() const override { return m_open; }
    // The port's name as the settings give it.
    QString place() const override;
    QString description() const override;
    LinkTraits traits() const override { return {.polled = true, .lineSpeedFromSettings = true}; }

    QString statusText() const { return m_statusText; }
    // Line settings of the port as last opened.
    qint32 baudRate() const { return m_port.baudRate(); }
    QSerialPort::Parity parity() const { return m_port.parity(); }

Q_SIGNALS:
    void statusChanged(const QString &text); // status bar panel 0

private:
    void openPort();
    void closePort(bool settle);
    void showClosed();
    void setStatus(const QString &text);
    void onError(QSerialPort::SerialPortError error);

    LiveSettings &m_settings;
    QSerialPort m_port;
    QString m_portName; // the name the port was opened with
    QString m_statusText;
    bool m_open = false;
};

} // namespace ravset
