#include "lib/Transports.h"

#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "lib/GatewayPackets.h"
#include "lib/SimLog.h"

namespace ravset::sim {

// ---- AnswerPacer ------------------------------------------------------------------------

AnswerPacer::AnswerPacer(const LineTiming &timing, Writer writer, QObject *parent)
    : QObject(parent), m_timing(timing), m_writer(std::move(writer))
{
    m_delay.setSingleShot(true);
    m_chunk.setTimerType(Qt::PreciseTimer);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        if (m_queue.isEmpty())
            return;
        const BusAnswer answer = m_queue.dequeue();
        m_currentBaud = answer.baud > 0 ? answer.baud : m_timing.wireBaud;
        if (m_timing.wireBaud <= 0 || m_currentBaud <= 0) {
            m_writer(answer.bytes);
            startNext();
            return;
        }
        m_current = answer.bytes;
        m_sent = 0;
        m_started.start();
        m_chunk.start(5);
    });
    connect(&m_chunk, &QTimer::timeout, this, &AnswerPacer::tick);
}

int AnswerPacer::wireMs(const BusAnswer &answer) const
{
    const int baud = answer.baud > 0 ? answer.baud : m_timing.wireBaud;
    if (m_timing.wireBaud <= 0 || baud <= 0)
        return 0;
    return static_cast<int>(std::ceil(answer.bytes.size() * 11000.0 / baud));
}

void AnswerPacer::send(const BusAnswer &answer)
{
    m_queue.enqueue(answer);
    if (m_current.isEmpty() && !m_delay.isActive())
        startNext();
}

void AnswerPacer::startNext()
{
    if (!m_queue.isEmpty())
        m_delay.start(std::max(0, m_timing.replyDelayMs));
}

void AnswerPacer::tick()
{
    // A byte is on the wire once its 11 bits (start, 8 data, parity, stop) have gone by.
    const qint64 due = std::min<qint64>(m_current.size(), m_started.elapsed() * m_currentBaud / 11000);
    if (due > m_sent) {
        m_writer(m_current.mid(m_sent, static_cast<int>(due) - m_sent));
        m_sent = static_cast<int>(due);
    }
    if (m_sent >= m_current.size()) {
        m_chunk.stop();
        m_current.clear();
        startNext();
    }
}

// ---- LineSession ------------------------------------------------------------------------

namespace {
constexpr int RadioPollMs = 20; // how finely radio output keeps its periods
} // namespace

LineSession::LineSession(Bus &bus, const QString &name, const LineTiming &timing, AnswerPacer::Writer writer,
                         QObject *parent, LineBaud lineBaudSource)
    : QObject(parent), m_bus(bus), m_lineBaud(std::move(lineBaudSource)), m_fixedBaud(timing.lineBaud), m_name(name),
      m_writer(writer), m_pacer(timing, std::move(writer), this)
{
    connect(&m_radio, &QTimer::timeout, this, &LineSession::sendRadioOutput);
    m_radio.start(RadioPollMs);
    m_idle.setSingleShot(true);
    m_idle.setInterval(timing.idleMs);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        for (const BusAnswer &a : m_bus.lineIdle(m_cutter, m_name, lineBaud()))
            m_pacer.send(a);
    });
}

void LineSession::sendRadioOutput()
{
    for (const QByteArray &bytes : m_bus.radioOutput(m_name)) {
        SimLog(QStringLiteral("%1 radio: %2").arg(m_name, MaskedLogDump(bytes)));
        m_writer(bytes);
    }
}

void LineSession::receive(const QByteArray &bytes)
{
    for (const BusAnswer &a : m_bus.hear(m_cutter, bytes, m_name, lineBaud()))
        m_pacer.send(a);
    if (m_cutter.hasPending())
        m_idle.start();
    else
        m_idle.stop();
}

// ---- RawTcpServer -----------------------------------------------------------------------

RawTcpServer::RawTcpServer(Bus &bus, const LineTiming &timing, QObject *parent)
    : QObject(parent), m_bus(bus), m_timing(timing), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &RawTcpServer::accept);
}

bool RawTcpServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }
quint16 RawTcpServer::port() const { return m_server->serverPort(); }

void RawTcpServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        const QString name = QStringLiteral("tcp %1").arg(socket->peerPort());
        SimLog(QStringLiteral("%1: connected").arg(name));
        auto *session = new LineSession(m_bus, name, m_timing, [socket](const QByteArray &bytes) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(bytes);
        }, socket);
        connect(socket, &QTcpSocket::readyRead, session, [socket, session] { session->receive(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [socket, name] {
            SimLog(QStringLiteral("%1: disconnected").arg(name));
            socket->deleteLater();
        });
    }
}

