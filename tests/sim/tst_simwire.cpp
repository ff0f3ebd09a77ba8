// The simulator's transports over real sockets and a real pseudo-terminal, in-process,
// plus the ravset-sim program itself on the command line.
#include <QProcess>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <numeric>

#include "lib/Bus.h"
#include "lib/GatewayPackets.h"
#include "lib/SimLog.h"
#include "lib/Transports.h"
#include "protocol/link/Frames.h"
#include "protocol/link/GatewayPacket.h"

using namespace ravset;
using namespace ravset::sim;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

const char *OneMeter = R"({"meters": [
  {"address": 1, "id": "12345678", "manufacturer": "WTR", "medium": "07", "fcbRepeats": false,
   "records": [{"dif": "0C", "vif": "13", "value": 1000}]}]})";

std::unique_ptr<Bus> oneMeterBus()
{
    QString error;
    auto bus = Bus::fromJson(OneMeter, error);
    bus->setFrozen(true);
    return bus;
}

// Reads from `device` until `count` bytes have come or the time is up. The event loop keeps
// running meanwhile, so the simulator in this same thread can answer.
QByteArray readBytes(QIODevice &device, int count, int timeoutMs = 3000)
{
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    while (got.size() < count && timer.elapsed() < timeoutMs) {
        if (device.bytesAvailable() == 0) {
            QSignalSpy spy(&device, &QIODevice::readyRead);
            spy.wait(50);
        }
        got += device.readAll();
    }
    return got;
}

// No byte arrives within `ms`: waits on the device's own signal, never a bare sleep.
bool staysQuiet(QIODevice &device, int ms)
{
    QSignalSpy spy(&device, &QIODevice::readyRead);
    return !spy.wait(ms) && device.bytesAvailable() == 0;
}

struct TcpClient {
    QTcpSocket socket;
    bool connect(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.state() != QAbstractSocket::ConnectedState) {
            QSignalSpy spy(&socket, &QTcpSocket::connected);
            spy.wait(3000);
        }
        return socket.state() == QAbstractSocket::ConnectedState;
    }
};

int answerLength() { return 6 + 3 + 12 + 6; } // RSP_UD of OneMeter: header and one BCD record

} // namespace

class TstSimWire : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSimLogSink([](const QString &) {}); }

    void rawTcpAnswersWholeAndSplitFrames();
    void rawTcpIgnoresBadInput_data();
    void rawTcpIgnoresBadInput();
    void rawTcpSurvivesVanishingClients();
    void wireTimingSlowsAnswers();

    void requestPacketAsLaidOut_data();
    void requestPacketAsLaidOut();
    void gatewayNumbers_data();
    void gatewayNumbers();
    void tolvarGreetsAndCarriesTelegrams();
    void tolvarReassemblesPieces();
    void tolvarReportsBadPackets_data();
    void tolvarReportsBadPackets();
    void tolvarDropsHalfPackets();
    void tolvarSurvivesWrongSizePackets_data();
    void tolvarSurvivesWrongSizePackets();
    void tolvarReportsSilence();
    void gatewayClientGreetsAndReconnects();

    void ptyServesSerialPort();
    void lineSpeedDecidesWhoHears();
    void programPrintsPortAndDumpsBus();
};

void TstSimWire::rawTcpAnswersWholeAndSplitFrames()
{
    auto bus = oneMeterBus();
    RawTcpServer server(*bus, LineTiming{});
    QVERIFY(server.listen(0));
    TcpClient client;
    QVERIFY(client.connect(server.port()));
    client.socket.write(BuildShortFrame(mbus::SND_NKE, 1));
    QCOMPARE(readBytes(client.socket, 1), hex("E5"));
    client.socket.write(hex("107B"));
    client.socket.flush();
    QVERIFY(staysQuiet(client.socket, 100));
    client.socket.write(hex("017C16"));
    const QByteArray answer = readBytes(client.socket, answerLength());
    QVERIFY2(CheckLongFrame(answer).valid, qPrintable(answer.toHex()));
    QCOMPARE(answer.mid(7, 4), hex("78563412"));
}

