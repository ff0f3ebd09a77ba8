// The request cycle against a scripted peer behind the LAN adapter: what each answer comes
// out as, when a request ends (at its tick, or at its complete answer), the retry rule, the
// stale input before a send, a lost link and a stop.
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <memory>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "engine/bus/BusArbiter.h"
#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "engine/link/Channel.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"

using namespace ravset;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(QByteArray(text)); }

// One piece of an answer, `afterMs` after the request (or the piece before it).
struct Piece {
    int afterMs = 0;
    QByteArray bytes;
};
using Script = QList<Piece>;

// A peer that answers each request it knows with its pieces, in time: behind the LAN
// adapter (a loopback TCP server) or on the serial line (the master side of a
// pseudo-terminal whose slave the channel opens).
class ScriptedPeer : public QObject {
public:
    explicit ScriptedPeer(bool serial)
    {
        if (serial) {
            int slave = -1;
            char name[128] = {};
            if (::openpty(&m_master, &slave, name, nullptr, nullptr) != 0)
                qFatal("no pseudo-terminal");
            ::close(slave); // the channel opens it by name
            ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
            device = QString::fromLatin1(name);
            m_notifier = std::make_unique<QSocketNotifier>(m_master, QSocketNotifier::Read);
            connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
                char buffer[512];
                const ssize_t n = ::read(m_master, buffer, sizeof buffer);
                if (n > 0)
                    onData(QByteArray(buffer, int(n)));
            });
            return;
        }
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                m_socket = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onData(s->readAll()); });
            }
        });
    }
    ~ScriptedPeer() override { closeMaster(); }
    quint16 port() const { return m_server.serverPort(); }
    QString device; // the serial line's device

    QHash<QByteArray, Script> answers;
    QList<QByteArray> received;
    QByteArray hangUpOn;
    void write(const QByteArray &bytes)
    {
        if (m_master >= 0)
            (void)!::write(m_master, bytes.constData(), size_t(bytes.size()));
        else if (m_socket)
            m_socket->write(bytes);
    }
    void hangUp()
    {
        if (m_master >= 0)
            closeMaster();
        else if (m_socket)
            m_socket->disconnectFromHost();
    }

private:
    void closeMaster()
    {
        m_notifier.reset();
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }
    // Requests sent back to back may come in one read: each frame by its own length.
    void onData(const QByteArray &bytes)
    {
        m_pending += bytes;
        while (!m_pending.isEmpty()) {
            const auto first = std::uint8_t(m_pending.at(0));
            qsizetype size = m_pending.size();
            if (first == mbus::ShortStart)
                size = 5;
            else if (first == mbus::LongStart && m_pending.size() > 1)
                size = std::uint8_t(m_pending.at(1)) + 6;
            if (m_pending.size() < size)
                return;
            const QByteArray request = m_pending.left(size);
            m_pending.remove(0, size);
            answer(request);
        }
    }
    void answer(const QByteArray &request)
    {
        received << request;
        if (request == hangUpOn) {
            hangUp();
            return;
        }
        int at = 0;
        for (const Piece &piece : answers.value(request)) {
            at += piece.afterMs;
            QTimer::singleShot(at, Qt::PreciseTimer, this, [this, bytes = piece.bytes] { write(bytes); });
        }
    }
    QTcpServer m_server;
    QTcpSocket *m_socket = nullptr;
    int m_master = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_pending;
};

// A run that only holds the bus, for the lost link between two requests.
class HoldingRun : public BusRun {
public:
    explicit HoldingRun(BusArbiter &arbiter) : BusRun(arbiter, QStringLiteral("holding"), {}, {}) {}
    void start() { markStarted(); }
    void GiveWay() override { markFinished(); }
};

const QByteArray Probe = hex("680B0B6853FD52785634120000FFFF0916"); // a selection of 12345678
const QByteArray Read5 = BuildShortFrame(mbus::REQ_UD2, 5);
const QByteArray Answer5 = BuildLongFrame(mbus::RSP_UD, 5, 0x72, hex("78563412"));

Request FrameRequest(const QByteArray &telegram, AnswerShape shape = AnswerShape::Frame)
{
    Request request;
    request.sending.telegram = telegram;
    request.shape = shape;
    return request;
}

} // namespace

