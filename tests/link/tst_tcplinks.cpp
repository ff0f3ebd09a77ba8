// The three TCP channels on loopback: the LAN adapter and the Tolvar-2 client against a
// test server, the gateway listener against test gateways connecting in.
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "GatewayPackets.h"
#include "engine/link/Channel.h"
#include "engine/bus/BusArbiter.h"
#include "engine/bus/CustomCommand.h"
#include "engine/bus/RequestCycle.h"
#include "engine/link/GatewayListener.h"
#include "engine/link/KeepAlive.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"

using namespace ravset;
using namespace ravset::testing;

namespace {
const QByteArray Telegram = BuildLongFrame(mbus::RSP_UD, 1, mbus::CI_RspUdVariable, QByteArray::fromHex("78563412"));

// One side of a loopback connection that keeps everything it has received.
struct Peer {
    QTcpSocket *socket = nullptr;
    QByteArray received;

    void attach(QTcpSocket *s)
    {
        socket = s;
        QObject::connect(s, &QTcpSocket::readyRead, s, [this] { received += socket->readAll(); });
    }
    void send(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }
    bool closed() const { return socket->state() == QAbstractSocket::UnconnectedState; }
    // The 300-byte packets received so far.
    QList<QByteArray> packets() const
    {
        QList<QByteArray> list;
        for (qsizetype i = 0; i + gateway::PacketSize <= received.size(); i += gateway::PacketSize)
            list << received.mid(i, gateway::PacketSize);
        return list;
    }
};

// A gateway or adapter on a test server port.
struct TestServer {
    QTcpServer server;
    Peer peer;
    TestServer()
    {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server,
                         [this] { peer.attach(server.nextPendingConnection()); });
    }
    QString port() const { return QString::number(server.serverPort()); }
};

quint16 unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A loopback port whose accept queue is full: a further connect stays unanswered (the
// system drops its SYN) until `admitOne` frees a place and the client's SYN comes again.
class FullBacklog {
public:
    FullBacklog()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&address), length) != 0 || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
        m_filler.connectToHost(QHostAddress::LocalHost, m_port);
        m_filler.waitForConnected(5000); // takes the queue's one place
    }
    ~FullBacklog()
    {
        for (int fd : m_accepted)
            ::close(fd);
        ::close(m_fd);
    }
    bool ready() const { return m_port != 0 && m_filler.state() == QAbstractSocket::ConnectedState; }
    QString port() const { return QString::number(m_port); }
    void admitOne() { m_accepted << ::accept(m_fd, nullptr, nullptr); }

private:
    int m_fd = -1;
    quint16 m_port = 0;
    QTcpSocket m_filler;
    QList<int> m_accepted;
};

int sentCounter(const QByteArray &packet)
{
    return (quint8(packet.at(6)) << 8) | quint8(packet.at(7));
}
} // namespace

class TstTcpLinks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void clientTargetNotSet_data();
    void clientTargetNotSet();
    void lanAdapterRoundTrip();
    void connectWaitEndsWhenDone_data();
    void connectWaitEndsWhenDone();
    void clientRefused_data();
    void clientRefused();
    void lanAdapterPeerCloses();
    void clientConnectsAfterTheWait_data();
    void clientConnectsAfterTheWait();
    void lanAdapterTextCommand();
    void lanAdapterFloodIsCut();
    void workerThreadUsesChannel();
    void tolvarGreetingAndSplitPacket();
    void tolvarWrongByteCount();
    void tolvarCloseAutomatically();
    void tolvarTextCommand();

    void listenerAcceptsOneGateway();
    void listenerSecondGatewayIgnored();
    void listenerUnselectedChannelTakesNoPeer();
    void listenerStream_data();
    void listenerStream();
    void listenerPolling_data();
    void listenerPolling();
    void listenerRequestIgnoresEarlierPacket();
    void listenerKeepAlive();
    void listenerAutoActions_data();
    void listenerAutoActions();
    void listenerWatchdogReopens();
    void listenerGatewayLeavesMidPacket();
    void listenerHexCommand();
    void listenerSendsNothingWithoutGateway();
    void listenerPortText_data();
    void listenerPortText();
    void settingsApplyClosesListener();
    void linkLost_data();
    void linkLost();
    void listenerGreetingMustPassChecks_data();
    void listenerGreetingMustPassChecks();
    void listenerClosesStrangers_data();
    void listenerClosesStrangers();
    void listenerAddress_data();
    void listenerAddress();
    void listenerGreetedGatewayMustAnswer_data();
    void listenerGreetedGatewayMustAnswer();
    void listenerAllowFrom_data();
    void listenerAllowFrom();
    void listenerRefusalsOncePerBurst();
    void listenerRulesPinned();
    void openFailureIsTyped_data();
    void openFailureIsTyped();
    void lostLinkKeepsItsReason_data();
    void lostLinkKeepsItsReason();
    void sendThatCannotGoOutIsTyped_data();
    void sendThatCannotGoOutIsTyped();

private:
    // Opens the listener and connects one test gateway to it.
    void connectGateway(Peer &gateway, QTcpSocket &socket);
    // Opens link `kind` (0 LAN adapter, 1 Tolvar-2 client with "Close automatically
    // connection", 2 listener with a gateway connected in); its far side, or null when it failed.
    Peer *openLink(int kind, TestServer &server, Peer &gateway, QTcpSocket &gatewaySocket);
    // Greeting from the gateway, then one telegram out so the next packet is an answer.
    void greetAndSend(Peer &gateway);
    void sendInPieces(Peer &peer, const QList<QByteArray> &pieces);
    // After the listener closed a connection: the slot is free, the next gateway is served.
    void verifyNextGatewayServed();
    bool logHas(const QString &prefix) const;
    int logCount(const QString &prefix) const;

    ActivityLog *m_log = nullptr;
    LiveSettings *m_settings = nullptr;
    Channel *m_channel = nullptr;
};

void TstTcpLinks::init()
{
    m_log = new ActivityLog;
    m_settings = new LiveSettings;
    m_settings->values.remoteIp = QStringLiteral("127.0.0.1");
    m_settings->values.ethTimeout = 20;
    m_settings->values.keepAlive = false;
    m_settings->values.listenPort = QStringLiteral("0");
    m_channel = new Channel(*m_log, *m_settings);
}

void TstTcpLinks::cleanup()
{
    delete m_channel;
    delete m_settings;
    delete m_log;
}

bool TstTcpLinks::logHas(const QString &prefix) const
{
    return logCount(prefix) > 0;
}

int TstTcpLinks::logCount(const QString &prefix) const
{
    int n = 0;
    for (const QString &line : m_log->lines())
        n += line.startsWith(prefix) ? 1 : 0;
    return n;
}

void TstTcpLinks::verifyNextGatewayServed()
{
    QTcpSocket real;
    Peer realGateway;
    realGateway.attach(&real);
    real.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    QTRY_VERIFY(m_channel->GatewayConnected());
    QCOMPARE(m_channel->gatewayPort(), real.localPort());
}

void TstTcpLinks::sendInPieces(Peer &peer, const QList<QByteArray> &pieces)
{
    int sent = 0;
    for (const QByteArray &piece : pieces) {
        peer.send(piece);
        sent += int(piece.size());
        if (sent < gateway::PacketSize)
            QTRY_COMPARE(m_channel->packets().collected(), sent);
    }
}

