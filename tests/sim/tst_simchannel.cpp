// The program's own channel code against the simulator: the serial channel on the
// pseudo-terminal, the LAN adapter on raw TCP, the Tolvar-2 client on the gateway server,
// and the gateway listener with the simulator calling in; first each transport on its own
// (open, write, take what arrived, close, and the far side going away), then the channel
// front over each.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/link/Channel.h"
#include "engine/link/GatewayListener.h"
#include "engine/link/LanAdapterLink.h"
#include "engine/link/SerialPort.h"
#include "engine/link/TolvarLink.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "lib/Bus.h"
#include "lib/SimLog.h"
#include "lib/Transports.h"
#include "protocol/link/Frames.h"

using namespace ravset;
using namespace ravset::sim;

namespace {

const char *OneMeter = R"({"meters": [
  {"address": 7, "id": "12345678", "manufacturer": "WTR", "medium": "07", "fcbRepeats": false,
   "records": [{"dif": "0C", "vif": "13", "value": 1000}]}]})";

constexpr int AnswerLength = 27;

} // namespace

class TstSimChannel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void serialTransport();
    void lanAdapterTransport();
    void tolvarTransport();
    void listenerTransport();
    void serialChannelOnPty();
    void lanAdapterOnRawTcp();
    void tolvarClientOnGatewayServer();
    void listenerWithGatewayClient();

private:
    // One request and its answer through the channel's own send and poll.
    void exchange(const QByteArray &request, const SendPath &path, int answerLength, bool consumingPoll);
    void readMeter(bool consumingPoll);

    // Reads the meter over a packet transport: the greeting first, then REQ_UD2 in a packet.
    void readOverPackets(Transport &link);

    std::unique_ptr<Bus> m_bus;
    ActivityLog *m_log = nullptr;
    LiveSettings *m_settings = nullptr;
    Channel *m_channel = nullptr;
    sim::GatewayNumber m_net;   // the simulated gateway's own number
};

void TstSimChannel::init()
{
    SetSimLogSink([](const QString &) {});
    QString error;
    m_bus = Bus::fromJson(OneMeter, error);
    QVERIFY2(m_bus, qPrintable(error));
    m_bus->setFrozen(true);
    QVERIFY(sim::ParseGatewayNumber(QStringLiteral("7.0.0.10"), m_net));
    m_log = new ActivityLog;
    m_settings = new LiveSettings;
    m_settings->values.remoteIp = QStringLiteral("127.0.0.1"); // never the default remote address
    m_settings->values.ethTimeout = 20;
    m_channel = new Channel(*m_log, *m_settings);
}

void TstSimChannel::cleanup()
{
    delete m_channel;
    delete m_settings;
    delete m_log;
    m_bus.reset();
}

void TstSimChannel::exchange(const QByteArray &request, const SendPath &path, int answerLength, bool consumingPoll)
{
    m_channel->ClearAnswerBuffers();
    m_channel->Send(request, path);
    QByteArray answer;
    // The serial poll takes the bytes off the port; the socket buffers keep them until cleared.
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        const PollResult r = m_channel->PollResponse();
        answer = consumingPoll ? answer + r.answer : r.answer;
        return answer.size() >= answerLength;
    }(), 5000);
    QCOMPARE(answer.size(), answerLength);
    if (answerLength == 1)
        QVERIFY(IsAck(answer));
    else
        QVERIFY2(CheckLongFrame(answer).valid, qPrintable(answer.toHex()));
}

void TstSimChannel::readMeter(bool consumingPoll)
{
    exchange(BuildShortFrame(mbus::SND_NKE, 7), SendPath::telegram(), 1, consumingPoll);
    if (QTest::currentTestFailed())
        return;
    exchange(BuildShortFrame(mbus::REQ_UD2, 7), SendPath::readRequest(7), AnswerLength, consumingPoll);
}

