// The serial channel and the custom command over a real pseudo-terminal pair: the channel
// opens the slave side, the test plays the bus on the master side.
#include <QFileInfo>
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "engine/link/Channel.h"
#include "engine/bus/BusArbiter.h"
#include "engine/bus/CustomCommand.h"
#include "engine/link/SerialPort.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/shell/Translation.h"
#include "protocol/link/Frames.h"

using namespace ravset;

class TstSerial : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void devicePath_data();
    void devicePath();
    void portList_data();
    void portList();
    void openShowsLineSettings_data();
    void openShowsLineSettings();
    void speedThatIsNoNumber();
    void bytesBothWays();
    void portInUse_data();
    void portInUse();
    void missingDevice_data();
    void missingDevice();
    void failureTexts_data();
    void failureTexts();
    void noRightsSaysWhichGroup();
    void quickReopen();
    void sendWithPortClosed();
    void farEndVanishes();
    void floodIsCut();
    void customHex_data();
    void customHex();
    void customText();

private:
    // Everything the far end has received so far.
    QByteArray farEnd();
    void answer(const QByteArray &bytes) { QCOMPARE(::write(m_master, bytes.data(), bytes.size()), bytes.size()); }
    QStringList logSince(int line) const { return m_log->lines().mid(line); }

    int m_master = -1;
    QString m_slave;
    QByteArray m_received;
    ActivityLog *m_log = nullptr;
    LiveSettings *m_settings = nullptr;
    Channel *m_channel = nullptr;
};

void TstSerial::init()
{
    int slave = -1;
    char name[128] = {};
    QVERIFY(::openpty(&m_master, &slave, name, nullptr, nullptr) == 0);
    ::close(slave); // the channel opens it by name
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slave = QString::fromLatin1(name);
    m_received.clear();
    m_log = new ActivityLog;
    m_settings = new LiveSettings;
    m_settings->values.comName = m_slave;
    m_settings->values.comSpeed = QStringLiteral("2400");
    m_settings->values.comParity = QStringLiteral("None");
    m_channel = new Channel(*m_log, *m_settings);
}

void TstSerial::cleanup()
{
    delete m_channel;
    delete m_settings;
    delete m_log;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

QByteArray TstSerial::farEnd()
{
    char buffer[512];
    for (;;) {
        const auto n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        m_received.append(buffer, n);
    }
    return m_received;
}

void TstSerial::devicePath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("device");
    QTest::newRow("COM1") << "COM1" << "/dev/ttyS0";
    QTest::newRow("COM12 above 9") << "COM12" << "/dev/ttyS11";
    QTest::newRow("path") << "/dev/pts/7" << "/dev/pts/7";
    QTest::newRow("bare name") << "ttyUSB0" << "/dev/ttyUSB0";
    QTest::newRow("COM0 is a name") << "COM0" << "/dev/COM0";
}

void TstSerial::devicePath()
{
    QFETCH(QString, name);
    QFETCH(QString, device);
    QCOMPARE(SerialDevicePath(name), device);
}

void TstSerial::portList_data()
{
    QTest::addColumn<QStringList>("system");
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QStringList>("choices");
    QTest::newRow("the system's ports, natural order")
        << QStringList{"ttyUSB1", "ttyS10", "ttyACM0", "ttyS2", "ttyUSB0"} << "ttyUSB0"
        << QStringList{"ttyACM0", "ttyS2", "ttyS10", "ttyUSB0", "ttyUSB1"};
    QTest::newRow("a configured port not plugged in is kept first")
        << QStringList{"ttyS0", "ttyUSB0"} << "ttyUSB3" << QStringList{"ttyUSB3", "ttyS0", "ttyUSB0"};
    QTest::newRow("COM names of Windows") << QStringList{"COM10", "COM3", "COM1"} << "COM3"
                                          << QStringList{"COM1", "COM3", "COM10"};
    QTest::newRow("the default COM1 where the system has none") << QStringList{} << "COM1" << QStringList{"COM1"};
    QTest::newRow("a path") << QStringList{"ttyS0"} << "/dev/pts/4" << QStringList{"/dev/pts/4", "ttyS0"};
    QTest::newRow("nothing configured") << QStringList{"ttyS0", "ttyS0"} << "" << QStringList{"ttyS0"};
}