// ---- GatewaySession ---------------------------------------------------------------------

namespace {
constexpr int HalfPacketMs = 1000;   // a packet not complete by then is dropped
constexpr int GatewayWaitMs = 200;   // how long the gateway listens for a meter before giving up
} // namespace

GatewaySession::GatewaySession(Bus &bus, QTcpSocket *socket, const GatewayNumber &own, const LineTiming &timing,
                               QObject *parent)
    : QObject(parent), m_bus(bus), m_socket(socket), m_own(own), m_timing(timing),
      m_name(QStringLiteral("gateway %1").arg(socket->peerPort())), m_wireTime(timing, [](const QByteArray &) {}, this)
{
    m_halfPacket.setSingleShot(true);
    connect(&m_halfPacket, &QTimer::timeout, this, [this] {
        SimLog(QStringLiteral("%1: incomplete packet of %2 bytes dropped: %3").arg(m_name).arg(m_buffer.size()).arg(MaskedLogDump(m_buffer)));
        m_buffer.clear();
    });
    connect(socket, &QTcpSocket::readyRead, this, &GatewaySession::readPackets);
}

void GatewaySession::greet()
{
    SimLog(QStringLiteral("%1: greeting as %2").arg(m_name, m_own.text()));
    if (m_socket)
        m_socket->write(BuildGreetingPacket(m_own));
}

void GatewaySession::readPackets()
{
    if (!m_socket)
        return;
    m_buffer += m_socket->readAll();
    while (!m_buffer.isEmpty()) {
        if (m_buffer.at(0) != 0x01) {
            // No packet starts here: skip to the next possible start byte.
            qsizetype next = m_buffer.indexOf(char(0x01));
            if (next < 0)
                next = m_buffer.size();
            SimLog(QStringLiteral("%1: skipped %2 bytes outside any packet: %3").arg(m_name).arg(next).arg(MaskedLogDump(m_buffer.left(next))));
            m_buffer.remove(0, next);
            continue;
        }
        if (m_buffer.size() < packetLayout::Size)
            break;
        const QByteArray packet = m_buffer.left(packetLayout::Size);
        m_buffer.remove(0, packetLayout::Size);
        servePacket(packet);
    }
    if (m_buffer.isEmpty())
        m_halfPacket.stop();
    else
        m_halfPacket.start(HalfPacketMs);
}

void GatewaySession::servePacket(const QByteArray &packet)
{
    const GatewayRequest request = ReadRequestPacket(packet, m_own);
    if (!request.ok()) {
        SimLog(QStringLiteral("%1: bad packet (flags %2 %3): %4").arg(m_name)
                   .arg(request.firstFlags, 2, 16, QLatin1Char('0')).arg(request.secondFlags, 2, 16, QLatin1Char('0'))
                   .arg(MaskedLogDump(packet)));
        sendLater(BuildStatusPacket(m_own, request.counter, 1, request.firstFlags, request.secondFlags), m_timing.replyDelayMs);
        return;
    }
    FrameCutter cutter;
    QList<BusAnswer> answers = m_bus.hear(cutter, request.content, m_name, m_timing.lineBaud);
    answers += m_bus.lineIdle(cutter, m_name, m_timing.lineBaud);
    if (answers.isEmpty()) {
        sendLater(BuildStatusPacket(m_own, request.counter, 1, 0, flags::Timeout), m_timing.replyDelayMs + GatewayWaitMs);
        return;
    }
    QByteArray carried;
    int wireMs = 0;
    for (const BusAnswer &a : answers) {
        carried += a.bytes;
        wireMs += m_wireTime.wireMs(a);
    }
    sendLater(BuildDataPacket(m_own, request.counter, request.kind, carried), m_timing.replyDelayMs + wireMs);
}

void GatewaySession::sendLater(const QByteArray &packet, int delayMs)
{
    QTimer::singleShot(delayMs, this, [this, packet] {
        if (m_socket && m_socket->state() == QAbstractSocket::ConnectedState)
            m_socket->write(packet);
    });
}

// ---- TolvarServer -----------------------------------------------------------------------

TolvarServer::TolvarServer(Bus &bus, const GatewayNumber &own, const LineTiming &timing, QObject *parent)
    : QObject(parent), m_bus(bus), m_own(own), m_timing(timing), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &TolvarServer::accept);
}

bool TolvarServer::listen(quint16 port) { return m_server->listen(QHostAddress::LocalHost, port); }
quint16 TolvarServer::port() const { return m_server->serverPort(); }