void TstSimWire::rawTcpIgnoresBadInput_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("expected"); // bytes of answer: 0 none, 1 E5h
    QTest::newRow("garbage") << hex("00FF1234AA55") << 0;
    QTest::newRow("broken short sum") << hex("1040014216") << 0;
    QTest::newRow("broken long sum") << hex("68060668730151017A054616") << 0;
    QTest::newRow("garbage then frame") << hex("0000AB1040014116") << 1;
    QTest::newRow("truncated then frame") << hex("680B0B6853FD521040014116") << 1;
    QTest::newRow("truncated inside truncated") << hex("680B0B68 6803036853 1040014116") << 1;
    QTest::newRow("other address") << hex("1040024216") << 0;
}

void TstSimWire::rawTcpIgnoresBadInput()
{
    QFETCH(QByteArray, input);
    QFETCH(int, expected);
    auto bus = oneMeterBus();
    LineTiming timing;
    timing.idleMs = 50;
    RawTcpServer server(*bus, timing);
    QVERIFY(server.listen(0));
    TcpClient client;
    QVERIFY(client.connect(server.port()));
    client.socket.write(input);
    if (expected == 0) {
        QVERIFY(staysQuiet(client.socket, 300));
    } else {
        QCOMPARE(readBytes(client.socket, expected), hex("E5"));
        QVERIFY(staysQuiet(client.socket, 150));
    }
    // Still serving afterwards.
    client.socket.write(BuildShortFrame(mbus::SND_NKE, 1));
    QCOMPARE(readBytes(client.socket, 1), hex("E5"));
}

void TstSimWire::rawTcpSurvivesVanishingClients()
{
    auto bus = oneMeterBus();
    LineTiming timing;
    timing.replyDelayMs = 100;
    RawTcpServer server(*bus, timing);
    QVERIFY(server.listen(0));
    for (int i = 0; i < 3; ++i) {
        auto *gone = new QTcpSocket;
        gone->connectToHost(QHostAddress::LocalHost, server.port());
        QSignalSpy connected(gone, &QTcpSocket::connected);
        QVERIFY(connected.wait(3000));
        gone->write(i == 0 ? hex("680B0B68") : BuildShortFrame(mbus::REQ_UD2, 1)); // half a frame / a request
        gone->flush();
        gone->abort(); // away before the answer is due
        delete gone;
    }
    TcpClient client;
    QVERIFY(client.connect(server.port()));
    client.socket.write(BuildShortFrame(mbus::REQ_UD2, 1));
    QVERIFY(CheckLongFrame(readBytes(client.socket, answerLength())).valid);
}

void TstSimWire::wireTimingSlowsAnswers()
{
    auto bus = oneMeterBus();
    LineTiming timing;
    timing.wireBaud = 2400;
    RawTcpServer server(*bus, timing);
    QVERIFY(server.listen(0));
    TcpClient client;
    QVERIFY(client.connect(server.port()));
    QElapsedTimer timer;
    timer.start();
    client.socket.write(BuildShortFrame(mbus::REQ_UD2, 1));
    const QByteArray got = readBytes(client.socket, answerLength());
    QVERIFY(CheckLongFrame(got).valid);
    // 27 bytes of 11 bits at 2400 Bd take 123 ms on the wire; the last one cannot come sooner.
    QVERIFY2(timer.elapsed() >= 115, qPrintable(QString::number(timer.elapsed())));
}

namespace {

struct GatewayPeer {
    QTcpSocket socket;
    NetNumber net;
    std::uint32_t counter = 1;
    QStringList log;