void TstSerial::portList()
{
    QFETCH(QStringList, system);
    QFETCH(QString, configured);
    QFETCH(QStringList, choices);
    QCOMPARE(PortChoices(system, configured), choices);
}

void TstSerial::openShowsLineSettings_data()
{
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("parity");
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("lineParity");
    QTest::newRow("9600 none") << "9600" << "None" << 9600 << int(QSerialPort::NoParity);
    QTest::newRow("typed 1200 opens at 2400") << "1200" << "Even" << 2400 << int(QSerialPort::EvenParity);
    QTest::newRow("300 odd") << "300" << "Odd" << 300 << int(QSerialPort::OddParity);
    QTest::newRow("unknown parity is even") << "19200" << "Foo" << 19200 << int(QSerialPort::EvenParity);
}

void TstSerial::openShowsLineSettings()
{
    QFETCH(QString, speed);
    QFETCH(QString, parity);
    QFETCH(int, baud);
    QFETCH(int, lineParity);
    m_settings->values.comSpeed = speed;
    m_settings->values.comParity = parity;
    QSignalSpy status(m_channel, &Channel::serialStatusChanged);
    QSignalSpy controls(m_settings, &LiveSettings::portControlsEnabledChanged);

    m_channel->ToggleSerialPort();
    QVERIFY(m_channel->PortOpen());
    const QString shown = m_slave + " - " + speed + ",8," + parity;
    QCOMPARE(status.last().at(0).toString(), shown);
    QCOMPARE(m_log->lastLine(), shown);
    QCOMPARE(m_channel->serial().baudRate(), baud);
    QCOMPARE(int(m_channel->serial().parity()), lineParity);
    QVERIFY(!m_settings->portControlsEnabled);

    m_channel->ToggleSerialPort();
    QVERIFY(!m_channel->PortOpen());
    QCOMPARE(status.last().at(0).toString(), m_slave + " is closed");
    QVERIFY(m_settings->portControlsEnabled);
    QCOMPARE(controls.size(), 2);
}

void TstSerial::speedThatIsNoNumber()
{
    m_settings->values.comSpeed = QStringLiteral("fast");
    m_channel->ToggleSerialPort();
    QVERIFY(!m_channel->PortOpen());
    QCOMPARE(m_log->lines(), QStringList{"Unknown Exception on opening serial port... the speed \"fast\" is no number"});
    QCOMPARE(m_channel->lastError().kind, LinkErrorKind::Settings);
    QCOMPARE(m_channel->lastError().reason, QStringLiteral("the speed \"fast\" is no number"));
    QCOMPARE(m_channel->serialStatusText(), m_slave + " is closed");
    QVERIFY(m_settings->portControlsEnabled);
}

void TstSerial::bytesBothWays()
{
    QVERIFY(m_channel->OpenChannel());
    const QByteArray request = BuildShortFrame(mbus::REQ_UD2, 1);
    m_channel->SendTelegram(request);
    QTRY_COMPARE(farEnd(), request);
    QCOMPARE(m_log->lastLine(), QStringLiteral("Sent: 10 7B 01 7C 16 "));

    answer(QByteArray(1, char(mbus::Ack)));
    QByteArray got;
    QTRY_COMPARE((got += m_channel->PollResponse().answer), QByteArray(1, char(mbus::Ack)));
    QVERIFY(m_channel->PollResponse().answer.isEmpty()); // taken out of the queue

    QSignalSpy released(m_channel, &Channel::released);
    m_channel->ReleaseChannel();
    QCOMPARE(released.size(), 1);
    QVERIFY(!m_channel->PortOpen());
}

void TstSerial::portInUse_data()
{
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message");
    QTest::newRow("english") << true << "The selected serial port (%1) is in use by another program!";
    QTest::newRow("italian") << false << "La porta selezionata (%1) e utilizzata da un\"altra applicazione!";
}