void TstTcpLinks::clientTargetNotSet_data()
{
    QTest::addColumn<bool>("tolvar");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("port");
    QTest::newRow("adapter, port no number") << false << "127.0.0.1" << "10x01";
    QTest::newRow("adapter, port too big") << false << "127.0.0.1" << "70000";
    QTest::newRow("Tolvar-2, port no number") << true << "127.0.0.1" << "port";
    QTest::newRow("Tolvar-2, no address") << true << "" << "59615";
}

void TstTcpLinks::clientTargetNotSet()
{
    QFETCH(bool, tolvar);
    QFETCH(QString, ip);
    QFETCH(QString, port);
    m_settings->values.usePlexa = !tolvar;
    m_settings->values.useTolvarServer = tolvar;
    m_settings->values.remoteIp = ip;
    m_settings->values.remotePort = port;
    QVERIFY(!m_channel->OpenChannel());
    QCOMPARE(m_log->lines(), QStringList{"Remote IP and Port are not properly set..."});
}

void TstTcpLinks::lanAdapterRoundTrip()
{
    TestServer adapter;
    m_settings->values.usePlexa = true;
    m_settings->values.remotePort = adapter.port();

    QVERIFY(m_channel->OpenChannel());
    QVERIFY(m_channel->PlexaConnected());
    QCOMPARE(m_log->lines().at(0), QStringLiteral("Trying to connect to Kelda-X250 ethernet..."));
    QVERIFY(m_log->lines().at(1).startsWith("Connected TCP/IP, at "));

    const QByteArray request = BuildShortFrame(mbus::REQ_UD2, 1);
    m_channel->SendTelegram(request);
    QTRY_COMPARE(adapter.peer.received, request);
    QVERIFY(!logHas("Sent: ")); // only the serial channel logs what it sends

    adapter.peer.send(Telegram.left(5));
    adapter.peer.send(Telegram.mid(5));
    QTRY_COMPARE(m_channel->PlexaBuffer(), Telegram);
    QCOMPARE(m_channel->PollResponse().answer, Telegram);
    QCOMPARE(m_channel->PollResponse().answer, Telegram); // polling does not take the bytes

    m_channel->SendTelegram(request); // a new send starts a new answer
    QVERIFY(m_channel->PlexaBuffer().isEmpty());

    m_channel->ReleaseChannel();
    QVERIFY(!m_channel->PlexaConnected());
    QTRY_VERIFY(adapter.peer.closed());
}

void TstTcpLinks::connectWaitEndsWhenDone_data()
{
    QTest::addColumn<bool>("tolvar");
    QTest::addColumn<bool>("listening");
    QTest::newRow("LAN adapter connects") << false << true;
    QTest::newRow("Tolvar-2 client connects") << true << true;
    QTest::newRow("LAN adapter refused") << false << false;
    QTest::newRow("Tolvar-2 client refused") << true << false;
}

// The connect wait ends as soon as the connection is made or refused; a wait run to its
// end (5010 ms here) fails the check.
void TstTcpLinks::connectWaitEndsWhenDone()
{
    QFETCH(bool, tolvar);
    QFETCH(bool, listening);
    TestServer server;
    m_settings->values.usePlexa = !tolvar;
    m_settings->values.useTolvarServer = tolvar;
    m_settings->values.remotePort = listening ? server.port() : QString::number(unusedPort());
    m_settings->values.ethTimeout = 500;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(m_channel->OpenChannel(), listening);
    QVERIFY2(clock.elapsed() < 501 * 10, qPrintable(QString::number(clock.elapsed())));
    if (!listening)
        return;
    QVERIFY(m_channel->OpenChannel()); // already connected: returns before trying again
    QCOMPARE(logCount("Trying to connect"), 1);
}

void TstTcpLinks::clientRefused_data()
{
    QTest::addColumn<bool>("tolvar");
    QTest::addColumn<QString>("trying");
    QTest::newRow("LAN adapter") << false << "Trying to connect to Kelda-X250 ethernet...";
    QTest::newRow("Tolvar-2 client") << true << "Trying to connect to Tolvar-2 server...";
}

void TstTcpLinks::clientRefused()
{
    QFETCH(bool, tolvar);
    QFETCH(QString, trying);
    const quint16 port = unusedPort();
    m_settings->values.usePlexa = !tolvar;
    m_settings->values.useTolvarServer = tolvar;
    m_settings->values.remotePort = QString::number(port);
    QVERIFY(!m_channel->OpenChannel());
    // The error names the link's host and port and gives the system's reason.
    QCOMPARE(m_log->lines(),
             (QStringList{trying, QStringLiteral("Socket error #10061 - 127.0.0.1:%1, Connection refused").arg(port)}));
    m_channel->SendTelegram(BuildShortFrame(mbus::SND_NKE, 1)); // not connected: nothing, silently
    QCOMPARE(m_log->lineCount(), 2);
}

void TstTcpLinks::lanAdapterPeerCloses()
{
    TestServer adapter;
    m_settings->values.usePlexa = true;
    m_settings->values.remotePort = adapter.port();
    QVERIFY(m_channel->OpenChannel());
    QTRY_VERIFY(adapter.peer.socket);
    adapter.peer.socket->disconnectFromHost();
    QTRY_VERIFY(!m_channel->PlexaConnected());
    QVERIFY(m_log->lastLine().startsWith("Disconnected TCP/IP connection at "));
    QVERIFY(!logHas("Socket error #"));
    QVERIFY(m_channel->OpenChannel()); // the next run connects again
}

void TstTcpLinks::lanAdapterFloodIsCut()
{
    TestServer adapter;
    m_settings->values.usePlexa = true;
    m_settings->values.remotePort = adapter.port();
    QVERIFY(m_channel->OpenChannel());
    QTRY_VERIFY(adapter.peer.socket);
    const QString cut = QStringLiteral("Answer from 127.0.0.1:%1 longer than 4096 bytes, the rest dropped").arg(adapter.port());

    QByteArray flood(2 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < flood.size(); ++i)
        flood[i] = char(i % 251);
    adapter.peer.send(flood);
    // The channel reads every byte before it sees the close, so the flood is all in then.
    adapter.peer.socket->disconnectFromHost();
    QTRY_VERIFY_WITH_TIMEOUT(!m_channel->PlexaConnected(), 20000);
    QCOMPARE(m_channel->PlexaBuffer(), flood.left(MaxAnswerBytes));
    QCOMPARE(logCount("Answer from "), 1); // one line for the whole flood
    QVERIFY(logHas(cut));

    // The next request's answer is taken afresh and cut again only if it is too long.
    QVERIFY(m_channel->OpenChannel());
    m_channel->SendTelegram(BuildShortFrame(mbus::REQ_UD2, 1));
    adapter.peer.send(Telegram);
    QTRY_COMPARE(m_channel->PollResponse().answer, Telegram);
    QCOMPARE(logCount("Answer from "), 1);
}

void TstTcpLinks::clientConnectsAfterTheWait_data()
{
    QTest::addColumn<bool>("tolvar");
    QTest::newRow("LAN adapter") << false;
    QTest::newRow("Tolvar-2 client") << true;
}

