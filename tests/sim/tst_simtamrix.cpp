// The simulated Tamrix: text commands cut by their grammar ahead of the meters' frame
// cutter, its replies and stored state, and its radio output on a line.
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include "lib/Bus.h"
#include "lib/FrameCutter.h"
#include "lib/SimLog.h"
#include "lib/Tamrix.h"
#include "lib/Transports.h"
#include "protocol/link/Frames.h"

using namespace ravset;
using namespace ravset::sim;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// One meter at address 1 and a Tamrix with two fast radio meters; address 9 stays silent
// on "set entr=".
const char *TamrixBus = R"({"meters": [
  {"address": 1, "id": "12345678", "manufacturer": "WTR", "version": "11", "medium": "07",
   "records": [{"dif": "0C", "vif": "13", "value": 1000}]}],
 "tamrix": [{"silentEntries": [9],
   "radioMeters": [
     {"manufacturer": "KAM", "id": "12345678", "version": 1, "deviceType": 22, "payload": "0102", "periodMs": 40},
     {"manufacturer": "TCH", "id": "87654321", "version": 2, "deviceType": 8, "ci": "72", "longId": "55443322",
      "payload": "", "periodMs": 40}]}]
})";

std::unique_ptr<Bus> tamrixBus(const QByteArray &json = TamrixBus)
{
    QString error;
    auto bus = Bus::fromJson(json, error);
    if (!bus)
        qFatal("%s", qPrintable(error));
    bus->setFrozen(true);
    return bus;
}

Tamrix &tamrixOf(Bus &bus)
{
    for (const auto &d : bus.devices())
        if (auto *t = dynamic_cast<Tamrix *>(d.get()))
            return *t;
    qFatal("no Tamrix on the bus");
}

// The key bytes hold every byte that starts a frame: E5h, a whole REQ_UD2 to meter 1, 68h, 16h.
const QByteArray FrameLikeKey = hex("E5107B017C1668" "0303" "68" "16" "E5E5E5E5E5");

} // namespace

class TstSimTamrix : public QObject {
    Q_OBJECT

    // Everything a line carries back for `reads`, one hear() each, on one cutter.
    QByteArray say(Bus &bus, const QList<QByteArray> &reads, const QString &source = QStringLiteral("test"))
    {
        FrameCutter cutter;
        QByteArray out;
        for (const QByteArray &r : reads)
            for (const BusAnswer &a : bus.hear(cutter, r, source))
                out += a.bytes;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        SetSimLogSink([this](const QString &line) { log << line; });
        QCOMPARE(FrameLikeKey.size(), 16);
    }
    void init() { log.clear(); }