void TstSerial::portInUse()
{
    QFETCH(bool, english);
    QFETCH(QString, message);
    QSerialPort other(m_slave);
    QVERIFY(other.open(QIODevice::ReadWrite));
    m_settings->english = english;
    Translation italian; // what choosing Italian in the main window installs
    QVERIFY(italian.setItalian(!english));

    QSignalSpy errors(m_channel, &Channel::errorOccurred);
    QVERIFY(!m_channel->OpenChannel());
    QCOMPARE(m_log->lines(), QStringList{message.arg(m_slave)});
    // The same failure as data: the device and the system's reason, signalled once.
    QCOMPARE(errors.size(), 1);
    QCOMPARE(m_channel->lastError().kind, LinkErrorKind::Denied);
    QCOMPARE(m_channel->lastError().place, m_slave);
    QVERIFY(!m_channel->lastError().reason.isEmpty());
    QCOMPARE(m_channel->lastError().logLine, message.arg(m_slave));
    QCOMPARE(m_channel->serialStatusText(), m_slave + " is closed");
    QVERIFY(m_settings->portControlsEnabled);
    QVERIFY(farEnd().isEmpty());
}

// A device that is not there is said to be missing, by the port's name and its device,
// never "in use".
void TstSerial::missingDevice_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("english");
    QTest::addColumn<QString>("message");
    const QString english = QStringLiteral("The selected serial port (%1) does not exist: there is no device %2");
    QTest::newRow("bare name") << "ttyUSB97" << true << english;
    QTest::newRow("a path") << "/dev/ravset-no-such-port" << true << english;
    QTest::newRow("COM name") << "COM98" << true << english;
    QTest::newRow("italian") << "ttyUSB97" << false << "La porta selezionata (%1) non esiste: nessun dispositivo %2";
}

void TstSerial::missingDevice()
{
    QFETCH(QString, name);
    QFETCH(bool, english);
    QFETCH(QString, message);
    const QString device = SerialDevicePath(name);
    QVERIFY2(!QFileInfo::exists(device), qPrintable(device));
    m_settings->values.comName = name;
    m_settings->english = english;
    Translation italian;
    QVERIFY(italian.setItalian(!english));

    QVERIFY(!m_channel->OpenChannel());
    QCOMPARE(m_log->lines(), QStringList{message.arg(name, device)});
    QCOMPARE(m_channel->lastError().kind, LinkErrorKind::NotFound);
    QCOMPARE(m_channel->serialStatusText(), name + " is closed");
    QVERIFY(m_settings->portControlsEnabled);
}

// What each failure of an open says, from the facts a failed open gathers.
void TstSerial::failureTexts_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("accessible");
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("text");
    const int notFound = QSerialPort::DeviceNotFoundError;
    const int permission = QSerialPort::PermissionError;
    const QString denied = QStringLiteral("The selected serial port (ttyUSB0) cannot be opened: /dev/ttyUSB0: Permission "
                                          "denied: add your user to the %1 group, then log in again");
    QTest::newRow("no device") << notFound << false << false << "" << "The selected serial port (ttyUSB0) does not exist: there is no device /dev/ttyUSB0";
    QTest::newRow("vanished during the open") << permission << false << false << "" << "The selected serial port (ttyUSB0) does not exist: there is no device /dev/ttyUSB0";
    QTest::newRow("no rights, dialout") << permission << true << false << "dialout" << denied.arg("dialout");
    QTest::newRow("no rights, the device's own group") << permission << true << false << "uucp" << denied.arg("uucp");
    QTest::newRow("no rights, root's device") << permission << true << false << "root" << denied.arg("dialout");
    QTest::newRow("no rights, group unknown") << permission << true << false << "" << denied.arg("dialout");
    QTest::newRow("ours but refused: in use") << permission << true << true << "dialout" << "The selected serial port (ttyUSB0) is in use by another program!";
    QTest::newRow("anything else: the system's reason") << int(QSerialPort::OpenError) << true << true << "dialout"
        << "Unknown Exception on opening serial port... /dev/ttyUSB0: Input/output error";
}