void TstTcpLinks::clientConnectsAfterTheWait()
{
    QFETCH(bool, tolvar);
    FullBacklog slowPeer;
    QVERIFY(slowPeer.ready());
    m_settings->values.usePlexa = !tolvar;
    m_settings->values.useTolvarServer = tolvar;
    m_settings->values.remotePort = slowPeer.port();
    m_settings->values.ethTimeout = 5;
    const auto connected = [&] { return tolvar ? m_channel->TolvarConnected() : m_channel->PlexaConnected(); };

    QVERIFY(!m_channel->OpenChannel()); // not up by the end of the wait
    QVERIFY(!m_channel->OpenChannel()); // the next run waits for the same connection
    QCOMPARE(m_log->lines(), QStringList(2, tolvar ? "Trying to connect to Tolvar-2 server..."
                                                   : "Trying to connect to Kelda-X250 ethernet..."));

    slowPeer.admitOne();
    QTRY_VERIFY_WITH_TIMEOUT(connected(), 10000); // the late connection serves the next run
    QVERIFY(m_channel->OpenChannel());
    QCOMPARE(logCount("Remote IP and Port are not properly set..."), 0);

    // A target changed under the active link is refused and drops it.
    m_settings->values.remotePort = QString::number(unusedPort());
    QVERIFY(!m_channel->OpenChannel());
    QCOMPARE(logCount("Remote IP and Port are not properly set..."), 1);
    QVERIFY(!connected());
}

void TstTcpLinks::lanAdapterTextCommand()
{
    TestServer adapter;
    m_settings->values.usePlexa = true;
    m_settings->values.remotePort = adapter.port();
    BusArbiter arbiter;
    CustomCommand custom(arbiter, *m_channel);
    custom.setResponseTimeout(300);
    custom.setHexMode(false);

    custom.Send(QStringLiteral("ATI"));
    QTRY_COMPARE(adapter.peer.received, QByteArray("ATI"));
    adapter.peer.send("Kelda X250 v1.2");
    QTRY_VERIFY(!custom.answerPending());
    QVERIFY(m_log->lines().contains("Kelda X250 v1.2"));
    QVERIFY(!m_channel->PlexaConnected()); // the run is over
    QVERIFY(m_channel->PlexaBuffer().isEmpty());
}

void TstTcpLinks::workerThreadUsesChannel()
{
    TestServer adapter;
    m_settings->values.usePlexa = true;
    m_settings->values.remotePort = adapter.port();
    QVERIFY(m_channel->OpenChannel());
    QTRY_VERIFY(adapter.peer.socket);
    QObject::connect(adapter.peer.socket, &QTcpSocket::readyRead, adapter.peer.socket,
                     [&adapter] { adapter.peer.send(Telegram); });

    // The secondary-search worker sends and takes answers from its own thread while the
    // UI thread keeps handling the socket events.
    QByteArray answer;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        m_channel->SendTelegram(BuildShortFrame(mbus::REQ_UD2, mbus::AddrSelected));
        for (int i = 0; i < 400 && answer.isEmpty(); ++i) {
            answer = m_channel->PollResponse().answer;
            QThread::msleep(5);
        }
    }));
    worker->start();
    QTRY_VERIFY(worker->isFinished());
    QCOMPARE(answer, Telegram);
    QCOMPARE(adapter.peer.received, BuildShortFrame(mbus::REQ_UD2, mbus::AddrSelected));
}

void TstTcpLinks::tolvarGreetingAndSplitPacket()
{
    TestServer tolvar;
    m_settings->values.useTolvarServer = true;
    m_settings->values.remotePort = tolvar.port();
    m_settings->values.netNumber = QStringLiteral("9.8.7.6");
    m_settings->values.ethTimeout = 500; // the wait ends as soon as the link is up

    QElapsedTimer clock;
    clock.start();
    QVERIFY(m_channel->OpenChannel());
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(m_channel->PacketCounter(), 1u);
    QVERIFY(m_log->lastLine().endsWith(", server 127.0.0.1"));
    QTRY_VERIFY(tolvar.peer.socket);

    tolvar.peer.send(gatewayResponse({}, 0, 0, 0, NetNumber{{1, 2, 3, 4}}));
    QTRY_COMPARE(m_log->lastLine(), QStringLiteral("Connected Tolvar Network number: 1.2.3.4"));
    QCOMPARE(m_channel->netNumber().text(), QStringLiteral("1.2.3.4"));

    m_channel->SendTelegram(BuildShortFrame(mbus::REQ_UD2, 1));
    QTRY_COMPARE(tolvar.peer.packets().size(), 1);
    const QByteArray packet = tolvar.peer.packets().at(0);
    QCOMPARE(QByteArray(packet.mid(1, 4)).toHex(), QByteArray("01020304")); // learned from the greeting
    QCOMPARE(quint8(packet.at(12)), gateway::KindTelegram);
    QCOMPARE(m_channel->PacketCounter(), 2u);
    QCOMPARE(m_channel->netNumber().text(), QStringLiteral("9.8.7.6")); // setting parsed for the next packet

    const QByteArray answer = gatewayResponse(Telegram);
    const int before = m_log->lineCount();
    sendInPieces(tolvar.peer, {answer.left(100), answer.mid(100, 100), answer.mid(200)});
    QTRY_COMPARE(m_channel->PollResponse().answer, Telegram);
    QCOMPARE(m_log->lines().mid(before), QStringList{"Done!"}); // no "Packet: " line on the client
}

void TstTcpLinks::tolvarWrongByteCount()
{
    TestServer tolvar;
    m_settings->values.useTolvarServer = true;
    m_settings->values.remotePort = tolvar.port();
    QVERIFY(m_channel->OpenChannel());
    QTRY_VERIFY(tolvar.peer.socket);

    sendInPieces(tolvar.peer, {QByteArray(200, '\x01'), QByteArray(200, '\x02')});
    QTRY_COMPARE(m_log->lastLine(), QStringLiteral("Wrong byte count in the telegram, 400"));
    QCOMPARE(m_channel->packets().collected(), 0);

    // Reassembly starts afresh with the next data.
    tolvar.peer.send(gatewayResponse({}));
    QTRY_VERIFY(m_log->lastLine().startsWith("Connected Tolvar Network number: "));
}

void TstTcpLinks::tolvarCloseAutomatically()
{
    TestServer tolvar;
    m_settings->values.useTolvarServer = true;
    m_settings->values.remotePort = tolvar.port();
    QVERIFY(m_channel->OpenChannel());
    m_channel->ReleaseChannel();
    QVERIFY(m_channel->TolvarConnected()); // outlives the run

    m_settings->values.closeTcp = true;
    m_channel->ReleaseChannel();
    QVERIFY(!m_channel->TolvarConnected());
    QTRY_VERIFY(tolvar.peer.closed());
    QTRY_VERIFY(logHas("Disconnected TCP/IP connection at "));
    QVERIFY(m_log->lines().join('|').contains(", from server 127.0.0.1|"));
}