Q_DECLARE_METATYPE(ravset::RequestOutcome::Kind)
Q_DECLARE_METATYPE(ravset::Damage)
Q_DECLARE_METATYPE(ravset::AnswerShape)

class TstRequestCycle : public QObject {
    Q_OBJECT

    std::unique_ptr<ScriptedPeer> peer;
    std::unique_ptr<ActivityLog> log;
    std::unique_ptr<LiveSettings> settings;
    std::unique_ptr<Channel> channel;
    std::unique_ptr<BusArbiter> arbiter;
    std::unique_ptr<HoldingRun> run;
    std::unique_ptr<RequestCycle> cycle;
    QList<RequestOutcome> seen;

    // The peer on the serial line (whose speed the channel knows, 9600 Bd: a selection's
    // window is 104 ms) or behind the LAN adapter (whose line speed is the adapter's own).
    void connectOver(bool serial)
    {
        peer = std::make_unique<ScriptedPeer>(serial);
        DialogSettings v = settings->values;
        v.usePlexa = !serial;
        v.remoteIp = QStringLiteral("127.0.0.1");
        v.remotePort = QString::number(peer->port());
        v.ethTimeout = 5;
        v.comName = peer->device;
        v.comSpeed = QStringLiteral("9600");
        v.comParity = QStringLiteral("None");
        settings->setValues(v);
        QVERIFY(channel->OpenChannel());
    }
    void setEarly(bool on)
    {
        DialogSettings v = settings->values;
        v.earlyAnswer = on;
        settings->setValues(v);
    }
    // The outcome of one request, waited for (the timeout is well below the wait).
    RequestOutcome exchange(const Request &request)
    {
        const qsizetype before = seen.size();
        cycle->Send(request);
        if (!QTest::qWaitFor([&] { return seen.size() > before; }, 10000))
            qFatal("no outcome");
        return seen.last();
    }

private Q_SLOTS:
    void init()
    {
        log = std::make_unique<ActivityLog>();
        settings = std::make_unique<LiveSettings>();
        // Long enough that "came at its complete answer" and "came at the tick" never mix up
        // on a busy machine.
        settings->setResponseTimeoutMs(1500);
        channel = std::make_unique<Channel>(*log, *settings);
        arbiter = std::make_unique<BusArbiter>();
        run = std::make_unique<HoldingRun>(*arbiter);
        cycle = std::make_unique<RequestCycle>(*channel, run.get());
        seen.clear();
        connect(cycle.get(), &RequestCycle::finished, this, [this](const RequestOutcome &o) { seen << o; });
    }
    void cleanup()
    {
        cycle.reset();
        run.reset();
        arbiter.reset();
        channel.reset();
        peer.reset();
        settings.reset();
        log.reset();
    }