    void replies_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QByteArray>("answer");
        using L = QList<QByteArray>;
        const QByteArray done = "Done!\n";
        QTest::newRow("radio mode") << L{"set wmod=10"} << done;
        QTest::newRow("radio mode out of range") << L{"set wmod=7"} << QByteArray("Error\n");
        QTest::newRow("date") << L{"set date=05/03/24"} << done;
        QTest::newRow("no such date") << L{"set date=32/13/24"} << QByteArray("Error\n");
        QTest::newRow("time") << L{"set time=23:59:59"} << done;
        QTest::newRow("readout 0") << L{"set pito=0"} << QByteArray("Error\n");
        QTest::newRow("flag") << L{"set tmst=1"} << done;
        QTest::newRow("flag 2") << L{"set rssi=2"} << QByteArray("Error\n");
        QTest::newRow("two keys in one write") << L{"set encr=3," + FrameLikeKey + "set akey=12345678," + FrameLikeKey}
                                               << done + done;
        QTest::newRow("key split over reads") << L{"set encr=3," + FrameLikeKey.left(7), FrameLikeKey.mid(7)} << done;
        QTest::newRow("command split in its head") << L{"se", "t nrol=2"} << done;
        QTest::newRow("bind") << L{"set bind=5," + hex("78563412" "2D2C" "0107")} << done;
        QTest::newRow("bind over 64") << L{"set bind=65," + hex("78563412" "2D2C" "0107")} << QByteArray("Error\n");
        QTest::newRow("entry twice") << L{"set entr=5,12345678", "set entr=5,12345678"}
                                     << done + "Entry already exists\n";
        QTest::newRow("entry not hex") << L{"set entr=5,1234567Z"} << QByteArray("Error\n");
        QTest::newRow("no comma") << L{"set entr=5x"} << QByteArray("Error\n");
        QTest::newRow("silent address, twice") << L{"set entr=9,12345678", "set entr=9,12345678"} << QByteArray();
        QTest::newRow("unit") << L{"set unit=5,16"} << done;
        QTest::newRow("delete") << L{"del entr=5"} << done;
        QTest::newRow("garbage") << L{"hello set"} << QByteArray();
        QTest::newRow("garbage then command") << L{"xx" "set mast=1"} << done;
    }
    void replies()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QByteArray, answer);
        auto bus = tamrixBus();
        QCOMPARE(say(*bus, reads), answer);
        // No meter heard a frame in any of it.
        for (const QString &line : std::as_const(log))
            QVERIFY2(!line.contains(QStringLiteral("test rx:")), qPrintable(line));
    }

    void storesWhatItIsTold()
    {
        auto bus = tamrixBus();
        Tamrix &t = tamrixOf(*bus);
        say(*bus, {"set encr=3," + FrameLikeKey + "set akey=00000000," + FrameLikeKey, "set entr=5,00012345",
                   "set unit=5,12", "set bind=7," + hex("78563412" "2D2C" "0107"), "set wwrk=2"});
        QCOMPARE(t.keys.value(QStringLiteral("3")), FrameLikeKey);
        QCOMPARE(t.keys.value(QStringLiteral("id 00000000")), FrameLikeKey);
        QCOMPARE(t.entries.value(5), QStringLiteral("00012345"));
        QCOMPARE(t.units.value(5), 12);
        QCOMPARE(t.bindings.value(7), hex("78563412" "2D2C" "0107"));
        QCOMPARE(t.settings.value(QStringLiteral("wwrk")), QStringLiteral("2"));
        // Keys are logged by their length only.
        QVERIFY(log.join('\n').contains(QStringLiteral("set encr=3,<16 key bytes>")));
        QVERIFY(!log.join('\n').contains(QStringLiteral("E5 10 7B")));
        const QByteArray status = say(*bus, {"get wsta"});
        QVERIFY2(status.contains("entr 5,00012345 unit 12"), status.constData());
        say(*bus, {"del entr=5", "del bind=7"});
        QVERIFY(t.entries.isEmpty());
        QVERIFY(t.bindings.isEmpty());
        // The clock runs on from what it was set to.
        const QByteArray service = say(*bus, {"set date=05/03/24", "set time=23:59:58", "get serv"});
        QVERIFY2(QRegularExpression(QStringLiteral("Date: (05/03/24 Time: 23:59:5[89]|06/03/24 Time: 00:00:0.)"))
                     .match(QString::fromLatin1(service)).hasMatch(),
                 service.constData());
    }

    void metersStillAnswerBesideCommands()
    {
        auto bus = tamrixBus();
        const QByteArray answer = say(*bus, {BuildShortFrame(mbus::REQ_UD2, 1) + "set wmod=1"});
        QVERIFY(answer.startsWith("Done!\n"));
        QCOMPARE(quint8(answer.at(6)), quint8(0x68)); // the meter's RSP_UD follows
    }

    void frameSplitAfterALetterOfACommand()
    {
        // A read request to address 73h ("s") split after that byte still reaches its meter.
        auto bus = tamrixBus(R"({"meters": [{"address": 115, "id": "12345678", "manufacturer": "WTR",
            "records": [{"dif": "0C", "vif": "13", "value": 1000}]}], "tamrix": [{}]})");
        const QByteArray request = BuildShortFrame(mbus::REQ_UD2, 0x73);
        const QByteArray answer = say(*bus, {request.left(3), request.mid(3)});
        QVERIFY(answer.startsWith(char(0x68)));
    }

    void radioOutputOnTheLineThatAsked()
    {
        auto bus = tamrixBus();
        Tamrix &t = tamrixOf(*bus);
        QCOMPARE(say(*bus, {"set rtra=1"}), QByteArray("Done!\n"));
        QVERIFY(bus->radioOutput(QStringLiteral("other")).isEmpty());
        QList<QByteArray> writes;
        QTRY_VERIFY((writes += bus->radioOutput(QStringLiteral("test"))).size() >= 2);
        QCOMPARE(writes.at(0), hex("680C44" "2D2C" "78563412" "01" "16" "7A" "0102" "16"));
        QCOMPARE(writes.at(1), hex("6812446850" "21436587" "02" "08" "72" "22334455" "6850" "0208" "16"));
        say(*bus, {"set rtra=0"});
        QVERIFY(!t.radioOn());
        QTest::qWait(100);
        QVERIFY(bus->radioOutput(QStringLiteral("test")).isEmpty());
    }

    void radioOutputOptions()
    {
        auto bus = tamrixBus();
        Tamrix &t = tamrixOf(*bus);
        t.framesInOneWrite = true;
        say(*bus, {"set rtra=1"});
        QList<QByteArray> writes;
        QTRY_VERIFY(!(writes += bus->radioOutput(QStringLiteral("test"))).isEmpty());
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes.first(), t.radioMeters.at(0).frame() + t.radioMeters.at(1).frame());

        t.framesInOneWrite = false;
        t.splitMs = 30;
        say(*bus, {"set rtra=1"});
        writes.clear();
        QTRY_VERIFY((writes += bus->radioOutput(QStringLiteral("test"))).size() >= 3);
        const QByteArray first = t.radioMeters.at(0).frame();
        QCOMPARE(writes.at(0), first.left(first.size() / 2));
        QVERIFY(writes.contains(first.mid(first.size() / 2)));
    }

    void radioOutputOverTcp()
    {
        auto bus = tamrixBus();
        RawTcpServer server(*bus, LineTiming{});
        QVERIFY(server.listen(0));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(socket.waitForConnected(3000));
        socket.write("set rtra=1");
        const QByteArray frame = tamrixOf(*bus).radioMeters.at(0).frame();
        QByteArray got;
        QTRY_VERIFY((got += socket.readAll()).contains(frame));
        QVERIFY(got.startsWith("Done!\n"));
    }

    void jsonRoundTrip()
    {
        auto bus = tamrixBus();
        say(*bus, {"set encr=3," + FrameLikeKey, "set entr=5,00012345", "set unit=5,12", "set nrol=1"});
        QString error;
        auto again = Bus::fromJson(bus->toJson().toJson(), error);
        QVERIFY2(again, qPrintable(error));
        QCOMPARE(again->toJson(), bus->toJson());
        QCOMPARE(tamrixOf(*again).keys.value(QStringLiteral("3")), FrameLikeKey);
    }

    void badDescriptions_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("radio id") << QByteArray(R"({"meters": [], "tamrix": [{"radioMeters": [{"manufacturer": "KAM", "id": "123"}]}]})");
        QTest::newRow("ci not a byte") << QByteArray(R"({"meters": [], "tamrix": [{"radioMeters": [{"manufacturer": "KAM", "id": "12345678", "ci": "7A7A"}]}]})");
        QTest::newRow("key length") << QByteArray(R"({"meters": [], "tamrix": [{"keys": [{"target": "3", "key": "0011"}]}]})");
        QTest::newRow("entry address") << QByteArray(R"({"meters": [], "tamrix": [{"entries": [{"address": 0, "id": "12345678"}]}]})");
    }
    void badDescriptions()
    {
        QFETCH(QByteArray, json);
        QString error;
        QVERIFY(!Bus::fromJson(json, error));
        QVERIFY2(error.startsWith(QStringLiteral("tamrix: ")), qPrintable(error));
    }

    void demoBusHasOne()
    {
        auto bus = Bus::demo();
        Tamrix &t = tamrixOf(*bus);
        QCOMPARE(t.radioMeters.size(), 6);
    }

private:
    QStringList log;
};

QTEST_GUILESS_MAIN(TstSimTamrix)
#include "tst_simtamrix.moc"