    bool connect(quint16 port)
    {
        socket.connectToHost(QHostAddress::LocalHost, port);
        QSignalSpy spy(&socket, &QTcpSocket::connected);
        return spy.wait(3000);
    }
    QByteArray nextPacket(int timeoutMs = 3000) { return readBytes(socket, gateway::PacketSize, timeoutMs); }
    PacketReading read(const QByteArray &packet)
    {
        PacketReading r = ReadPacket(packet, net, counter);
        log += r.log;
        return r;
    }
    void send(const QByteArray &telegram, std::uint8_t kind = gateway::KindTelegram)
    {
        socket.write(WrapPacket(telegram, kind, net, counter));
        ++counter;
    }
};

// The Tolvar-2 server version on the one-meter bus, with a peer connected to it.
struct TolvarLine {
    explicit TolvarLine(const QString &netNumber = QStringLiteral("0.0.0.0"))
        : bus(oneMeterBus()), net(parsedNetNumber(netNumber)), own(parsedGatewayNumber(netNumber)),
          server(*bus, own, LineTiming{})
    {
    }
    bool connect() { return server.listen(0) && peer.connect(server.port()); }
    // Connects and reads the greeting, so that the peer's next packet is an answer.
    bool connectPastGreeting() { return connect() && peer.read(peer.nextPacket()).greeting; }
    // The same number in the program's type and in the simulated gateway's, each parsed by its own side.
    static NetNumber parsedNetNumber(const QString &text)
    {
        NetNumber n;
        if (!ParseNetNumber(text, n))
            qFatal("bad network number in a test: %s", qPrintable(text));
        return n;
    }
    static GatewayNumber parsedGatewayNumber(const QString &text)
    {
        GatewayNumber n;
        if (!ParseGatewayNumber(text, n))
            qFatal("bad network number in a test: %s", qPrintable(text));
        return n;
    }

    std::unique_ptr<Bus> bus;
    NetNumber net;
    GatewayNumber own;
    TolvarServer server;
    GatewayPeer peer;
};

} // namespace

// The simulated gateway reads the request packet by the layout itself: REQ_UD2 to address 1
// from gateway 1.2.3.4 with counter 1, written out byte by byte, sums included.
void TstSimWire::requestPacketAsLaidOut_data()
{
    QTest::addColumn<QString>("own");
    QTest::addColumn<int>("firstFlags");
    QTest::newRow("its own number") << "1.2.3.4" << 0;
    QTest::newRow("another gateway's") << "4.3.2.1" << int(flags::BadNetNumber);
}

void TstSimWire::requestPacketAsLaidOut()
{
    QFETCH(QString, own);
    QFETCH(int, firstFlags);
    QByteArray packet = hex("01 01 02 03 04 00 00 01 00 01 0D 04 A1 07 00 00 10 7B 01 7C 16 25 AA");
    packet += QByteArray(298 - packet.size(), 0);
    packet += char(std::accumulate(packet.begin(), packet.end(), 0, [](int sum, char b) { return sum + quint8(b); }));
    packet += char(0x04);
    GatewayNumber number;
    QVERIFY(ParseGatewayNumber(own, number));
    const GatewayRequest request = ReadRequestPacket(packet, number);
    QCOMPARE(int(request.firstFlags), firstFlags);
    QCOMPARE(int(request.secondFlags), 0);
    QCOMPARE(request.counter, std::uint16_t(1));
    QCOMPARE(request.kind, std::uint8_t(0xA1));
    QCOMPARE(request.content, hex("10 7B 01 7C 16"));
}

void TstSimWire::gatewayNumbers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number"); // empty: refused
    QTest::newRow("plain") << "21.32.43.54" << "21.32.43.54";
    QTest::newRow("leading zeros") << "01.002.3.4" << "1.2.3.4";
    QTest::newRow("three parts") << "1.2.3" << "";
    QTest::newRow("256") << "1.2.3.256" << "";
    QTest::newRow("empty part") << "1..3.4" << "";
    QTest::newRow("sign") << "1.2.3.+4" << "";
}

void TstSimWire::gatewayNumbers()
{
    QFETCH(QString, text);
    QFETCH(QString, number);
    GatewayNumber parsed;
    QCOMPARE(ParseGatewayNumber(text, parsed), !number.isEmpty());
    if (!number.isEmpty())
        QCOMPARE(parsed.text(), number);
}

