#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <functional>

#include "lib/Bus.h"
#include "lib/FrameCutter.h"
#include "lib/GatewayPackets.h"

class QTcpServer;
class QTcpSocket;
class QSocketNotifier;

namespace ravset::sim {

// How answers leave the simulated bus.
struct LineTiming {
    int replyDelayMs = 0;   // between the end of a request and the first answer byte
    int wireBaud = 0;       // >0: every answer byte takes 11 bit times at this speed
    // Bytes of an incomplete frame are dropped after the line has been quiet this long.
    int idleMs = 300;
    // The speed the master talks at on a TCP transport (0: not known, every meter hears).
    // The pseudo-terminal reads it from the line the program set up instead.
    int lineBaud = 0;
};

// Sends answers as a meter would: after the reply delay, and with wire timing byte by
// byte in timed chunks, never blocking the event loop.
class AnswerPacer : public QObject {
    Q_OBJECT
public:
    using Writer = std::function<void(const QByteArray &)>;
    AnswerPacer(const LineTiming &timing, Writer writer, QObject *parent = nullptr);
    void send(const BusAnswer &answer);
    // Time the answer takes on the wire (0 without wire timing).
    int wireMs(const BusAnswer &answer) const;

private:
    void startNext();
    void tick();

    LineTiming m_timing;
    Writer m_writer;
    QQueue<BusAnswer> m_queue;
    QByteArray m_current;
    int m_currentBaud = 0;
    int m_sent = 0;
    QElapsedTimer m_started;
    QTimer m_delay;
    QTimer m_chunk;
};

// One byte stream to the bus (a TCP client of the LAN adapter, the pseudo-terminal): cuts
// frames, has the bus answer them and paces the answers back.
class LineSession : public QObject {
    Q_OBJECT
public:
    // `lineBaud` gives the master's current speed; without it the timing's lineBaud holds.
    using LineBaud = std::function<int()>;
    LineSession(Bus &bus, const QString &name, const LineTiming &timing, AnswerPacer::Writer writer,
                QObject *parent = nullptr, LineBaud lineBaud = {});
    void receive(const QByteArray &bytes);

private:
    void sendRadioOutput();
    int lineBaud() const { return m_lineBaud ? m_lineBaud() : m_fixedBaud; }

    Bus &m_bus;
    LineBaud m_lineBaud;
    int m_fixedBaud = 0;
    QString m_name;
    FrameCutter m_cutter;
    AnswerPacer::Writer m_writer;
    AnswerPacer m_pacer;
    QTimer m_idle;
    QTimer m_radio; // collects what receivers pass on unasked
};

// The LAN serial adapter: raw M-Bus bytes over TCP on 127.0.0.1.
class RawTcpServer : public QObject {
    Q_OBJECT
public:
    RawTcpServer(Bus &bus, const LineTiming &timing, QObject *parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const;

private:
    void accept();
    Bus &m_bus;
    LineTiming m_timing;
    QTcpServer *m_server;
};

// One gateway connection: greets, reassembles 300-byte request packets, has the bus answer
// what they carry and sends back the response packets.
class GatewaySession : public QObject {
    Q_OBJECT
public:
    GatewaySession(Bus &bus, QTcpSocket *socket, const GatewayNumber &own, const LineTiming &timing,
                   QObject *parent = nullptr);
    void greet();

private:
    void readPackets();
    void servePacket(const QByteArray &packet);
    void sendLater(const QByteArray &packet, int delayMs);

    Bus &m_bus;
    QPointer<QTcpSocket> m_socket;
    GatewayNumber m_own;
    LineTiming m_timing;
    QString m_name;
    QByteArray m_buffer;
    QTimer m_halfPacket;
    AnswerPacer m_wireTime; // used only to price answers in wire time
};

// The Tolvar-2 server version: a TCP server on 127.0.0.1 whose clients speak gateway packets.
class TolvarServer : public QObject {
    Q_OBJECT
public:
    TolvarServer(Bus &bus, const GatewayNumber &own, const LineTiming &timing, QObject *parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const;

private:
    void accept();
    Bus &m_bus;
    GatewayNumber m_own;
    LineTiming m_timing;
    QTcpServer *m_server;
};

// The client version of the gateways: connects in to the program's listener, greets and
// serves packets; when the connection drops it tries again every second.
class GatewayClient : public QObject {
    Q_OBJECT
public:
    GatewayClient(Bus &bus, const GatewayNumber &own, const LineTiming &timing, QObject *parent = nullptr);
    void start(const QString &host, quint16 port);

private:
    void connectNow();
    void onConnected();
    void onDropped();

    Bus &m_bus;
    GatewayNumber m_own;
    LineTiming m_timing;
    QString m_host;
    quint16 m_port = 0;
    QTcpSocket *m_socket = nullptr;
    GatewaySession *m_session = nullptr;
    QTimer m_retry;
};

// A pseudo-terminal standing in for the serial port and level converter: the program opens
// the link (or the device it points to) as its COM port.
class PtyTransport : public QObject {
    Q_OBJECT
public:
    PtyTransport(Bus &bus, const LineTiming &timing, QObject *parent = nullptr);
    ~PtyTransport() override;
    // Opens the pseudo-terminal and points `link` at it; false with `error` set on failure.
    bool open(const QString &link, QString &error);
    QString devicePath() const { return m_device; }

private:
    void readMaster();
    void writeMaster(const QByteArray &bytes);
    // The speed the program set on its side of the pseudo-terminal (0 when unreadable).
    int lineBaud() const;

    Bus &m_bus;
    LineTiming m_timing;
    int m_master = -1;
    int m_slaveKeeper = -1; // keeps the slave side open so the master never reads EIO
    QString m_device;
    QString m_link;
    QSocketNotifier *m_notifier = nullptr;
    LineSession *m_session = nullptr;
};

} // namespace ravset::sim