    // Each answer's outcome, and whether the request ended at its complete answer (early)
    // or at its tick. Only a complete answer that passes every check ends it early; a
    // selection waits out its window so that a second meter inside it is a collision, and
    // where the line's speed is the adapter's own it waits its whole timeout.
    void outcomes_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<AnswerShape>("shape");
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("earlyAnswer");
        QTest::addColumn<RequestOutcome::Kind>("kind");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<bool>("early");
        using O = RequestOutcome;
        const QByteArray text = "set rtra=1";
        QByteArray badSum = Answer5;
        badSum[badSum.size() - 2] = char(badSum.at(badSum.size() - 2) + 1);
        const Script one{{0, hex("E5")}};
        const Script lateSecond{{0, hex("E5")}, {700, hex("E5")}};
        QTest::newRow("answer, timed") << true << Read5 << AnswerShape::Frame << Script{{0, Answer5}} << false
                                       << O::Answer << Damage::None << false;
        QTest::newRow("answer, early") << true << Read5 << AnswerShape::Frame << Script{{0, Answer5}} << true
                                       << O::Answer << Damage::None << true;
        QTest::newRow("answer, early, LAN adapter") << false << Read5 << AnswerShape::Frame << Script{{0, Answer5}}
                                                    << true << O::Answer << Damage::None << true;
        QTest::newRow("answer in two pieces, early")
            << true << Read5 << AnswerShape::Frame << Script{{0, Answer5.left(6)}, {60, Answer5.mid(6)}} << true
            << O::Answer << Damage::None << true;
        QTest::newRow("acknowledge, early") << true << Read5 << AnswerShape::Frame << one << true << O::Acknowledge
                                            << Damage::None << true;
        QTest::newRow("silence") << true << Read5 << AnswerShape::Frame << Script{} << true << O::Silence
                                 << Damage::None << false;
        QTest::newRow("wrong sum waits its timeout") << true << Read5 << AnswerShape::Frame << Script{{0, badSum}}
                                                     << true << O::Damaged << Damage::Checksum << false;
        QTest::newRow("answer cut short") << true << Read5 << AnswerShape::Frame << Script{{0, Answer5.chopped(3)}}
                                          << true << O::Damaged << Damage::Length << false;
        QTest::newRow("selection, one meter, early") << true << Probe << AnswerShape::Selection << one << true
                                                     << O::Acknowledge << Damage::None << true;
        QTest::newRow("selection, second meter inside the window")
            << true << Probe << AnswerShape::Selection << Script{{0, hex("E5")}, {30, hex("E5")}} << true
            << O::Damaged << Damage::Collision << true;
        QTest::newRow("selection, a late answer after the window") << true << Probe << AnswerShape::Selection
                                                                   << lateSecond << true << O::Acknowledge
                                                                   << Damage::None << true;
        QTest::newRow("selection, timed, the late answer counts") << true << Probe << AnswerShape::Selection
                                                                  << lateSecond << false << O::Damaged
                                                                  << Damage::Collision << false;
        QTest::newRow("selection, LAN adapter, line speed unknown") << false << Probe << AnswerShape::Selection << one
                                                                    << true << O::Acknowledge << Damage::None
                                                                    << false;
        QTest::newRow("text reply, early") << true << text << AnswerShape::TextLines
                                           << Script{{0, "Don"}, {40, "e!\n"}} << true << O::Text << Damage::None
                                           << true;
        QTest::newRow("text reply without its line feed") << true << text << AnswerShape::TextLines
                                                          << Script{{0, "Done!"}} << true << O::Text << Damage::None
                                                          << false;
    }
    void outcomes()
    {
        QFETCH(bool, serial);
        QFETCH(QByteArray, request);
        QFETCH(AnswerShape, shape);
        QFETCH(Script, script);
        QFETCH(bool, earlyAnswer);
        QFETCH(RequestOutcome::Kind, kind);
        QFETCH(Damage, damage);
        QFETCH(bool, early);
        connectOver(serial);
        setEarly(earlyAnswer);
        peer->answers[request] = script;
        const RequestOutcome outcome = exchange(FrameRequest(request, shape));
        QCOMPARE(outcome.kind, kind);
        QCOMPARE(outcome.damage, damage);
        QCOMPARE(outcome.early, early);
        QCOMPARE(outcome.failures, 0);
        if (kind == RequestOutcome::Answer)
            QCOMPARE(outcome.bytes, Answer5);
        QCOMPARE(peer->received, QList<QByteArray>{request});
        QVERIFY(!cycle->busy());
    }

    // Retry sends what the rule says, with its line, until the allowance is used up; a
    // request that continues the count shares the allowance of the one before it.
    void retryRule()
    {
        connectOver(true);
        setEarly(true);
        settings->setResponseTimeoutMs(200); // every request here is silent
        const QByteArray reset = BuildShortFrame(mbus::SND_NKE, 5);
        Request request = FrameRequest(Read5);
        request.sending.lineAfter = QStringLiteral("Reading device 5");
        request.retry.retries = 2;
        request.retry.resend = [] { return LinkReset(5); };
        request.retry.lineBefore = [](int attempt) { return QStringLiteral("again %1").arg(attempt); };
        QCOMPARE(exchange(request).kind, RequestOutcome::Silence);
        QVERIFY(cycle->Retry());
        QTRY_COMPARE(seen.size(), 2);
        QCOMPARE(seen.last().failures, 1);
        Request next = request;
        next.retry.continueCount = true;
        QCOMPARE(exchange(next).failures, 1);
        QVERIFY(cycle->Retry());
        QTRY_COMPARE(seen.size(), 4);
        QVERIFY(!cycle->Retry()); // three failures with two retries allowed
        QCOMPARE(cycle->failures(), 3);
        QCOMPARE(peer->received, (QList<QByteArray>{Read5, reset, Read5, reset}));
        QCOMPARE(log->lines().count(QStringLiteral("Reading device 5")), 2);
        QVERIFY(log->lines().contains(QStringLiteral("again 1")));
        QVERIFY(log->lines().contains(QStringLiteral("again 2")));
        // A fresh request starts its own count.
        exchange(FrameRequest(Read5));
        QCOMPARE(seen.last().failures, 0);
    }

    // Bytes that came before a request went out are no answer to it, on a line that keeps
    // them in the port's queue and on one that keeps them in the channel's buffer.
    void staleInputIsNoAnswer_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::newRow("serial line") << true;
        QTest::newRow("LAN adapter") << false;
    }
    void staleInputIsNoAnswer()
    {
        QFETCH(bool, serial);
        connectOver(serial);
        setEarly(false);
        peer->answers[Read5] = {{0, Answer5}};
        Sending unasked;
        unasked.telegram = Read5;
        cycle->Post(unasked); // its answer is left waiting
        QTRY_COMPARE(channel->PeekAnswer(), Answer5);
        const QByteArray other = BuildShortFrame(mbus::REQ_UD2, 6);
        const RequestOutcome outcome = exchange(FrameRequest(other));
        QCOMPARE(outcome.kind, RequestOutcome::Silence);
    }

    // The link going away ends the wait at once; while the owner run holds the bus it is
    // reported between requests too.
    void lostLink_data()
    {
        QTest::addColumn<bool>("betweenRequests");
        QTest::newRow("during a request") << false;
        QTest::newRow("between requests") << true;
    }
    void lostLink()
    {
        QFETCH(bool, betweenRequests);
        connectOver(false);
        setEarly(false);
        run->start();
        if (betweenRequests) {
            peer->answers[Read5] = {{0, Answer5}};
            exchange(FrameRequest(Read5));
            peer->hangUp();
        } else {
            peer->hangUpOn = Read5;
            cycle->Send(FrameRequest(Read5));
        }
        QTRY_VERIFY(!seen.isEmpty() && seen.last().kind == RequestOutcome::LinkLost);
        QVERIFY(!seen.last().reason.isEmpty());
        QVERIFY(!cycle->busy());
    }

    // Stop ends a request without an outcome: the next outcome is the next request's.
    void stopEndsWithoutOutcome()
    {
        connectOver(true);
        setEarly(false);
        peer->answers[Read5] = {{0, Answer5}};
        cycle->Send(FrameRequest(BuildShortFrame(mbus::REQ_UD2, 6)));
        cycle->Stop();
        QVERIFY(!cycle->busy());
        QVERIFY(!cycle->timer().isActive());
        const RequestOutcome outcome = exchange(FrameRequest(Read5));
        QCOMPARE(seen.size(), 1);
        QCOMPARE(outcome.kind, RequestOutcome::Answer);
    }

    // A request given up while its meter is still answering (a stopped run): its answer,
    // coming after the next request of another run's cycle would have gone out, is dropped
    // and never taken for that one's, at either pacing.
    void lateAnswerOfAStoppedRequest_data()
    {
        QTest::addColumn<bool>("serial");
        QTest::addColumn<bool>("early");
        QTest::newRow("serial line, timed") << true << false;
        QTest::newRow("serial line, early") << true << true;
        QTest::newRow("LAN adapter, timed") << false << false;
        QTest::newRow("LAN adapter, early") << false << true;
    }
    void lateAnswerOfAStoppedRequest()
    {
        QFETCH(bool, serial);
        QFETCH(bool, early);
        connectOver(serial);
        setEarly(early);
        const QByteArray read6 = BuildShortFrame(mbus::REQ_UD2, 6);
        const QByteArray answer6 = BuildLongFrame(mbus::RSP_UD, 6, 0x72, hex("78563412"));
        peer->answers[read6] = {{300, answer6}};
        peer->answers[Read5] = {{600, Answer5}};
        RequestCycle stopped(*channel);
        stopped.Send(FrameRequest(read6));
        QTRY_COMPARE(peer->received, QList<QByteArray>{read6});
        stopped.Stop();
        cycle->Send(FrameRequest(Read5));
        QVERIFY(cycle->busy());
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty(), 10000);
        QCOMPARE(seen.last().kind, RequestOutcome::Answer);
        QCOMPARE(seen.last().bytes, Answer5);
        QCOMPARE(peer->received, (QList<QByteArray>{read6, Read5}));
    }
};

QTEST_GUILESS_MAIN(TstRequestCycle)
#include "tst_requestcycle.moc"
