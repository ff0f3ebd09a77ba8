#include "engine/link/SerialPort.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>
#include <algorithm>
#include <QTimer>

#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"

namespace ravset {

namespace {
// Time the port is given to settle after closing before it may open again.
constexpr int CloseSettleMs = 40;
// How long a write may take before it counts as failed.
constexpr int WriteTimeoutMs = 2000;
// Reads of a full buffer a poll spends on dropping an answer's excess (256 x 4 KiB).
constexpr int MaxDrainRounds = 256;
} // namespace

QStringList PortChoices(const QStringList &systemPorts, const QString &configured)
{
    QStringList names = systemPorts;
    names.removeDuplicates();
    names.removeAll(QString());
    // By the name without its number, then by the number: ttyS2 before ttyS10.
    const auto key = [](const QString &name) {
        qsizetype digits = name.size();
        while (digits > 0 && name.at(digits - 1).isDigit())
            --digits;
        return std::pair(name.left(digits), name.mid(digits).toULongLong());
    };
    std::stable_sort(names.begin(), names.end(), [&](const QString &a, const QString &b) { return key(a) < key(b); });
    if (!configured.isEmpty() && !names.contains(configured))
        names.prepend(configured);
    return names;
}

QStringList SerialPortNames(const QString &configured)
{
    QStringList system;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        system << info.portName();
    return PortChoices(system, configured);
}

QString SerialDevicePath(const QString &portName)
{
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comName.match(portName);
    if (match.hasMatch())
        return QStringLiteral("/dev/ttyS%1").arg(match.captured(1).toInt() - 1);
    if (portName.contains(QLatin1Char('/')))
        return portName;
    return QStringLiteral("/dev/") + portName;
}

qint32 SerialSpeed(const QString &speedText, bool *ok)
{
    const int speed = speedText.trimmed().toInt(ok);
    if (!*ok)
        return 0;
    switch (speed) {
    case 300: case 2400: case 4800: case 9600: case 19200:
        return speed;
    default:
        return 2400;
    }
}

QSerialPort::Parity SerialParity(const QString &parityText)
{
    if (parityText == QLatin1String("None"))
        return QSerialPort::NoParity;
    if (parityText == QLatin1String("Odd"))
        return QSerialPort::OddParity;
    if (parityText == QLatin1String("Mark"))
        return QSerialPort::MarkParity;
    if (parityText == QLatin1String("Space"))
        return QSerialPort::SpaceParity;
    return QSerialPort::EvenParity;
}

SerialOpenFailure SerialOpenFailure::Of(const QString &portName, const QString &device, const QSerialPort &port)
{
    SerialOpenFailure failure;
    failure.portName = portName;
    failure.device = device;
    failure.error = port.error();
    failure.reason = port.errorString();
    const QFileInfo file(device);
    failure.deviceExists = file.exists();
    failure.deviceAccessible = file.isReadable() && file.isWritable();
    failure.deviceGroup = file.group();
    return failure;
}

QString SerialOpenFailure::text() const
{
    if (!deviceExists || error == QSerialPort::DeviceNotFoundError)
        return SerialPort::tr("The selected serial port (%1) does not exist: there is no device %2")
            .arg(portName, device);
    if (error == QSerialPort::PermissionError && !deviceAccessible) {
        // The serial devices belong to a group ("dialout" on Debian) whose members may use them;
        // "root" is nobody's advice.
        const QString group = deviceGroup.isEmpty() || deviceGroup == QLatin1String("root") ? QStringLiteral("dialout")
                                                                                            : deviceGroup;
        return SerialPort::tr("The selected serial port (%1) cannot be opened: %2: Permission denied: add your user "
                              "to the %3 group, then log in again")
            .arg(portName, device, group);
    }
    // The port is there and ours to use, so a refusal means another program holds it (its
    // lock file, or the device opened exclusively).
    if (error == QSerialPort::PermissionError)
        return SerialPort::tr("The selected serial port (%1) is in use by another program!").arg(portName);
    return QStringLiteral("Unknown Exception on opening serial port... %1: %2").arg(device, reason);
}

LinkError SerialOpenFailure::linkError() const
{
    LinkErrorKind kind = SerialErrorKind(error);
    if (!deviceExists || error == QSerialPort::DeviceNotFoundError)
        kind = LinkErrorKind::NotFound;
    else if (error == QSerialPort::PermissionError)
        kind = LinkErrorKind::Denied;
    return {kind, portName, reason, text()};
}

SerialPort::SerialPort(ActivityLog &log, LiveSettings &settings, QObject *parent)
    : Transport(log, parent), m_settings(settings)
{
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialPort::onError);
    connect(&m_port, &QSerialPort::readyRead, this, &Transport::arrived);
    // The port holds no more than one answer may be; the rest waits in the system's queue.
    m_port.setReadBufferSize(MaxAnswerBytes);
}

void SerialPort::ToggleSerialPort()
{
    if (m_open)
        closePort(true);
    else
        openPort();
}

QString SerialPort::place() const
{
    return m_open ? m_portName : m_settings.values.comName;
}

QString SerialPort::description() const
{
    return QStringLiteral("the serial port ") + m_settings.values.comName;
}

