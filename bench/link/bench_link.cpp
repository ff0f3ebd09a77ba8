// Figures of the link layer: packet building and reading, listener reassembly over
// loopback, and the LAN adapter's request/answer turn-around.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>

#include "engine/link/Channel.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"
#include "protocol/link/GatewayPacket.h"

using namespace ravset;

namespace {
const QByteArray Telegram = BuildLongFrame(mbus::RSP_UD, 1, 0x72, QByteArray(40, '\x11'));

void print(const char *name, double value)
{
    std::printf("%s: %.3f\n", name, value);
}

// Runs events until `done` holds or `ms` pass; false on time-out.
template <typename Done> bool runUntil(Done done, int ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A response packet the way the gateway sends it (sums filled in).
QByteArray responsePacket()
{
    QByteArray p(gateway::PacketSize, '\0');
    p[0] = 0x01;
    p[22] = char(Telegram.size() + 4);
    p.replace(25, Telegram.size(), Telegram);
    p[299] = 0x04;
    p[19] = char(FrameSum(p.left(19)));
    p[298] = char(FrameSum(p.left(298)));
    return p;
}

void packetCodec()
{
    constexpr int rounds = 200000;
    NetNumber net{{1, 2, 3, 4}};
    const QByteArray response = responsePacket();
    qsizetype sink = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < rounds; ++i) {
        sink += WrapPacket(Telegram, gateway::KindData, net, std::uint32_t(i)).size();
        sink += ReadPacket(response, net, 2).payload.size();
    }
    print("packet_wrap_read_ns", double(clock.nsecsElapsed()) / rounds);
    if (sink == 0)
        std::printf("unexpected: nothing built\n");
}

void listenerReassembly()
{
    constexpr int packets = 2000;
    ActivityLog log;
    LiveSettings settings;
    settings.values.useEthernet = true;
    settings.values.keepAlive = false;
    Channel channel(log, settings);
    channel.ToggleListener(QStringLiteral("0"));
    QTcpSocket gateway;
    gateway.connectToHost(QHostAddress::LocalHost, channel.listenerPort());
    if (!runUntil([&] { return channel.GatewayConnected(); }))
        return;
    int arrived = 0;
    QObject::connect(&channel, &Channel::packetArrived, [&] { ++arrived; });
    // One packet at a time, as a gateway answers requests: the reassembly expects every
    // packet to start a read.
    const QByteArray one = responsePacket();
    QElapsedTimer clock;
    clock.start();
    for (int i = 1; i <= packets; ++i) {
        gateway.write(one);
        if (!runUntil([&] { return arrived == i; })) {
            std::printf("listener: %d of %d packets arrived\n", arrived, packets);
            return;
        }
    }
    print("listener_packet_us", clock.nsecsElapsed() / 1000.0 / packets);
}

void lanAdapterTurnAround()
{
    constexpr int turns = 500;
    QTcpServer adapter;
    adapter.listen(QHostAddress::LocalHost, 0);
    QTcpSocket *peer = nullptr;
    QObject::connect(&adapter, &QTcpServer::newConnection, [&] {
        peer = adapter.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::readyRead, [&] { peer->write(peer->readAll().isEmpty() ? "" : "\xE5"); });
    });
    ActivityLog log;
    LiveSettings settings;
    settings.values.usePlexa = true;
    settings.values.remoteIp = QStringLiteral("127.0.0.1");
    settings.values.remotePort = QString::number(adapter.serverPort());
    settings.values.ethTimeout = 20;
    Channel channel(log, settings);
    if (!channel.OpenChannel())
        return;
    const QByteArray request = BuildShortFrame(mbus::REQ_UD2, 1);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < turns; ++i) {
        channel.SendTelegram(request);
        if (!runUntil([&] { return !channel.PollResponse().answer.isEmpty(); }))
            return;
    }
    print("lan_turnaround_us", clock.nsecsElapsed() / 1000.0 / turns);
    channel.ReleaseChannel();
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    packetCodec();
    listenerReassembly();
    lanAdapterTurnAround();
    return 0;
}