void TstTcpLinks::tolvarTextCommand()
{
    TestServer tolvar;
    m_settings->values.useTolvarServer = true;
    m_settings->values.remotePort = tolvar.port();
    m_settings->values.netNumber = QStringLiteral("5.6.7.8");
    BusArbiter arbiter;
    CustomCommand custom(arbiter, *m_channel);
    custom.setResponseTimeout(300);
    custom.setHexMode(false);

    custom.Send(QStringLiteral("AT+ID?"));
    QTRY_COMPARE(tolvar.peer.packets().size(), 1);
    const QByteArray packet = tolvar.peer.packets().at(0);
    QCOMPARE(packet.mid(1, 4).toHex(), QByteArray("05060708")); // parsed before the data went out
    QCOMPARE(quint8(packet.at(12)), gateway::KindData);
    QCOMPARE(packet.mid(16, 6), QByteArray("AT+ID?"));
    QCOMPARE(m_channel->PacketCounter(), 2u);

    tolvar.peer.send(gatewayResponse("ID=42", 0, 0, 0, NetNumber{{5, 6, 7, 8}}));
    QTRY_VERIFY(!custom.answerPending());
    QVERIFY(m_log->lines().contains("ID=42"));
    QVERIFY(m_channel->TolvarConnected()); // the link outlives the command
}

void TstTcpLinks::connectGateway(Peer &gateway, QTcpSocket &socket)
{
    m_settings->values.useEthernet = true;
    m_channel->OnMainWindowActivated();
    QVERIFY(m_channel->ListenerOpen());
    QCOMPARE(m_log->lastLine(), QStringLiteral("Socket is opened at port 0"));
    gateway.attach(&socket);
    socket.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    QTRY_VERIFY(m_channel->GatewayConnected());
}

Peer *TstTcpLinks::openLink(int kind, TestServer &server, Peer &gateway, QTcpSocket &gatewaySocket)
{
    if (kind == 2) {
        connectGateway(gateway, gatewaySocket);
        return QTest::currentTestFailed() ? nullptr : &gateway;
    }
    m_settings->values.usePlexa = kind == 0;
    m_settings->values.useTolvarServer = kind == 1;
    m_settings->values.closeTcp = true;
    m_settings->values.remotePort = server.port();
    if (!m_channel->OpenChannel() || !QTest::qWaitFor([&] { return server.peer.socket != nullptr; }, 5000))
        return nullptr;
    return &server.peer;
}

void TstTcpLinks::greetAndSend(Peer &gateway)
{
    gateway.send(gatewayResponse({}));
    QTRY_VERIFY(m_channel->DataArrived());
    m_channel->PollResponse();
    m_channel->SendTelegram(BuildShortFrame(mbus::SND_NKE, 1));
    QTRY_COMPARE(gateway.packets().size(), 1);
}

void TstTcpLinks::listenerAcceptsOneGateway()
{
    QSignalSpy accepted(m_channel, &Channel::gatewayAccepted);
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    QCOMPARE(accepted.size(), 1);
    const QStringList lines = m_log->lines();
    const int at = int(lines.indexOf("Incoming request..."));
    QVERIFY(at >= 0);
    QCOMPARE(lines.at(at + 1), QStringLiteral("Connected to 127.0.0.1, , port No %1").arg(socket.localPort()));
    QVERIFY(lines.at(at + 2).contains(",  "));
    QCOMPARE(lines.at(at + 3), QString());
    QVERIFY(m_channel->idleWatchdogActive());
    QVERIFY(m_channel->OpenChannel());

    gateway.send(gatewayResponse({}));
    QTRY_VERIFY(m_channel->DataArrived());
    QVERIFY(m_log->lines().contains("Connected Tolvar Network number: 1.2.3.4"));
    QVERIFY(m_log->lastLine().startsWith("Packet: 01 01 02 03 04 "));

    socket.disconnectFromHost();
    QTRY_VERIFY(!m_channel->GatewayConnected());
    QVERIFY(m_log->lastLine().startsWith("Connection to 127.0.0.1 closed by client at "));
    QVERIFY(!m_channel->OpenChannel());
    QVERIFY(m_channel->ListenerOpen());
}

void TstTcpLinks::listenerSecondGatewayIgnored()
{
    QTcpSocket first;
    Peer gateway;
    connectGateway(gateway, first);
    greetAndSend(gateway);

    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    QTRY_VERIFY(logHas("Incoming connection ignored at "));
    QTRY_COMPARE(second.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(m_log->lines().at(m_log->lineCount() - 2), QStringLiteral("Incoming request..."));
    QVERIFY(m_channel->GatewayConnected());
    QCOMPARE(m_channel->gatewayPort(), first.localPort());

    m_channel->SendTelegram(BuildShortFrame(mbus::REQ_UD2, 1));
    QTRY_COMPARE(gateway.packets().size(), 2);
    gateway.send(gatewayResponse(Telegram));
    QTRY_VERIFY(m_channel->DataArrived());
    QCOMPARE(m_channel->PollResponse().answer, Telegram);
}

void TstTcpLinks::listenerUnselectedChannelTakesNoPeer()
{
    m_settings->values.useEthernet = true;
    m_channel->OnMainWindowActivated();
    m_settings->values.useEthernet = false; // unticked after the listener opened

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    QTRY_VERIFY(logHas("Incoming request from Tolvar/Serrin ignored at "));
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(!m_channel->GatewayConnected());
    QVERIFY(!logHas("Connected to "));
}

void TstTcpLinks::listenerStream_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QStringList>("log");   // lines after the stream, "Packet: " lines left out
    QTest::addColumn<int>("packetLines");
    QTest::addColumn<int>("leftOver");      // bytes still waiting in the reassembly buffer
    const QByteArray answer = gatewayResponse(Telegram);
    QByteArray badStart = answer;
    badStart[0] = 0x7E;
    QByteArray badSum = gatewayResponse(Telegram);
    badSum[298] = char(badSum.at(298) + 1);

    QTest::newRow("three pieces of 100") << QList<QByteArray>{answer.left(100), answer.mid(100, 100), answer.mid(200)}
                                         << Telegram << QStringList{"Done!"} << 1 << 0;
    QTest::newRow("200 + 200") << QList<QByteArray>{answer.left(200), QByteArray(200, '\x55')} << QByteArray()
                               << QStringList{"Wrong byte count in the telegram, 400"} << 0 << 0;
    QTest::newRow("garbage") << QList<QByteArray>{QByteArray(300, '\xAB')} << QByteArray()
                             << QStringList{"Error in START byte of Tolvar-2 response..."} << 1 << 0;
    QTest::newRow("wrong start") << QList<QByteArray>{badStart} << QByteArray()
                                 << QStringList{"Error in START byte of Tolvar-2 response..."} << 1 << 0;
    QTest::newRow("broken packet sum") << QList<QByteArray>{badSum} << QByteArray()
                                       << QStringList{"Error in packet CRC of Tolvar-2 response..."} << 1 << 0;
    QTest::newRow("more than 350 at once") << QList<QByteArray>{answer + QByteArray(100, '\x01')} << Telegram
                                           << QStringList{"Done!"} << 1 << 100;
    QTest::newRow("gateway reports failure") << QList<QByteArray>{statusPacket(2, 0x10, 0)} << QByteArray()
                                             << QStringList{"Action denied, no rights to perform it..."} << 1 << 0;
}