void TstSimChannel::serialTransport()
{
    QTemporaryDir dir;
    auto pty = std::make_unique<PtyTransport>(*m_bus, LineTiming{});
    QString error;
    QVERIFY2(pty->open(dir.filePath(QStringLiteral("ttyMBUS")), error), qPrintable(error));
    m_settings->values.comName = dir.filePath(QStringLiteral("ttyMBUS"));
    m_settings->values.comSpeed = QStringLiteral("2400");
    SerialPort port(*m_log, *m_settings);
    QSignalSpy lost(&port, &Transport::linkLost);

    QVERIFY(port.open());
    QVERIFY(port.isOpen());
    QVERIFY(port.write(BuildShortFrame(mbus::REQ_UD2, 7), &error));
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += port.takeArrived()).size() >= AnswerLength, 5000);
    QVERIFY2(CheckLongFrame(answer).valid, qPrintable(answer.toHex()));
    QVERIFY(port.takeArrived().isEmpty()); // taken once
    port.close();
    QVERIFY(!port.isOpen());
    QVERIFY(!port.write("x", &error));

    // The converter going away mid-run closes the port once and reports it.
    QVERIFY(port.open());
    pty.reset();
    port.takeArrived();
    QTRY_VERIFY(!port.isOpen());
    QCOMPARE(lost.size(), 1);
}

void TstSimChannel::lanAdapterTransport()
{
    auto server = std::make_unique<RawTcpServer>(*m_bus, LineTiming{});
    QVERIFY(server->listen(0));
    m_settings->values.remotePort = QString::number(server->port());
    LanAdapterLink link(*m_log, *m_settings);
    QSignalSpy arrived(&link, &Transport::arrived);
    QSignalSpy lost(&link, &Transport::linkLost);

    QVERIFY(link.open());
    QCOMPARE(link.place(), QStringLiteral("127.0.0.1:%1").arg(server->port()));
    QString error;
    QVERIFY(link.write(BuildShortFrame(mbus::REQ_UD2, 7), &error));
    QTRY_VERIFY(!arrived.isEmpty());
    QByteArray answer;
    QTRY_VERIFY_WITH_TIMEOUT((answer += link.takeArrived()).size() >= AnswerLength, 5000);
    QVERIFY2(CheckLongFrame(answer).valid, qPrintable(answer.toHex()));
    link.close(); // one connection per run
    QVERIFY(!link.isOpen());
    QCOMPARE(lost.size(), 0);

    QVERIFY(link.open());
    server.reset(); // the adapter goes away
    QTRY_VERIFY(!link.isOpen());
    QCOMPARE(lost.size(), 1);
}

void TstSimChannel::readOverPackets(Transport &link)
{
    QByteArray greeting;
    QTRY_VERIFY_WITH_TIMEOUT((greeting += link.takeArrived()).size() >= gateway::PacketSize, 5000);
    QCOMPARE(greeting.size(), gateway::PacketSize);
    NetNumber net;
    const PacketReading hello = ReadPacket(greeting, net, 1);
    QVERIFY(hello.passedChecks && hello.greeting);
    QCOMPARE(net.text(), QStringLiteral("7.0.0.10"));

    QString error;
    QVERIFY(link.write(WrapPacket(BuildShortFrame(mbus::REQ_UD2, 7), gateway::KindData, net, 1), &error));
    QByteArray packet;
    QTRY_VERIFY_WITH_TIMEOUT((packet += link.takeArrived()).size() >= gateway::PacketSize, 5000);
    const PacketReading reading = ReadPacket(packet, net, 2);
    QVERIFY(reading.passedChecks);
    QVERIFY2(CheckLongFrame(reading.payload).valid, qPrintable(reading.payload.toHex()));
    QCOMPARE(reading.payload.size(), AnswerLength);
}

void TstSimChannel::tolvarTransport()
{
    auto server = std::make_unique<TolvarServer>(*m_bus, m_net, LineTiming{});
    QVERIFY(server->listen(0));
    m_settings->values.remotePort = QString::number(server->port());
    TolvarLink link(*m_log, *m_settings);
    QSignalSpy opened(&link, &Transport::opened);
    QSignalSpy lost(&link, &Transport::linkLost);

    QVERIFY(link.open());
    QCOMPARE(opened.size(), 1); // a new connection: the channel starts a new packet and greeting
    readOverPackets(link);
    if (QTest::currentTestFailed())
        return;
    link.close();
    QVERIFY(link.isOpen()); // kept between runs...
    m_settings->values.closeTcp = true;
    link.close();
    QVERIFY(!link.isOpen()); // ...unless "Close automatically connection" is ticked
    QCOMPARE(lost.size(), 0);

    QVERIFY(link.open());
    server.reset();
    QTRY_VERIFY(!link.isOpen());
    QCOMPARE(lost.size(), 1);
}

