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

// The serial channel: 8 data bits, 1 stop bit, no flow control, opened only for a run.
// It has no arrival event: received bytes wait in the system's queue until polled.
class SerialPort : public Transport {
    Q_OBJECT
public:
    SerialPort(ActivityLog &log, LiveSettings &settings, QObject *parent = nullptr);

    bool PortOpen() const { return m_open; }
    // Opens the port if it is closed, closes it if it is open.
    void ToggleSerialPort();
    // Discards everything not yet sent or read (nothing when closed).
    void purge();

    // Opens the port if it is closed, then purges it; false when it stays closed.
    bool open() override;
    // Writes every byte and waits until they have gone to the port.
    bool write(const QByteArray &bytes, QString *error) override;
    // Every byte now waiting, taken out of the queue, at most MaxAnswerBytes; never waits.
    QByteArray takeArrived() override;
    // Purges the port and closes it.
    void close() override;
    bool isOpen() const override { return m_open; }

    QString statusText() const { return m_statusText; }
    // Line settings of the port as last opened.
    qint32 baudRate() const { return m_port.baudRate(); }
    QSerialPort::Parity parity() const { return m_port.parity(); }
    // How long a write may take before it counts as failed.
    void setWriteTimeout(int ms) { m_writeTimeoutMs = ms; }

Q_SIGNALS:
    void statusChanged(const QString &text); // status bar panel 0

private:
    void openPort();
    void closePort(bool settle);
    void showClosed();
    void setStatus(const QString &text);
    void onError(QSerialPort::SerialPortError error);

    ActivityLog &m_log;
    LiveSettings &m_settings;
    QSerialPort m_port;
    QString m_portName; // the name the port was opened with
    QString m_statusText;
    bool m_open = false;
    int m_writeTimeoutMs = 2000;
};

} // namespace ravset