void TstTcpLinks::listenerStream()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QByteArray, answer);
    QFETCH(QStringList, log);
    QFETCH(int, packetLines);
    QFETCH(int, leftOver);
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    greetAndSend(gateway);
    const int before = m_log->lineCount();

    sendInPieces(gateway, pieces);
    QTRY_VERIFY(m_channel->DataArrived());
    QTRY_COMPARE(m_channel->packets().collected(), leftOver);
    QStringList lines = m_log->lines().mid(before);
    const auto packetCount = lines.removeIf([](const QString &l) { return l.startsWith("Packet: "); });
    QCOMPARE(lines, log);
    QCOMPARE(int(packetCount), packetLines);
    const PollResult poll = m_channel->PollResponse();
    QVERIFY(poll.ready);
    QCOMPARE(poll.answer, answer);
    QVERIFY(m_channel->GatewayConnected()); // a bad stream never drops the gateway
}

void TstTcpLinks::listenerPolling_data()
{
    QTest::addColumn<int>("reload");
    QTest::addColumn<int>("packetBeforeTick"); // 0: never
    QTest::addColumn<int>("readyAtTick");
    QTest::addColumn<bool>("overload");
    QTest::newRow("reload 0, no data") << 0 << 0 << 1 << true;
    QTest::newRow("reload 0, data first") << 0 << 1 << 1 << false;
    QTest::newRow("reload 3, no data") << 3 << 0 << 4 << true;
    QTest::newRow("reload 3, data in third period") << 3 << 3 << 3 << false;
}

void TstTcpLinks::listenerPolling()
{
    QFETCH(int, reload);
    QFETCH(int, packetBeforeTick);
    QFETCH(int, readyAtTick);
    QFETCH(bool, overload);
    m_settings->values.timerReload = reload;
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    greetAndSend(gateway);
    const int before = m_log->lineCount();

    PollResult poll;
    int tick = 0;
    while (++tick <= 10) {
        if (tick == packetBeforeTick) {
            gateway.send(gatewayResponse(Telegram));
            QTRY_VERIFY(m_channel->DataArrived());
        }
        poll = m_channel->PollResponse();
        if (poll.ready)
            break;
    }
    QCOMPARE(tick, readyAtTick);
    QCOMPARE(poll.answer, overload ? QByteArray() : Telegram);
    QStringList lines = m_log->lines().mid(before);
    lines.removeIf([](const QString &l) { return l.startsWith("Packet: ") || l == "Done!"; });
    QCOMPARE(lines, overload ? QStringList{"Timer overload..."} : QStringList());
    QCOMPARE(m_channel->PollTicks(), 0);
}

void TstTcpLinks::listenerRequestIgnoresEarlierPacket()
{
    m_settings->values.timerReload = 3;
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    gateway.send(gatewayResponse({}));
    QTRY_VERIFY(m_channel->DataArrived()); // the greeting, nobody polled it

    QVERIFY(m_channel->OpenChannel());
    m_channel->SendTelegram(BuildShortFrame(mbus::REQ_UD2, 1));
    QVERIFY(!m_channel->PollResponse().ready); // the greeting is no answer to the request
    gateway.send(gatewayResponse(Telegram));
    QTRY_VERIFY(m_channel->DataArrived());
    QCOMPARE(m_channel->PollResponse().answer, Telegram);
}

void TstTcpLinks::listenerKeepAlive()
{
    m_settings->values.keepAlive = true;
    m_channel->keepAlive().setInterval(50);
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    gateway.send(gatewayResponse({}));
    QTRY_VERIFY(m_channel->keepAlive().active());

    QTRY_VERIFY(gateway.packets().size() >= 2);
    const QList<QByteArray> pings = gateway.packets();
    for (const QByteArray &ping : pings) {
        QCOMPARE(quint8(ping.at(12)), gateway::KindTelegram);
        QCOMPARE(ping.mid(16, 5), BuildShortFrame(mbus::SND_NKE, mbus::AddrKeepAlive));
    }
    QCOMPARE(sentCounter(pings.at(1)), sentCounter(pings.at(0)) + 1);
    QVERIFY(logCount("Ping on ") >= 2);

    m_channel->StopKeepAlive(); // a scan starting
    const int pinged = logCount("Ping on ");
    QVERIFY(!m_channel->keepAlive().active());
    QCOMPARE(logCount("Ping on "), pinged);
}

void TstTcpLinks::listenerAutoActions_data()
{
    QTest::addColumn<bool>("autoMbus");
    QTest::addColumn<bool>("autoSecondary");
    QTest::addColumn<int>("scans");
    QTest::addColumn<int>("searches");
    QTest::addColumn<bool>("keepAlive");
    QTest::newRow("primary scan first") << true << true << 1 << 0 << false;
    QTest::newRow("secondary search") << false << true << 0 << 1 << false;
    QTest::newRow("keep-alive") << false << false << 0 << 0 << true;
}

void TstTcpLinks::listenerAutoActions()
{
    QFETCH(bool, autoMbus);
    QFETCH(bool, autoSecondary);
    QFETCH(int, scans);
    QFETCH(int, searches);
    QFETCH(bool, keepAlive);
    m_settings->values.autoMbus = autoMbus;
    m_settings->values.autoSecondary = autoSecondary;
    m_settings->values.keepAlive = true;
    QSignalSpy scan(m_channel, &Channel::autoPrimaryScanRequested);
    QSignalSpy search(m_channel, &Channel::autoSecondarySearchRequested);
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);

    gateway.send(gatewayResponse({}));
    QTRY_VERIFY(m_channel->DataArrived());
    QCOMPARE(scan.size(), scans);
    QCOMPARE(search.size(), searches);
    QCOMPARE(m_channel->keepAlive().active(), keepAlive);

    // Only the greeting starts them.
    m_channel->SendTelegram(BuildShortFrame(mbus::SND_NKE, 1));
    m_channel->PollResponse();
    gateway.send(gatewayResponse({}));
    QTRY_VERIFY(m_channel->DataArrived());
    QCOMPARE(scan.size(), scans);
    QCOMPARE(search.size(), searches);
}

void TstTcpLinks::listenerWatchdogReopens()
{
    m_channel->setIdleWatchdogInterval(200);
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    QVERIFY(m_channel->ListenerOpen());
    QVERIFY(!m_channel->GatewayConnected());
    QVERIFY(!m_channel->idleWatchdogActive());
    QCOMPARE(logCount("Socket is opened at port 0"), 2);
    QVERIFY(!logHas("Socket closed"));

    // The reopened listener takes the next gateway.
    QTcpSocket again;
    again.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    QTRY_VERIFY(m_channel->GatewayConnected());
}

void TstTcpLinks::listenerGatewayLeavesMidPacket()
{
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    sendInPieces(gateway, {gatewayResponse({}).left(150)});
    socket.disconnectFromHost();
    QTRY_VERIFY(!m_channel->GatewayConnected());

    // The next gateway's greeting is read whole, not glued to the half packet.
    QTcpSocket next;
    Peer nextGateway;
    nextGateway.attach(&next);
    next.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    QTRY_VERIFY(m_channel->GatewayConnected());
    next.write(gatewayResponse({}, 0, 0, 0, NetNumber{{4, 3, 2, 1}}));
    QTRY_VERIFY(m_log->lines().contains("Connected Tolvar Network number: 4.3.2.1"));
    QVERIFY(!logHas("Error in"));
}