void TstSimChannel::listenerTransport()
{
    m_settings->values.useEthernet = true;
    GatewayListener listener(*m_log, *m_settings);
    QSignalSpy opened(&listener, &Transport::opened);
    QSignalSpy lost(&listener, &Transport::linkLost);
    listener.toggle(QStringLiteral("0"));
    QVERIFY(listener.listening());
    QVERIFY(!listener.open()); // nothing to carry bytes until a gateway calls in

    auto gateway = std::make_unique<GatewayClient>(*m_bus, m_net, LineTiming{});
    gateway->start(QStringLiteral("127.0.0.1"), listener.port());
    QTRY_VERIFY(listener.open());
    QCOMPARE(opened.size(), 1);
    QCOMPARE(listener.gatewayAddress(), QStringLiteral("127.0.0.1"));
    readOverPackets(listener);
    if (QTest::currentTestFailed())
        return;
    listener.judgePacket(true);
    listener.close();
    QVERIFY(listener.isOpen()); // the gateway outlives runs
    QCOMPARE(lost.size(), 0);

    gateway.reset();
    QTRY_VERIFY(!listener.isOpen());
    QCOMPARE(lost.size(), 1);
    QVERIFY(listener.listening()); // ready for the next gateway
}

void TstSimChannel::serialChannelOnPty()
{
    QTemporaryDir dir;
    PtyTransport pty(*m_bus, LineTiming{});
    QString error;
    QVERIFY2(pty.open(dir.filePath(QStringLiteral("ttyMBUS")), error), qPrintable(error));
    m_settings->values.comName = dir.filePath(QStringLiteral("ttyMBUS"));
    m_settings->values.comSpeed = QStringLiteral("2400");
    QCOMPARE(m_channel->selected(), ChannelKind::Serial);
    QVERIFY(m_channel->OpenChannel());
    QVERIFY(m_channel->PortOpen());
    readMeter(true);
    m_channel->ReleaseChannel();
    QVERIFY(!m_channel->PortOpen());
}

void TstSimChannel::lanAdapterOnRawTcp()
{
    RawTcpServer server(*m_bus, LineTiming{});
    QVERIFY(server.listen(0));
    m_settings->values.usePlexa = true;
    m_settings->values.remotePort = QString::number(server.port());
    QCOMPARE(m_channel->selected(), ChannelKind::LanAdapter);
    QVERIFY(m_channel->OpenChannel());
    QVERIFY(m_channel->PlexaConnected());
    readMeter(false);
    m_channel->ReleaseChannel();
    QTRY_VERIFY(!m_channel->PlexaConnected());
}

void TstSimChannel::tolvarClientOnGatewayServer()
{
    TolvarServer server(*m_bus, m_net, LineTiming{});
    QVERIFY(server.listen(0));
    m_settings->values.useTolvarServer = true;
    m_settings->values.remotePort = QString::number(server.port());
    QCOMPARE(m_channel->selected(), ChannelKind::TolvarClient);
    QVERIFY(m_channel->OpenChannel());
    QVERIFY(m_channel->TolvarConnected());
    QTRY_VERIFY(m_log->lines().contains(QStringLiteral("Connected Tolvar Network number: 7.0.0.10")));
    readMeter(false);
    QCOMPARE(m_channel->netNumber().text(), QStringLiteral("7.0.0.10"));
    QVERIFY(m_log->lines().contains(QStringLiteral("Done!")));
}

void TstSimChannel::listenerWithGatewayClient()
{
    m_settings->values.useEthernet = true;
    m_channel->ToggleListener(QStringLiteral("0"));
    QVERIFY(m_channel->ListenerOpen());
    GatewayClient gateway(*m_bus, m_net, LineTiming{});
    gateway.start(QStringLiteral("127.0.0.1"), m_channel->listenerPort());
    QTRY_VERIFY(m_channel->GatewayConnected());
    QTRY_VERIFY(m_log->lines().contains(QStringLiteral("Connected Tolvar Network number: 7.0.0.10")));
    QVERIFY(m_channel->OpenChannel());
    readMeter(false);
    QCOMPARE(m_channel->netNumber().text(), QStringLiteral("7.0.0.10"));
}

QTEST_MAIN(TstSimChannel)
#include "tst_simchannel.moc"