void TstSimWire::tolvarGreetsAndCarriesTelegrams()
{
    TolvarLine line(QStringLiteral("21.32.43.54"));
    QVERIFY(line.connect());
    GatewayPeer &peer = line.peer;
    PacketReading greeting = peer.read(peer.nextPacket());
    QVERIFY(greeting.passedChecks);
    QVERIFY(greeting.greeting);
    QCOMPARE(greeting.log, QStringList{QStringLiteral("Connected Tolvar Network number: 21.32.43.54")});
    peer.send(BuildShortFrame(mbus::SND_NKE, 1));
    PacketReading ack = peer.read(peer.nextPacket());
    QVERIFY(ack.passedChecks);
    QCOMPARE(ack.payload, hex("E5"));
    QCOMPARE(ack.log, QStringList{QStringLiteral("Done!")});
    peer.send(BuildShortFrame(mbus::REQ_UD2, 1), gateway::KindData);
    const PacketReading data = peer.read(peer.nextPacket());
    QVERIFY(CheckLongFrame(data.payload).valid);
    QCOMPARE(data.payload.mid(7, 4), hex("78563412"));
}

void TstSimWire::tolvarReassemblesPieces()
{
    TolvarLine line;
    QVERIFY(line.connectPastGreeting());
    GatewayPeer &peer = line.peer;
    const NetNumber &own = line.net;
    const QByteArray packet = WrapPacket(BuildShortFrame(mbus::SND_NKE, 1), gateway::KindTelegram, own, 2);
    for (int i = 0; i < 3; ++i) {
        peer.socket.write(packet.mid(i * 100, 100));
        peer.socket.flush();
        if (i < 2)
            QVERIFY(staysQuiet(peer.socket, 60));
    }
    peer.counter = 2;
    QCOMPARE(peer.read(peer.nextPacket()).payload, hex("E5"));
}

void TstSimWire::tolvarReportsBadPackets_data()
{
    QTest::addColumn<int>("offset");   // byte of a good request packet to change
    QTest::addColumn<int>("xorMask");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("header sum") << 10 << 0x01 << QStringList{"Error in header checksum...", "Bad packet, general communication error..."};
    QTest::newRow("packet sum") << 298 << 0x01 << QStringList{"Bad packet, general communication error..."};
    QTest::newRow("section sum") << 21 << 0x01 << QStringList{"Error in telegram checksum...", "Bad packet, general communication error..."};
    QTest::newRow("network number") << 1 << 0x07 << QStringList{"Error in header checksum...", "Bad network number...", "Bad packet, general communication error..."};
    QTest::newRow("stop byte") << 299 << 0x01 << QStringList{"Start/Stop charachter not recognized..."};
    QTest::newRow("kind") << 12 << 0x10 << QStringList{"Unknown telegram...", "Bad packet, general communication error..."};
}

void TstSimWire::tolvarReportsBadPackets()
{
    QFETCH(int, offset);
    QFETCH(int, xorMask);
    QFETCH(QStringList, log);
    TolvarLine line(QStringLiteral("1.2.3.4"));
    QVERIFY(line.connectPastGreeting());
    GatewayPeer &peer = line.peer;
    const NetNumber &own = line.net;
    QByteArray packet = WrapPacket(BuildShortFrame(mbus::SND_NKE, 1), gateway::KindTelegram, own, 2);
    packet[offset] = static_cast<char>(packet.at(offset) ^ xorMask);
    peer.socket.write(packet);
    peer.counter = 2;
    peer.log.clear();
    const PacketReading status = peer.read(peer.nextPacket());
    QVERIFY(status.passedChecks);
    QVERIFY(status.payload.isEmpty());
    QCOMPARE(peer.log, log);
}