void TstSerial::failureTexts()
{
    QFETCH(int, error);
    QFETCH(bool, exists);
    QFETCH(bool, accessible);
    QFETCH(QString, group);
    QFETCH(QString, text);
    m_settings->english = true;
    SerialOpenFailure failure;
    failure.portName = QStringLiteral("ttyUSB0");
    failure.device = QStringLiteral("/dev/ttyUSB0");
    failure.error = QSerialPort::SerialPortError(error);
    failure.reason = QStringLiteral("Input/output error");
    failure.deviceExists = exists;
    failure.deviceAccessible = accessible;
    failure.deviceGroup = group;
    QCOMPARE(failure.text(), text);
}

// A user without the right to the device is told so and how to get it: ravset-cli, run as
// a user who may not open the pseudo-terminal (nobody, when the test runs as root; else the
// device's mode taken away), names the device's group.
void TstSerial::noRightsSaysWhichGroup()
{
    const QString cli = qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-cli");
    QVERIFY2(QFileInfo(cli).isExecutable(), qPrintable(cli));
    // -v: the log lines too, so the port's own line shows whatever words the tool puts around it.
    QStringList command{cli, QStringLiteral("-v"), QStringLiteral("--serial"), m_slave, QStringLiteral("--retries"), QStringLiteral("0"),
                        QStringLiteral("scan"), QStringLiteral("1"), QStringLiteral("1")};
    const bool root = QFileInfo(QStringLiteral("/proc/self")).ownerId() == 0;
    if (root)
        command = QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                              QStringLiteral("--clear-groups"), QStringLiteral("--")} + command;
    else
        QVERIFY(QFile::setPermissions(m_slave, QFileDevice::Permissions()));
    QVERIFY2(!QFileInfo(m_slave).group().isEmpty(), qPrintable(m_slave));

    QProcess process;
    process.start(command.takeFirst(), command);
    QVERIFY(process.waitForFinished(30000));
    const QString error = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 3);
    const QString group = QFileInfo(m_slave).group() == u"root" ? QStringLiteral("dialout") : QFileInfo(m_slave).group();
    // The tool puts its own words around the channel's line; the line is the port's.
    const QString line = QStringLiteral("The selected serial port (%1) cannot be opened: %1: Permission denied: add "
                                        "your user to the %2 group, then log in again")
                             .arg(m_slave, group);
    QVERIFY2(error.contains(line), qPrintable(error));
    QVERIFY(!error.contains(QStringLiteral("in use")));
    if (!root)
        QFile::setPermissions(m_slave, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TstSerial::quickReopen()
{
    for (int i = 0; i < 4; ++i) {
        m_channel->ToggleSerialPort();
        QVERIFY2(m_channel->PortOpen(), qPrintable(m_log->lastLine()));
        m_channel->ToggleSerialPort();
        QVERIFY(!m_channel->PortOpen());
    }
    QVERIFY(!m_log->lines().join('\n').contains("Exception"));
}

void TstSerial::sendWithPortClosed()
{
    m_channel->SendTelegram(BuildShortFrame(mbus::SND_NKE, 1));
    QCOMPARE(m_log->lines(), QStringList{"Sent: 10 40 01 41 16 "});
    QVERIFY(m_channel->PollResponse().answer.isEmpty());
    QCOMPARE(m_log->lastLine(), QStringLiteral("No valid physical connection... "));
    QCOMPARE(m_channel->PollResponse(PollTexts::freeCommand()).answer, QByteArray());
    QCOMPARE(m_log->lastLine(), QStringLiteral("No valid physical connection :) "));
    QVERIFY(farEnd().isEmpty());
}

void TstSerial::farEndVanishes()
{
    QSignalSpy lost(m_channel, &Channel::linkLost);
    QVERIFY(m_channel->OpenChannel());
    m_channel->ReleaseChannel(); // the channel's own close is no lost link
    QCOMPARE(lost.size(), 0);
    QVERIFY(m_channel->OpenChannel());
    ::close(m_master);
    m_master = -1;
    m_channel->PollResponse();
    QTRY_VERIFY(!m_channel->PortOpen());
    QCOMPARE(m_channel->serialStatusText(), m_slave + " is closed");
    QVERIFY(m_settings->portControlsEnabled);
    QCOMPARE(lost.size(), 1);
    QCOMPARE(m_channel->lastError().kind, LinkErrorKind::Lost);
    QCOMPARE(m_channel->lastError().place, m_slave);
}

void TstSerial::floodIsCut()
{
    QVERIFY(m_channel->OpenChannel());
    QByteArray flood(3 * MaxAnswerBytes + 100, '\0');
    for (qsizetype i = 0; i < flood.size(); ++i)
        flood[i] = char(i % 251);
    // The far end writes as fast as the line takes it; the channel polls meanwhile.
    qsizetype written = 0;
    QByteArray got;
    bool tooLong = false;
    const QString cut = QStringLiteral("Answer from ") + m_slave + QStringLiteral(" longer than 4096 bytes, the rest dropped");
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
        if (written < flood.size()) {
            const auto n = ::write(m_master, flood.constData() + written, size_t(flood.size() - written));
            written += n > 0 ? n : 0;
        }
        const QByteArray answer = m_channel->PollResponse().answer;
        tooLong = tooLong || answer.size() > MaxAnswerBytes;
        got += answer;
        return written == flood.size() && m_log->lines().contains(cut);
    }()), 10000);
    QVERIFY(!tooLong);
    QVERIFY(got.size() < flood.size()); // the excess is gone, not handed on
    QCOMPARE(got.left(MaxAnswerBytes), flood.left(MaxAnswerBytes));
    QVERIFY(m_log->lineCount() < 8);
}