void TstTcpLinks::listenerHexCommand()
{
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    greetAndSend(gateway);
    BusArbiter arbiter;
    CustomCommand custom(arbiter, *m_channel);
    custom.setResponseTimeout(300);
    const std::uint32_t counter = m_channel->PacketCounter();

    custom.Send(QStringLiteral("10 5B FE 59 16"));
    QTRY_COMPARE(gateway.packets().size(), 2);
    const QByteArray packet = gateway.packets().at(1);
    QCOMPARE(quint8(packet.at(12)), gateway::KindData);
    QCOMPARE(packet.mid(16, 5), QByteArray::fromHex("105BFE5916"));
    QCOMPARE(sentCounter(packet), int(counter));
    QCOMPARE(m_channel->PacketCounter(), counter + 1);

    gateway.send(gatewayResponse(QByteArray::fromHex("E5")));
    QTRY_VERIFY(!custom.answerPending());
    QCOMPARE(m_log->lastLine(), QStringLiteral("E5 "));
    QVERIFY(m_channel->GatewayConnected()); // the gateway outlives the command
}

void TstTcpLinks::listenerSendsNothingWithoutGateway()
{
    m_settings->values.useEthernet = true;
    m_channel->OnMainWindowActivated();
    m_channel->SendGatewayData("AT");
    m_channel->SendTelegram(BuildShortFrame(mbus::SND_NKE, 1));
    QCOMPARE(m_channel->PacketCounter(), 1u);
    QVERIFY(!m_channel->GatewayConnected());
    QVERIFY(!m_channel->OpenChannel());
}

void TstTcpLinks::listenerPortText_data()
{
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("open");
    QTest::newRow("empty") << "" << "Socket port is not defined in Settings..." << false;
    QTest::newRow("port taken") << "taken" << "Exception opening socket - " << false;
}

void TstTcpLinks::listenerPortText()
{
    QFETCH(QString, port);
    QFETCH(QString, line);
    QFETCH(bool, open);
    QTcpServer holder;
    if (port == "taken") {
        QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
        port = QString::number(holder.serverPort());
    }
    m_channel->ToggleListener(port);
    QCOMPARE(m_channel->ListenerOpen(), open);
    QCOMPARE(m_log->lineCount(), 1);
    QVERIFY2(m_log->lastLine().startsWith(line), qPrintable(m_log->lastLine()));
}

void TstTcpLinks::settingsApplyClosesListener()
{
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    m_channel->OnSettingsApplied();
    QVERIFY(!m_channel->ListenerOpen());
    QVERIFY(!m_channel->GatewayConnected());
    QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);

    m_channel->OnMainWindowActivated(); // reopens
    QVERIFY(m_channel->ListenerOpen());
    m_channel->ToggleListener(QStringLiteral("0"));
    QCOMPARE(m_log->lastLine(), QStringLiteral("Socket closed"));
}

void TstTcpLinks::linkLost_data()
{
    QTest::addColumn<int>("kind");   // 0 LAN adapter, 1 Tolvar-2 client, 2 listener
    QTest::addColumn<bool>("byPeer"); // the peer closes; otherwise the channel does
    QTest::addColumn<int>("lost");
    QTest::newRow("LAN adapter, peer closes") << 0 << true << 1;
    QTest::newRow("LAN adapter, released") << 0 << false << 0;
    QTest::newRow("Tolvar-2, peer closes") << 1 << true << 1;
    QTest::newRow("Tolvar-2, released with close") << 1 << false << 0;
    QTest::newRow("gateway leaves") << 2 << true << 1;
    QTest::newRow("listener closed by settings") << 2 << false << 0;
}

void TstTcpLinks::linkLost()
{
    QFETCH(int, kind);
    QFETCH(bool, byPeer);
    QFETCH(int, lost);
    QSignalSpy spy(m_channel, &Channel::linkLost);
    TestServer server;
    QTcpSocket gatewaySocket;
    Peer gateway;
    Peer *peer = openLink(kind, server, gateway, gatewaySocket);
    QVERIFY(peer);
    if (byPeer) {
        peer->socket->disconnectFromHost();
        QTRY_COMPARE(spy.size(), 1);
    } else {
        if (kind == 2)
            m_channel->OnSettingsApplied();
        else
            m_channel->ReleaseChannel();
        QTRY_VERIFY(peer->closed());
    }
    QVERIFY(!m_channel->PlexaConnected() && !m_channel->TolvarConnected() && !m_channel->GatewayConnected());
    QCoreApplication::processEvents();
    QCOMPARE(spy.size(), lost);
}

void TstTcpLinks::listenerGreetingMustPassChecks_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QString>("error");
    QByteArray random(gateway::PacketSize, '\0');
    QRandomGenerator generator(10);
    generator.fillRange(reinterpret_cast<quint32 *>(random.data()), gateway::PacketSize / 4);
    random[0] = '\x55';
    QTest::newRow("300 random bytes") << random << "Error in START byte of Tolvar-2 response...";
    QByteArray badSum = gatewayResponse({});
    badSum[100] = '\x01';
    QTest::newRow("packet sum wrong") << badSum << "Error in packet CRC of Tolvar-2 response...";
}

void TstTcpLinks::listenerGreetingMustPassChecks()
{
    QFETCH(QByteArray, first);
    QFETCH(QString, error);
    m_settings->values.autoMbus = true;
    QSignalSpy scan(m_channel, &Channel::autoPrimaryScanRequested);
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);

    gateway.send(first);
    QTRY_VERIFY(logHas(error));
    QCoreApplication::processEvents();
    QCOMPARE(scan.size(), 0); // a stranger's bytes start nothing
    QVERIFY(m_channel->GatewayConnected());

    gateway.send(gatewayResponse({})); // the real greeting still counts as one
    QTRY_COMPARE(scan.size(), 1);
    QVERIFY(logHas("Connected Tolvar Network number: 1.2.3.4"));
}

void TstTcpLinks::listenerClosesStrangers_data()
{
    QTest::addColumn<bool>("greetFirst");
    QTest::addColumn<int>("trickleMs"); // a byte every so often; 0: none
    QTest::addColumn<int>("junkBytes"); // sent at once
    QTest::addColumn<QString>("line");   // the closing line, after "Connection to 127.0.0.1:port "
    QTest::newRow("silent") << false << 0 << 0 << "closed: no valid packet within 0.3 s";
    QTest::newRow("a byte now and then") << false << 50 << 0 << "closed: no valid packet within 0.3 s";
    QTest::newRow("30 MB of junk") << false << 0 << 30 * 1024 * 1024 << "closed: 3 invalid packets in a row";
    QTest::newRow("junk after the greeting") << true << 0 << 3 * gateway::PacketSize
                                             << "closed: 3 invalid packets in a row";
    QTest::newRow("junk bytes after the greeting leave the watchdog running") << true << 50 << 0 << "";
}