void TstSimWire::tolvarDropsHalfPackets()
{
    TolvarLine line;
    QVERIFY(line.connectPastGreeting());
    GatewayPeer &peer = line.peer;
    const NetNumber &own = line.net;
    const QByteArray good = WrapPacket(BuildShortFrame(mbus::SND_NKE, 1), gateway::KindTelegram, own, 2);
    peer.socket.write(good.left(150));              // half a packet, then nothing
    QVERIFY(staysQuiet(peer.socket, 1300));         // dropped after a second, unanswered
    peer.socket.write(hex("FFFF") + good);          // stray bytes before a whole packet
    peer.counter = 2;
    QCOMPARE(peer.read(peer.nextPacket()).payload, hex("E5"));
}

void TstSimWire::tolvarSurvivesWrongSizePackets_data()
{
    QTest::addColumn<int>("sizeChange"); // bytes cut from (< 0) or added to a good request packet
    QTest::addColumn<bool>("answered");
    QTest::newRow("one byte short") << -1 << false;
    QTest::newRow("one byte long") << 1 << true;
    QTest::newRow("a packet of zeros behind") << 300 << true;
}

void TstSimWire::tolvarSurvivesWrongSizePackets()
{
    QFETCH(int, sizeChange);
    QFETCH(bool, answered);
    TolvarLine line;
    QVERIFY(line.connectPastGreeting());
    GatewayPeer &peer = line.peer;
    const QByteArray good = WrapPacket(BuildShortFrame(mbus::SND_NKE, 1), gateway::KindTelegram, line.net, 2);
    peer.socket.write(sizeChange < 0 ? good.left(good.size() + sizeChange) : good + QByteArray(sizeChange, 0));
    peer.counter = 2;
    if (answered)
        QCOMPARE(peer.read(peer.nextPacket()).payload, hex("E5"));
    else
        QVERIFY(staysQuiet(peer.socket, 1300)); // held as half a packet, then dropped
    // The next whole packet is served as usual.
    peer.send(BuildShortFrame(mbus::SND_NKE, 1));
    QCOMPARE(peer.read(peer.nextPacket()).payload, hex("E5"));
    QVERIFY(staysQuiet(peer.socket, 100));
}

void TstSimWire::tolvarReportsSilence()
{
    TolvarLine line;
    QVERIFY(line.connectPastGreeting());
    GatewayPeer &peer = line.peer;
    peer.send(BuildShortFrame(mbus::SND_NKE, mbus::AddrKeepAlive)); // nobody at 249
    peer.log.clear();
    const PacketReading status = peer.read(peer.nextPacket());
    QVERIFY(status.payload.isEmpty());
    QCOMPARE(peer.log, QStringList{QStringLiteral("Timeout expired...")});
}

void TstSimWire::gatewayClientGreetsAndReconnects()
{
    auto bus = oneMeterBus();
    GatewayNumber own;
    QVERIFY(ParseGatewayNumber(QStringLiteral("5.6.7.8"), own));
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
    GatewayClient client(*bus, own, LineTiming{});
    client.start(QStringLiteral("127.0.0.1"), listener.serverPort());
    for (int round = 0; round < 2; ++round) {
        if (!listener.hasPendingConnections()) {
            QSignalSpy spy(&listener, &QTcpServer::newConnection);
            QVERIFY(spy.wait(5000));
        }
        QTcpSocket *socket = listener.nextPendingConnection();
        NetNumber net;
        const QByteArray greeting = readBytes(*socket, gateway::PacketSize);
        const PacketReading g = ReadPacket(greeting, net, 1);
        QVERIFY(g.greeting);
        QCOMPARE(net.text(), QStringLiteral("5.6.7.8"));
        socket->write(WrapPacket(BuildShortFrame(mbus::SND_NKE, 1), gateway::KindTelegram, net, 2));
        QCOMPARE(ReadPacket(readBytes(*socket, gateway::PacketSize), net, 2).payload, hex("E5"));
        socket->close(); // the program drops it: the gateway calls again
        delete socket;
    }
}