bool SerialPort::open()
{
    if (!m_open)
        openPort();
    if (!m_open)
        return false;
    purge();
    return true;
}

void SerialPort::close()
{
    purge();
    if (m_open)
        closePort(true);
}

void SerialPort::openPort()
{
    clearError();
    const DialogSettings &values = m_settings.values;
    m_portName = values.comName;
    const QString device = SerialDevicePath(m_portName);

    // Probe: is the port there and free? Qt's open is exclusive (lock file and TIOCEXCL).
    {
        QSerialPort probe;
        probe.setPortName(device);
        if (!probe.open(QIODevice::ReadWrite)) {
            showClosed();
            // The in-use line is one of the few log lines with an Italian form; the others
            // that say what failed have one too.
            report(SerialOpenFailure::Of(m_portName, device, probe).linkError());
            return;
        }
        probe.close();
    }

    bool speedOk = false;
    const qint32 speed = SerialSpeed(values.comSpeed, &speedOk);
    if (!speedOk) {
        // A speed that is no number stops the opening: the port stays closed.
        report({LinkErrorKind::Settings, m_portName, QStringLiteral("the speed \"%1\" is no number").arg(values.comSpeed),
                QStringLiteral("Unknown Exception on opening serial port... the speed \"%1\" is no number")
                    .arg(values.comSpeed)});
        showClosed();
        return;
    }
    // Line settings go in before opening: a pseudo-terminal refuses parity changes later.
    m_port.setPortName(device);
    m_port.setBaudRate(speed);
    m_port.setParity(SerialParity(values.comParity));
    m_port.setDataBits(QSerialPort::Data8);
    m_port.setStopBits(QSerialPort::OneStop);
    m_port.setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port.open(QIODevice::ReadWrite)) {
        report(SerialOpenFailure::Of(m_portName, device, m_port).linkError());
        showClosed();
        return;
    }
    m_port.setDataTerminalReady(false);
    m_port.setRequestToSend(false);

    const QString state = m_portName + QStringLiteral(" - ") + values.comSpeed + QStringLiteral(",8,")
                          + values.comParity;
    setStatus(state);
    m_log.LogAdd(state);
    m_open = true;
    m_settings.setPortControlsEnabled(false);
}

void SerialPort::closePort(bool settle)
{
    m_port.clearError();
    m_port.close();
    const QSerialPort::SerialPortError failure = m_port.error();
    if (failure != QSerialPort::NoError && failure != QSerialPort::TimeoutError)
        report({LinkErrorKind::CloseFailed, m_portName, m_port.errorString(),
                QStringLiteral("Unknown Exception closing serial port, please restart...")});
    showClosed();
    m_open = false;
    if (settle) {
        // Give the device time to settle so that a quick reopen succeeds; events keep running.
        QEventLoop loop;
        QTimer::singleShot(CloseSettleMs, Qt::PreciseTimer, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    m_port.clearError();
    m_settings.setPortControlsEnabled(true);
}

void SerialPort::showClosed()
{
    setStatus(m_portName + QStringLiteral(" is closed"));
}

void SerialPort::setStatus(const QString &text)
{
    m_statusText = text;
    Q_EMIT statusChanged(text);
}

void SerialPort::onError(QSerialPort::SerialPortError error)
{
    // When the far end vanishes the port would report the error over and over: close it once.
    if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) && m_open)
        QMetaObject::invokeMethod(this, [this, reason = m_port.errorString()] {
            if (!m_open)
                return;
            closePort(false);
            report({LinkErrorKind::Lost, m_portName, reason, QString()});
            Q_EMIT linkLost();
        }, Qt::QueuedConnection);
}

void SerialPort::purge()
{
    if (m_open)
        m_port.clear(QSerialPort::AllDirections);
}

bool SerialPort::write(const QByteArray &bytes, QString *error)
{
    if (!m_open) {
        if (error)
            *error = QStringLiteral("port not open");
        return false;
    }
    qint64 written = m_port.write(bytes);
    bool ok = written == bytes.size();
    while (ok && m_port.bytesToWrite() > 0)
        ok = m_port.waitForBytesWritten(WriteTimeoutMs);
    if (!ok && error)
        *error = m_port.errorString();
    return ok;
}

QByteArray SerialPort::peekArrived()
{
    if (!m_open)
        return {};
    return m_port.peek(m_port.bytesAvailable());
}

QByteArray SerialPort::takeArrived()
{
    if (!m_open)
        return {};
    // Pull what the system holds into the port's buffer without waiting.
    m_port.waitForReadyRead(0);
    QByteArray answer = m_port.readAll();
    if (answer.size() < MaxAnswerBytes)
        return answer;
    // A full buffer: whatever still waits belongs to this answer and is dropped, within
    // reason so that an endless stream cannot hold the poll.
    qsizetype dropped = 0;
    for (int round = 0; round < MaxDrainRounds && m_port.waitForReadyRead(0); ++round)
        dropped += m_port.readAll().size();
    if (dropped > 0)
        m_log.LogAdd(AnswerCutText(m_portName));
    return answer;
}

} // namespace ravset