void TolvarServer::accept()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *session = new GatewaySession(m_bus, socket, m_own, m_timing, socket);
        SimLog(QStringLiteral("gateway %1: connected").arg(socket->peerPort()));
        connect(socket, &QTcpSocket::disconnected, this, [socket] {
            SimLog(QStringLiteral("gateway %1: disconnected").arg(socket->peerPort()));
            socket->deleteLater();
        });
        session->greet();
    }
}

// ---- GatewayClient ----------------------------------------------------------------------

GatewayClient::GatewayClient(Bus &bus, const GatewayNumber &own, const LineTiming &timing, QObject *parent)
    : QObject(parent), m_bus(bus), m_own(own), m_timing(timing)
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(1000);
    connect(&m_retry, &QTimer::timeout, this, &GatewayClient::connectNow);
}

void GatewayClient::start(const QString &host, quint16 port)
{
    m_host = host;
    m_port = port;
    connectNow();
}

void GatewayClient::connectNow()
{
    auto *socket = new QTcpSocket(this);
    m_socket = socket;
    connect(socket, &QTcpSocket::connected, this, &GatewayClient::onConnected);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        if (socket == m_socket)
            onDropped();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (socket != m_socket)
            return;
        SimLog(QStringLiteral("gateway client: %1").arg(socket->errorString()));
        if (socket->state() != QAbstractSocket::ConnectedState)
            onDropped();
    });
    socket->connectToHost(m_host, m_port);
}

void GatewayClient::onConnected()
{
    SimLog(QStringLiteral("gateway client: connected to %1:%2").arg(m_host).arg(m_port));
    m_session = new GatewaySession(m_bus, m_socket, m_own, m_timing, m_socket);
    m_session->greet();
}

void GatewayClient::onDropped()
{
    SimLog(QStringLiteral("gateway client: connection to %1:%2 down, trying again in 1 s").arg(m_host).arg(m_port));
    QTcpSocket *socket = m_socket;
    m_socket = nullptr;
    m_session = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    m_retry.start();
}

// ---- PtyTransport -----------------------------------------------------------------------

PtyTransport::PtyTransport(Bus &bus, const LineTiming &timing, QObject *parent)
    : QObject(parent), m_bus(bus), m_timing(timing)
{
}

PtyTransport::~PtyTransport()
{
    if (!m_link.isEmpty() && QFileInfo(m_link).isSymLink() && QFileInfo(m_link).symLinkTarget() == m_device)
        ::unlink(QFile::encodeName(m_link).constData());
    if (m_slaveKeeper >= 0)
        ::close(m_slaveKeeper);
    if (m_master >= 0)
        ::close(m_master);
}

bool PtyTransport::open(const QString &link, QString &error)
{
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        error = QStringLiteral("cannot open a pseudo-terminal: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    m_device = QString::fromLocal8Bit(::ptsname(m_master));
    m_slaveKeeper = ::open(QFile::encodeName(m_device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_slaveKeeper < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(m_device, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Raw line: no echo of the answers back into the simulator, no line editing.
    termios tio{};
    if (::tcgetattr(m_slaveKeeper, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slaveKeeper, TCSANOW, &tio);
    }
    if (!link.isEmpty()) {
        const QFileInfo info(link);
        if (info.exists() || info.isSymLink()) {
            if (!info.isSymLink()) {
                error = QStringLiteral("%1 exists and is not a symbolic link; not replaced").arg(link);
                return false;
            }
            ::unlink(QFile::encodeName(link).constData());
        }
        if (::symlink(QFile::encodeName(m_device).constData(), QFile::encodeName(link).constData()) != 0) {
            error = QStringLiteral("cannot make the link %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        m_link = QFileInfo(link).absoluteFilePath();
    }
    m_session = new LineSession(m_bus, QStringLiteral("pty"), m_timing, [this](const QByteArray &b) { writeMaster(b); }, this,
                                [this] { return lineBaud(); });
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyTransport::readMaster);
    return true;
}

void PtyTransport::readMaster()
{
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n > 0) {
            m_session->receive(QByteArray(buffer, static_cast<int>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read for now
    }
}

int PtyTransport::lineBaud() const
{
    termios tio{};
    if (m_slaveKeeper < 0 || ::tcgetattr(m_slaveKeeper, &tio) != 0)
        return 0;
    switch (::cfgetospeed(&tio)) {
    case B300: return 300;
    case B600: return 600;
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    default: return 0;
    }
}

void PtyTransport::writeMaster(const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        SimLog(QStringLiteral("pty: %1 answer bytes lost, nobody reads the line").arg(bytes.size() - done));
        return;
    }
}

} // namespace ravset::sim
