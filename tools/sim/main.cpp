// ravset-sim: a simulated M-Bus (meters, the LAN serial adapter, the gateways) on one transport.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "lib/Bus.h"
#include "lib/SimLog.h"
#include "lib/Transports.h"

using namespace ravset;
using namespace ravset::sim;

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
}

// Quit through the event loop on SIGINT/SIGTERM, so that the pseudo-terminal link is removed.
void quitOnSignals(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
}

int fail(const QString &message)
{
    QTextStream(stderr) << "ravset-sim: " << message << Qt::endl;
    return 2;
}

void announce(const QString &line)
{
    QTextStream out(stdout);
    out << line << Qt::endl;
}

bool parsePort(const QString &text, quint16 &port)
{
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    port = static_cast<quint16>(value);
    return true;
}

bool parseProbability(const QString &text, double &p)
{
    bool ok = false;
    p = text.toDouble(&ok);
    return ok && p >= 0 && p <= 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravset-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "A simulated M-Bus: EN 13757 meters behind the LAN serial adapter, the Tolvar-2 server\n"
        "or the Tolvar-2/Serrin-1A clients, or on a pseudo-terminal. Every frame received and\n"
        "answered is logged on standard error."));
    parser.addHelpOption();
    const QCommandLineOption pty(QStringLiteral("pty"), QStringLiteral("Open a pseudo-terminal, link LINK to it and print its device."), QStringLiteral("LINK"));
    const QCommandLineOption tcp(QStringLiteral("tcp"), QStringLiteral("Raw M-Bus bytes over TCP on 127.0.0.1:PORT (0 picks a free port)."), QStringLiteral("PORT"));
    const QCommandLineOption tolvar(QStringLiteral("tolvar-server"), QStringLiteral("Tolvar-2 server version on 127.0.0.1:PORT: gateway packets."), QStringLiteral("PORT"));
    const QCommandLineOption client(QStringLiteral("gateway-client"), QStringLiteral("Gateway client version: connect in to HOST:PORT."), QStringLiteral("HOST:PORT"));
    const QCommandLineOption busFile(QStringLiteral("bus"), QStringLiteral("JSON bus description (default: the built-in demo bus)."), QStringLiteral("FILE"));
    const QCommandLineOption dump(QStringLiteral("dump-bus"), QStringLiteral("Print the active bus description as JSON and exit."));
    const QCommandLineOption net(QStringLiteral("net-number"), QStringLiteral("The gateway's network number (default 1.2.3.4)."), QStringLiteral("a.b.c.d"), QStringLiteral("1.2.3.4"));
    const QCommandLineOption delay(QStringLiteral("reply-delay"), QStringLiteral("Milliseconds before an answer starts."), QStringLiteral("MS"), QStringLiteral("0"));
    const QCommandLineOption lineBaud(QStringLiteral("line-baud"), QStringLiteral("On TCP: the speed the program's line runs at; a meter set to another speed stays deaf (the pseudo-terminal reads the program's own setting)."), QStringLiteral("BAUD"));
    const QCommandLineOption wire(QStringLiteral("wire-timing"), QStringLiteral("Every answer byte takes 11 bit times at BAUD."), QStringLiteral("BAUD"));
    const QCommandLineOption drop(QStringLiteral("drop"), QStringLiteral("Probability that an answer is lost."), QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption corrupt(QStringLiteral("corrupt"), QStringLiteral("Probability that one byte of an answer is damaged."), QStringLiteral("P"), QStringLiteral("0"));
    const QCommandLineOption seed(QStringLiteral("seed"), QStringLiteral("Seed of the fault injection."), QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption frozen(QStringLiteral("frozen"), QStringLiteral("Values stay as described instead of growing between reads."));
    const QCommandLineOption quiet(QStringLiteral("quiet"), QStringLiteral("No frame log on standard error."));
    parser.addOptions({pty, tcp, tolvar, client, busFile, dump, net, delay, lineBaud, wire, drop, corrupt, seed, frozen, quiet});
    parser.process(app);

    std::unique_ptr<Bus> bus;
    if (parser.isSet(busFile)) {
        QFile file(parser.value(busFile));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        QString error;
        bus = Bus::fromJson(file.readAll(), error);
        if (!bus)
            return fail(QStringLiteral("%1: %2").arg(file.fileName(), error));
    } else {
        bus = Bus::demo();
    }
    if (parser.isSet(dump)) {
        QTextStream(stdout) << bus->toJson().toJson(QJsonDocument::Indented);
        return 0;
    }

    const int transports = int(parser.isSet(pty)) + int(parser.isSet(tcp)) + int(parser.isSet(tolvar)) + int(parser.isSet(client));
    if (transports != 1)
        return fail(QStringLiteral("give exactly one of --pty, --tcp, --tolvar-server, --gateway-client (see --help)"));

    LineTiming timing;
    bool ok = false;
    timing.replyDelayMs = parser.value(delay).toInt(&ok);
    if (!ok || timing.replyDelayMs < 0)
        return fail(QStringLiteral("--reply-delay wants milliseconds"));
    if (parser.isSet(wire)) {
        timing.wireBaud = parser.value(wire).toInt(&ok);
        if (!ok || timing.wireBaud < 50 || timing.wireBaud > 115200)
            return fail(QStringLiteral("--wire-timing wants a speed of 50..115200 Bd"));
        // An incomplete frame must survive the gaps of a slow line.
        timing.idleMs = std::max(timing.idleMs, 3 * 11000 / timing.wireBaud);
    }
    if (parser.isSet(lineBaud)) {
        timing.lineBaud = parser.value(lineBaud).toInt(&ok);
        if (!ok || timing.lineBaud < 50 || timing.lineBaud > 115200)
            return fail(QStringLiteral("--line-baud wants a speed of 50..115200 Bd"));
    }
    FaultOptions faults;
    if (!parseProbability(parser.value(drop), faults.drop) || !parseProbability(parser.value(corrupt), faults.corrupt))
        return fail(QStringLiteral("--drop and --corrupt want a probability 0..1"));
    faults.seed = parser.value(seed).toUInt(&ok);
    if (!ok)
        return fail(QStringLiteral("--seed wants a number"));
    bus->setFaults(faults);
    bus->setFrozen(parser.isSet(frozen));
    GatewayNumber netNumber;
    if (!ParseGatewayNumber(parser.value(net), netNumber))
        return fail(QStringLiteral("--net-number wants a.b.c.d"));
    if (parser.isSet(quiet))
        SetSimLogSink([](const QString &) {});

    quitOnSignals(app);
    SimLog(QStringLiteral("bus with %1 devices").arg(bus->devices().size()));

    std::unique_ptr<QObject> transport;
    if (parser.isSet(pty)) {
        auto t = std::make_unique<PtyTransport>(*bus, timing);
        QString error;
        if (!t->open(parser.value(pty), error))
            return fail(error);
        announce(t->devicePath());
        transport = std::move(t);
    } else if (parser.isSet(tcp) || parser.isSet(tolvar)) {
        quint16 port = 0;
        const QString portText = parser.isSet(tcp) ? parser.value(tcp) : parser.value(tolvar);
        if (!parsePort(portText, port))
            return fail(QStringLiteral("not a port: %1").arg(portText));
        quint16 bound = 0;
        if (parser.isSet(tcp)) {
            auto t = std::make_unique<RawTcpServer>(*bus, timing);
            if (!t->listen(port))
                return fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
            bound = t->port();
            transport = std::move(t);
        } else {
            auto t = std::make_unique<TolvarServer>(*bus, netNumber, timing);
            if (!t->listen(port))
                return fail(QStringLiteral("cannot listen on 127.0.0.1:%1").arg(port));
            bound = t->port();
            transport = std::move(t);
        }
        announce(QStringLiteral("listening on 127.0.0.1:%1").arg(bound));
    } else {
        const QString target = parser.value(client);
        const qsizetype colon = target.lastIndexOf(QLatin1Char(':'));
        quint16 port = 0;
        if (colon <= 0 || !parsePort(target.mid(colon + 1), port) || port == 0)
            return fail(QStringLiteral("--gateway-client wants HOST:PORT"));
        auto t = std::make_unique<GatewayClient>(*bus, netNumber, timing);
        t->start(target.left(colon), port);
        announce(QStringLiteral("connecting to %1").arg(target));
        transport = std::move(t);
    }
    const int rc = app.exec();
    transport.reset();
    return rc;
}