void TstTcpLinks::listenerClosesStrangers()
{
    QFETCH(bool, greetFirst);
    QFETCH(int, trickleMs);
    QFETCH(int, junkBytes);
    QFETCH(QString, line);
    m_channel->setGreetingGraceInterval(300);
    m_channel->setIdleWatchdogInterval(600);
    QSignalSpy lost(m_channel, &Channel::linkLost);
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    const QString closing = QStringLiteral("Connection to 127.0.0.1:%1 ").arg(socket.localPort());
    if (greetFirst) {
        gateway.send(gatewayResponse({}));
        QTRY_VERIFY(m_channel->DataArrived());
    }
    QTimer trickle;
    QObject::connect(&trickle, &QTimer::timeout, &socket, [&] { socket.write("\x55", 1); });
    if (trickleMs > 0)
        trickle.start(trickleMs);
    if (junkBytes > 0)
        socket.write(QByteArray(junkBytes, '\x55'));

    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 10000);
    trickle.stop();
    QVERIFY(!m_channel->GatewayConnected());
    if (line.isEmpty()) {
        // The idle watchdog, restarted only by valid packets, reopened the listener.
        QCOMPARE(logCount("Socket is opened at port 0"), 2);
        QCOMPARE(lost.size(), 0); // the channel's own close
    } else {
        QCOMPARE(logCount(closing), 1);
        QVERIFY2(logHas(closing + line), qPrintable(m_log->lines().join('\n')));
        QCOMPARE(lost.size(), 1);
    }
    QVERIFY2(m_log->lineCount() < 30, "the log holds a few lines, not one per junk packet");

    verifyNextGatewayServed();
}

void TstTcpLinks::listenerAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QString>("line");
    QTest::newRow("every interface") << "" << true << "Socket is opened at port 0";
    QTest::newRow("loopback only") << "127.0.0.1" << true << "Socket is opened at port 0";
    QTest::newRow("no address") << "gateway.local" << false
                                << "Exception opening socket - gateway.local is not an IP address to listen on";
}

void TstTcpLinks::listenerAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, open);
    QFETCH(QString, line);
    m_settings->values.listenAddress = address;
    m_channel->ToggleListener(QStringLiteral("0"));
    QCOMPARE(m_channel->ListenerOpen(), open);
    QCOMPARE(m_log->lines(), QStringList{line});
    if (!open)
        return;
    QCOMPARE(m_channel->listenerAddress(), address.isEmpty() ? QHostAddress(QHostAddress::Any) : QHostAddress(address));
    QTcpSocket socket;
    m_settings->values.useEthernet = true;
    socket.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    QTRY_VERIFY(m_channel->GatewayConnected());
}

void TstTcpLinks::listenerGreetedGatewayMustAnswer_data()
{
    QTest::addColumn<bool>("keepAlives"); // what the program sends: keep-alives, else requests
    QTest::addColumn<bool>("answers");    // the gateway answers every packet
    QTest::newRow("requests unanswered") << false << false;
    QTest::newRow("keep-alives unanswered") << true << false;
    QTest::newRow("every request answered") << false << true;
}

// A replayed greeting does not hold the slot: a greeted connection that gives no valid packet
// back for three response timeouts after the program asked is closed, and the next gateway
// is served. One that answers stays.
void TstTcpLinks::listenerGreetedGatewayMustAnswer()
{
    QFETCH(bool, keepAlives);
    QFETCH(bool, answers);
    m_settings->setResponseTimeoutMs(300);
    m_settings->values.keepAlive = keepAlives;
    m_channel->keepAlive().setInterval(100);
    QSignalSpy lost(m_channel, &Channel::linkLost);
    QTcpSocket socket;
    Peer gateway;
    connectGateway(gateway, socket);
    int answered = 0;
    if (answers)
        QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] {
            for (; answered < gateway.packets().size(); ++answered)
                gateway.send(gatewayResponse(Telegram));
        });
    gateway.send(gatewayResponse({})); // the greeting, then silence
    QTRY_VERIFY(m_channel->DataArrived());
    QTimer requests; // one request per response timeout, as a scan sends them
    QObject::connect(&requests, &QTimer::timeout, m_channel,
                     [this] { m_channel->SendTelegram(BuildShortFrame(mbus::REQ_UD2, 1)); });
    if (!keepAlives)
        requests.start(300);
    const QString closing = QStringLiteral("Connection to 127.0.0.1:%1 closed: no valid packet within 0.9 s of a request")
                                .arg(socket.localPort());
    if (answers) {
        QTRY_VERIFY_WITH_TIMEOUT(answered >= 8, 10000); // well past three timeouts
        QVERIFY(m_channel->GatewayConnected());
        QVERIFY(!logHas(QStringLiteral("Connection to 127.0.0.1:")));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QAbstractSocket::UnconnectedState, 5000);
    requests.stop();
    QVERIFY2(logHas(closing), qPrintable(m_log->lines().join('\n')));
    QCOMPARE(lost.size(), 1);
    verifyNextGatewayServed();
}

void TstTcpLinks::listenerAllowFrom_data()
{
    QTest::addColumn<QString>("allowFrom");
    QTest::addColumn<bool>("served");
    QTest::addColumn<QStringList>("lines"); // after "Socket is opened at port 0"
    const QString refused = QStringLiteral("Incoming connection from 127.0.0.1 refused: not in \"Gateways allowed\"");
    QTest::newRow("empty: any peer") << "" << true << QStringList{"Incoming request..."};
    QTest::newRow("the address") << "127.0.0.1" << true << QStringList{"Incoming request..."};
    QTest::newRow("a network among others") << "127.2.0.0/16; 127.0.0.0/8" << true << QStringList{"Incoming request..."};
    QTest::newRow("others only") << "127.0.0.5, 127.1.0.0/16" << false << QStringList{refused};
    QTest::newRow("no address") << "gateway.local" << false
                                << QStringList{"Gateways allowed: \"gateway.local\" is no address or network; no peer matches it",
                                               refused};
}

void TstTcpLinks::listenerAllowFrom()
{
    QFETCH(QString, allowFrom);
    QFETCH(bool, served);
    QFETCH(QStringList, lines);
    m_settings->values.useEthernet = true;
    m_settings->values.allowFrom = allowFrom;
    m_channel->OnMainWindowActivated();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    if (served) {
        QTRY_VERIFY(m_channel->GatewayConnected());
    } else {
        QTRY_COMPARE(socket.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(!m_channel->GatewayConnected());
    }
    QCOMPARE(m_log->lines().mid(1, lines.size()), lines);
}

// A flood of connections while a gateway is served: the first refusal says it with its lines,
// the rest are one count when the burst is over; a refusal after that is told again.
void TstTcpLinks::listenerRefusalsOncePerBurst()
{
    m_channel->setRefusalBurstInterval(500);
    QTcpSocket first;
    Peer gateway;
    connectGateway(gateway, first);
    const int before = m_log->lineCount();
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 50; ++i) {
        flood.push_back(std::make_unique<QTcpSocket>());
        flood.back()->connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    }
    for (const auto &s : flood)
        QTRY_COMPARE(s->state(), QAbstractSocket::UnconnectedState);
    QTRY_VERIFY(logHas(QStringLiteral("Incoming connections ignored: ")));
    QCOMPARE(logCount(QStringLiteral("Incoming connection ignored at ")), 1);
    QCOMPARE(m_log->lastLine(), QStringLiteral("Incoming connections ignored: 50 in 0.5 s"));
    QCOMPARE(m_log->lineCount() - before, 3); // "Incoming request...", "... ignored at", the count
    QVERIFY(m_channel->GatewayConnected());

    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, m_channel->listenerPort());
    QTRY_COMPARE(logCount(QStringLiteral("Incoming connection ignored at ")), 2);
}