void TstSerial::customHex_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("error");
    QTest::newRow("REQ_UD2 to broadcast") << "10 5B FE 59 16" << QByteArray::fromHex("105BFE5916") << QString();
    QTest::newRow("short and long tokens, space runs") << "5   ABC" << QByteArray::fromHex("05AB") << QString();
    QTest::newRow("leading and trailing spaces") << " 00 FF " << QByteArray::fromHex("00FF") << QString();
    QTest::newRow("one character") << "1" << QByteArray() << "Wrong custom hex command, 2 symbols at least...";
    QTest::newRow("lower case") << "10 5b" << QByteArray() << "Wrong custom hex command, 0..F uppercase allowed";
    QTest::newRow("colon to at sign") << "10 :@" << QByteArray() << "Wrong custom hex command, 0..F uppercase allowed";
    QTest::newRow("beyond F") << "1G" << QByteArray() << "Wrong custom hex command, 0..F uppercase allowed";
}

void TstSerial::customHex()
{
    QFETCH(QString, command);
    QFETCH(QByteArray, wire);
    QFETCH(QString, error);
    BusArbiter arbiter;
    CustomCommand custom(arbiter, *m_channel);
    custom.setResponseTimeout(400);
    const int before = m_log->lineCount();

    custom.Send(command);
    if (!error.isEmpty()) {
        QCOMPARE(m_log->lastLine(), error);
        QVERIFY(!custom.answerPending());
        QVERIFY(!m_channel->PortOpen()); // the port opened for it is given back
        QVERIFY(farEnd().isEmpty());
        return;
    }
    QTRY_COMPARE(farEnd(), wire);
    answer(QByteArray::fromHex("E5"));
    QTRY_VERIFY(!custom.answerPending());
    QVERIFY(!m_channel->PortOpen());
    const QStringList lines = logSince(before);
    QCOMPARE(lines.last(), QStringLiteral("E5 "));
    QVERIFY(!lines.join('\n').contains("Sent: "));
}

void TstSerial::customText()
{
    BusArbiter arbiter;
    CustomCommand custom(arbiter, *m_channel);
    custom.setResponseTimeout(400);
    custom.setHexMode(false);
    custom.Send(QStringLiteral("AT+MODE?\r"));
    QTRY_COMPARE(farEnd(), QByteArray("AT+MODE?\r"));
    answer("MODE=T1");
    QTRY_VERIFY(!custom.answerPending());
    QCOMPARE(m_log->lastLine(), QStringLiteral("MODE=T1"));
}

QTEST_GUILESS_MAIN(TstSerial)
#include "tst_serial.moc"