void TstSimWire::ptyServesSerialPort()
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyMBUS"));
    auto bus = oneMeterBus();
    PtyTransport pty(*bus, LineTiming{});
    QString error;
    QVERIFY2(pty.open(link, error), qPrintable(error));
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), pty.devicePath());
    QSerialPort port(link);
    port.setBaudRate(2400);
    port.setParity(QSerialPort::EvenParity);
    QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
    port.write(hex("AA55") + BuildShortFrame(mbus::REQ_UD2, 1)); // noise before the request
    const QByteArray answer = readBytes(port, answerLength());
    QVERIFY2(CheckLongFrame(answer).valid, qPrintable(answer.toHex()));
    port.write(hex("107B017D16"));                              // broken sum
    QVERIFY(staysQuiet(port, 200));
    port.close();
    // Open again: the line still works (the simulator keeps its side open).
    QVERIFY(port.open(QIODevice::ReadWrite));
    port.write(BuildShortFrame(mbus::SND_NKE, 1));
    QCOMPARE(readBytes(port, 1), hex("E5"));
}

// A meter moved to 4800 Bd goes silent for a master still at the old speed: on the
// pseudo-terminal the speed is the one the port was opened with, on TCP the configured one.
void TstSimWire::lineSpeedDecidesWhoHears()
{
    const QByteArray to4800 = hex("680303685301BC1016");
    {
        QTemporaryDir dir;
        const QString link = dir.filePath(QStringLiteral("ttyMBUS"));
        auto bus = oneMeterBus();
        PtyTransport pty(*bus, LineTiming{});
        QString error;
        QVERIFY2(pty.open(link, error), qPrintable(error));
        QSerialPort port(link);
        port.setBaudRate(2400);
        QVERIFY2(port.open(QIODevice::ReadWrite), qPrintable(port.errorString()));
        port.write(to4800);
        QCOMPARE(readBytes(port, 1), hex("E5"));
        port.write(BuildShortFrame(mbus::REQ_UD2, 1));
        QVERIFY(staysQuiet(port, 300));
        port.close();
        port.setBaudRate(4800);
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.write(BuildShortFrame(mbus::REQ_UD2, 1));
        QCOMPARE(readBytes(port, answerLength()).size(), answerLength());
    }
    LineTiming at2400;
    at2400.lineBaud = 2400;
    auto bus = oneMeterBus();
    RawTcpServer server(*bus, at2400);
    QVERIFY(server.listen(0));
    TcpClient client;
    QVERIFY(client.connect(server.port()));
    client.socket.write(to4800);
    QCOMPARE(readBytes(client.socket, 1), hex("E5"));
    client.socket.write(BuildShortFrame(mbus::SND_NKE, 1));
    QVERIFY(staysQuiet(client.socket, 300));
}

void TstSimWire::programPrintsPortAndDumpsBus()
{
    const QString program = qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-sim");
    if (!QFileInfo::exists(program))
        QSKIP("ravset-sim is not built beside the tests");
    QProcess dump;
    dump.start(program, {QStringLiteral("--dump-bus")});
    QVERIFY(dump.waitForFinished(5000));
    QCOMPARE(dump.exitCode(), 0);
    QString error;
    auto dumped = Bus::fromJson(dump.readAllStandardOutput(), error);
    QVERIFY2(dumped, qPrintable(error));
    QVERIFY(dumped->meters().size() >= 10);

    QProcess wrongUse;
    wrongUse.start(program, {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--pty"), QStringLiteral("x")});
    QVERIFY(wrongUse.waitForFinished(5000));
    QVERIFY(wrongUse.exitCode() != 0);

    QProcess sim;
    sim.start(program, {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--quiet")});
    QVERIFY(sim.waitForReadyRead(5000));
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("listening on 127.0.0.1:")), qPrintable(line));
    const quint16 port = static_cast<quint16>(line.section(QLatin1Char(':'), -1).toUInt());
    TcpClient client;
    QVERIFY(client.connect(port));
    client.socket.write(BuildShortFrame(mbus::SND_NKE, 1));
    QCOMPARE(readBytes(client.socket, 1), hex("E5"));
    sim.terminate();
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
}

QTEST_GUILESS_MAIN(TstSimWire)
#include "tst_simwire.moc"