// The rules' numbers as the program ships them.
void TstTcpLinks::listenerRulesPinned()
{
    QCOMPARE(GatewayListener::GreetingGraceMs, 30000);
    QCOMPARE(GatewayListener::IdleWatchdogMs, 600000);
    QCOMPARE(GatewayListener::MissedReplyTimeouts, 3);
    QCOMPARE(GatewayListener::RefusalBurstMs, 60000);
    QCOMPARE(KeepAlive::DefaultIntervalMs, 10000);
    QCOMPARE(m_channel->greetingGraceInterval(), 30000);
    QCOMPARE(m_channel->idleWatchdogInterval(), 600000);
}

Q_DECLARE_METATYPE(ravset::LinkErrorKind)

// A failed opening says what failed, where and why as data, signals it once, and its log
// line is the one the activity log shows; the next good opening clears it.
void TstTcpLinks::openFailureIsTyped_data()
{
    QTest::addColumn<QString>("channel"); // lan, tolvar, listen
    QTest::addColumn<QString>("target");  // remote port or listening address; "refused" for a closed port
    QTest::addColumn<LinkErrorKind>("kind");
    QTest::addColumn<QString>("reason");  // the start of the reason
    QTest::addColumn<bool>("logged");
    QTest::newRow("adapter refused") << "lan" << "refused" << LinkErrorKind::Refused << "Connection refused" << true;
    QTest::newRow("Tolvar-2 refused") << "tolvar" << "refused" << LinkErrorKind::Refused << "Connection refused" << true;
    QTest::newRow("adapter port no number") << "lan" << "10x01" << LinkErrorKind::Settings << "\"10x01\" is no port" << true;
    QTest::newRow("adapter never answers") << "lan" << "backlog" << LinkErrorKind::TimedOut << "not connected within 60 ms" << false;
    QTest::newRow("listener on a name") << "listen" << "gateway.local" << LinkErrorKind::Settings
                                        << "gateway.local is not an IP address" << true;
    QTest::newRow("listener without gateway") << "listen" << "127.0.0.1" << LinkErrorKind::NotFound
                                              << "no gateway is connected" << false;
}

void TstTcpLinks::openFailureIsTyped()
{
    QFETCH(QString, channel);
    QFETCH(QString, target);
    QFETCH(LinkErrorKind, kind);
    QFETCH(QString, reason);
    QFETCH(bool, logged);
    QSignalSpy errors(m_channel, &Channel::errorOccurred);
    FullBacklog slowPeer;
    const bool stillConnecting = target == u"backlog";
    QString place;
    if (channel == u"listen") {
        m_settings->values.useEthernet = true;
        m_settings->values.listenAddress = target;
        m_channel->ToggleListener(QStringLiteral("0"));
        if (m_channel->ListenerOpen())
            QVERIFY(!m_channel->OpenChannel());
        place = m_channel->ListenerOpen() ? QString::number(m_channel->listenerPort()) : QStringLiteral("0");
    } else {
        m_settings->values.usePlexa = channel == u"lan";
        m_settings->values.useTolvarServer = channel == u"tolvar";
        m_settings->values.ethTimeout = 5;
        if (target == u"backlog") {
            QVERIFY(slowPeer.ready());
            target = slowPeer.port();
        } else if (target == u"refused") {
            target = QString::number(unusedPort());
        }
        m_settings->values.remotePort = target;
        place = QStringLiteral("127.0.0.1:") + target;
        QVERIFY(!m_channel->OpenChannel());
    }
    const LinkError error = m_channel->lastError();
    QCOMPARE(error.kind, kind);
    QCOMPARE(error.place, place);
    QVERIFY2(error.reason.startsWith(reason), qPrintable(error.reason));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<LinkError>().reason, error.reason);
    QCOMPARE(m_log->lines().contains(error.logLine), logged);
    QCOMPARE(error.logLine.isEmpty(), !logged);

    if (channel == u"listen")
        return;
    TestServer server;
    m_settings->values.remotePort = server.port();
    if (stillConnecting) // a socket still connecting keeps its target: the new one drops it first
        QVERIFY(!m_channel->OpenChannel());
    QVERIFY(m_channel->OpenChannel());
    QCOMPARE(m_channel->lastError().kind, LinkErrorKind::None);
}

// A link that goes away on its own leaves the reason behind for whoever sees linkLost.
void TstTcpLinks::lostLinkKeepsItsReason_data()
{
    QTest::addColumn<int>("kind"); // 0 LAN adapter, 1 Tolvar-2 client, 2 listener
    QTest::addColumn<QString>("reason");
    QTest::newRow("LAN adapter") << 0 << "the connection was closed by the far side";
    QTest::newRow("Tolvar-2 client") << 1 << "the connection was closed by the far side";
    QTest::newRow("gateway") << 2 << "the gateway closed the connection";
}

void TstTcpLinks::lostLinkKeepsItsReason()
{
    QFETCH(int, kind);
    QFETCH(QString, reason);
    TestServer server;
    QTcpSocket gatewaySocket;
    Peer gateway;
    Peer *peer = openLink(kind, server, gateway, gatewaySocket);
    QVERIFY(peer);
    LinkError seen;
    connect(m_channel, &Channel::linkLost, this, [&] { seen = m_channel->lastError(); });
    peer->socket->disconnectFromHost();
    QTRY_COMPARE(seen.kind, LinkErrorKind::Lost);
    QCOMPARE(seen.reason, reason);
    QVERIFY(!seen.place.isEmpty());
}

// A telegram that cannot go out (here one too long for a gateway packet) ends its request
// as a failed send with the link's reason, after the request's own line; nothing reaches
// the gateway and no answer is waited for.
void TstTcpLinks::sendThatCannotGoOutIsTyped_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("Tolvar-2 client") << 1;
    QTest::newRow("listener") << 2;
}

void TstTcpLinks::sendThatCannotGoOutIsTyped()
{
    QFETCH(int, kind);
    TestServer server;
    Peer gateway;
    QTcpSocket socket;
    Peer *peer = openLink(kind, server, gateway, socket);
    QVERIFY(peer);
    RequestCycle cycle(*m_channel);
    QSignalSpy ended(&cycle, &RequestCycle::finished);
    Request request = TelegramRequest(QByteArray(400, char(0x68)));
    request.sending.failText = QStringLiteral("Exception changing baud - ");
    cycle.Send(request);
    QTRY_COMPARE(ended.size(), 1);
    const auto outcome = ended.at(0).at(0).value<RequestOutcome>();
    QCOMPARE(outcome.kind, RequestOutcome::SendFailed);
    QCOMPARE(outcome.reason, QStringLiteral("400 bytes do not fit in one gateway packet"));
    QCOMPARE(outcome.link.kind, LinkErrorKind::WriteFailed);
    QVERIFY(m_log->lines().contains("Exception changing baud - 400 bytes do not fit in one gateway packet"));
    QVERIFY(peer->packets().isEmpty());
}

QTEST_GUILESS_MAIN(TstTcpLinks)
#include "tst_tcplinks.moc"
