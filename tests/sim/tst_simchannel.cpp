// The program's own channel code against the simulator: the serial channel on the
// pseudo-terminal, the LAN adapter on raw TCP, the Tolvar-2 client on the gateway server,
// and the gateway listener with the simulator calling in.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/link/Channel.h"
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

class TestSimChannel : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void serialChannelOnPty();
    void lanAdapterOnRawTcp();
    void tolvarClientOnGatewayServer();
    void listenerWithGatewayClient();

private:
    // One request and its answer through the channel's own send and poll.
    void exchange(const QByteArray &request, const SendPath &path, int answerLength, bool consumingPoll);
    void readMeter(bool consumingPoll);

    std::unique_ptr<Bus> m_bus;
    ActivityLog *m_log = nullptr;
    LiveSettings *m_settings = nullptr;
    Channel *m_channel = nullptr;
    NetNumber m_net;
};

void TestSimChannel::init()
{
    SetSimLogSink([](const QString &) {});
    QString error;
    m_bus = Bus::fromJson(OneMeter, error);
    QVERIFY2(m_bus, qPrintable(error));
    m_bus->setFrozen(true);
    QVERIFY(ParseNetNumber(QStringLiteral("7.0.0.10"), m_net));
    m_log = new ActivityLog;
    m_settings = new LiveSettings;
    m_settings->values.remoteIp = QStringLiteral("127.0.0.1"); // never the default remote address
    m_settings->values.ethTimeout = 20;
    m_channel = new Channel(*m_log, *m_settings);
}

void TestSimChannel::cleanup()
{
    delete m_channel;
    delete m_settings;
    delete m_log;
    m_bus.reset();
}

void TestSimChannel::exchange(const QByteArray &request, const SendPath &path, int answerLength, bool consumingPoll)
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

void TestSimChannel::readMeter(bool consumingPoll)
{
    exchange(BuildShortFrame(mbus::SND_NKE, 7), SendPath::telegram(), 1, consumingPoll);
    if (QTest::currentTestFailed())
        return;
    exchange(BuildShortFrame(mbus::REQ_UD2, 7), SendPath::readRequest(7), AnswerLength, consumingPoll);
}

void TestSimChannel::serialChannelOnPty()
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

void TestSimChannel::lanAdapterOnRawTcp()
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

void TestSimChannel::tolvarClientOnGatewayServer()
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

void TestSimChannel::listenerWithGatewayClient()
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

QTEST_MAIN(TestSimChannel)
#include "tst_simchannel.moc"
