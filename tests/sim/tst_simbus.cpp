// The simulated bus at frame level: selection, collisions, FCB, paging, configuration.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "BusAsk.h"
#include "lib/Bus.h"
#include "lib/FrameCutter.h"
#include "lib/Meter.h"
#include "lib/Records.h"
#include "lib/Selection.h"
#include "lib/SimLog.h"
#include "protocol/decode/Telegram.h"
#include "protocol/link/Frames.h"

using namespace ravset;
using namespace ravset::sim;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// Two water meters and a maker's pulse counter; small enough to reason about in each case.
const char *SmallBus = R"({"meters": [
  {"address": 1, "id": "12345678", "manufacturer": "WTR", "version": "11", "medium": "07",
   "records": [{"dif": "0C", "vif": "13", "value": 1000, "perHour": 60, "counter": true}]},
  {"address": 2, "id": "22345678", "manufacturer": "WTR", "version": "11", "medium": "07", "fcbRepeats": false,
   "records": [{"dif": "0C", "vif": "13", "value": 2000, "perRead": 5, "counter": true}]},
  {"address": 5, "id": "87654321", "manufacturer": "QVX", "version": "15", "medium": "07", "status": "80",
   "counterMode": "C200", "records": [{"dif": "0C", "vif": "13", "value": 300, "counter": true}]}
]})";

std::unique_ptr<Bus> smallBus()
{
    QString error;
    auto bus = Bus::fromJson(SmallBus, error);
    if (!bus)
        qFatal("%s", qPrintable(error));
    bus->setFrozen(true);
    return bus;
}

QByteArray reqUd2(std::uint8_t a, bool fcb = true) { return BuildShortFrame(fcb ? mbus::REQ_UD2 : mbus::REQ_UD2_5B, a); }
QByteArray sndNke(std::uint8_t a) { return BuildShortFrame(mbus::SND_NKE, a); }
QByteArray select(const QByteArray &pattern) { return BuildLongFrame(mbus::SND_UD, mbus::AddrSelected, mbus::CI_SelectSecondary, pattern); }

const QByteArray Ack(1, char(0xE5));

// Fixed-header fields of an RSP_UD.
int field(const QByteArray &answer, int index) { return static_cast<std::uint8_t>(answer.at(index)); }
QString idOf(const QByteArray &answer) { return HexText(answer.mid(7, 4)); }

} // namespace

class TstSimBus : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSimLogSink([](const QString &) {}); }

    void selectionMatcher_data();
    void selectionMatcher();
    void frameCutter_data();
    void frameCutter();

    void overlappingAnswers_data();
    void overlappingAnswers();
    void answersWithFixedHeader();
    void answerAsTheStandardPrintsIt();
    void broadcastsAndUnknownAddresses();
    void selectionAnswersAtFdUntilDeselected();
    void selectedMetersCollide();
    void fcbRepetition();
    void multiTelegramPaging();
    void configurationChangesNextAnswer_data();
    void configurationChangesNextAnswer();
    void configurationNotForThisMeter_data();
    void configurationNotForThisMeter();
    void baudRateControlFrame();
    void meterOffTheLineSpeedIsDeaf();
    void makerCounterValueKeepsUnit();
    void addressAboveBusRangeIgnored_data();
    void addressAboveBusRangeIgnored();
    void valuesGrowWithTimeAndReads();
    void demoBusHasWhatTheDecoderNeeds();
    void demoBusMainValues_data();
    void demoBusMainValues();
    void busDescriptionRoundTrip();
    void badBusDescriptions_data();
    void badBusDescriptions();
    void recordValuesAtTheFieldsEdges_data();
    void recordValuesAtTheFieldsEdges();
    void faultInjectionIsSeeded();
};

void TstSimBus::selectionMatcher_data()
{
    QTest::addColumn<QByteArray>("pattern");
    QTest::addColumn<bool>("matches");
    // The meter: 12345678, manufacturer 5E92h, version 11h, medium 07h.
    QTest::newRow("exact") << hex("78563412925E1107") << true;
    QTest::newRow("all wildcards") << hex("FFFFFFFFFFFFFFFF") << true;
    QTest::newRow("lowest digit wildcard") << hex("7F563412FFFFFFFF") << true;
    QTest::newRow("most significant digit given") << hex("FFFFFF1FFFFFFFFF") << true;
    QTest::newRow("most significant digit other") << hex("FFFFFF2FFFFFFFFF") << false;
    QTest::newRow("one digit wrong") << hex("79563412FFFFFFFF") << false;
    QTest::newRow("high nibble wildcard only") << hex("F8FFFFFFFFFFFFFF") << true;
    QTest::newRow("manufacturer given") << hex("FFFFFFFF925EFFFF") << true;
    QTest::newRow("manufacturer other") << hex("FFFFFFFF0106FFFF") << false;
    QTest::newRow("one manufacturer byte wildcard") << hex("FFFFFFFFFF5EFFFF") << true;
    QTest::newRow("version other") << hex("FFFFFFFFFFFF12FF") << false;
    QTest::newRow("medium given") << hex("FFFFFFFFFFFFFF07") << true;
    QTest::newRow("medium other") << hex("FFFFFFFFFFFFFF06") << false;
    QTest::newRow("too short") << hex("78563412925E11") << false;
}

void TstSimBus::selectionMatcher()
{
    QFETCH(QByteArray, pattern);
    QFETCH(bool, matches);
    SecondaryAddress meter;
    QVERIFY(ParseIdText(QStringLiteral("12345678"), meter.id));
    QVERIFY(PackManufacturerCode(QStringLiteral("WTR"), meter.manufacturer));
    QCOMPARE(meter.manufacturer, std::uint16_t(0x5E92));
    meter.version = 0x11;
    meter.medium = 0x07;
    QCOMPARE(MatchesSelection(meter, pattern), matches);
}

void TstSimBus::frameCutter_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<QStringList>("cut"); // F:<hex> good frame, B:<hex> bad sum, S:<hex> skipped
    QTest::addColumn<bool>("pending");
    QTest::newRow("short frame") << QList<QByteArray>{hex("107B017C16")} << QStringList{"F:107B017C16"} << false;
    QTest::newRow("in two pieces") << QList<QByteArray>{hex("107B"), hex("017C16")} << QStringList{"F:107B017C16"} << false;
    QTest::newRow("garbage first") << QList<QByteArray>{hex("0102107B017C16")} << QStringList{"S:0102", "F:107B017C16"} << false;
    QTest::newRow("bad short sum") << QList<QByteArray>{hex("107B017D16")} << QStringList{"B:107B017D16"} << false;
    QTest::newRow("long frame") << QList<QByteArray>{hex("680303685305BB1316")} << QStringList{"F:680303685305BB1316"} << false;
    QTest::newRow("bad long sum") << QList<QByteArray>{hex("680303685305BB1416")} << QStringList{"B:680303685305BB1416"} << false;
    QTest::newRow("L bytes differ") << QList<QByteArray>{hex("680304685305BB1316")}
                                    << QStringList{"S:680304685305BB1316"} << false;
    QTest::newRow("wrong stop byte") << QList<QByteArray>{hex("107B017C17107B027D16")}
                                     << QStringList{"S:107B017C17", "F:107B027D16"} << false;
    QTest::newRow("truncated long frame waits") << QList<QByteArray>{hex("680B0B6853FD52")} << QStringList{} << true;
    QTest::newRow("ack and two frames") << QList<QByteArray>{hex("E5104001411610")} << QStringList{"F:E5", "F:1040014116"} << true;
}

void TstSimBus::frameCutter()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(QStringList, cut);
    QFETCH(bool, pending);
    FrameCutter cutter;
    QStringList seen;
    for (const QByteArray &piece : pieces)
        for (const CutItem &item : cutter.feed(piece)) {
            if (item.kind == CutItem::Kind::Skipped)
                seen << QStringLiteral("S:") + HexText(item.skipped);
            else
                seen << (item.frame.sumOk ? QStringLiteral("F:") : QStringLiteral("B:")) + HexText(item.frame.bytes);
        }
    QCOMPARE(seen, cut);
    QCOMPARE(cutter.hasPending(), pending);
}

void TstSimBus::overlappingAnswers_data()
{
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<QByteArray>("wire");
    const QByteArray a = BuildLongFrame(mbus::RSP_UD, 1, 0x72, hex("78563412"));
    const QByteArray b = BuildLongFrame(mbus::RSP_UD, 2, 0x72, hex("78563422"));
    QTest::newRow("one") << QList<QByteArray>{a} << a;
    QTest::newRow("two acknowledgements") << QList<QByteArray>{Ack, Ack} << Ack;
    QTest::newRow("identical answers") << QList<QByteArray>{a, a} << a;
    QTest::newRow("ack under a frame") << QList<QByteArray>{Ack, a} << QByteArray(char(0xE5 & 0x68) + a.mid(1));
    QByteArray anded = a;
    for (int i = 0; i < a.size(); ++i)
        anded[i] = char(a.at(i) & b.at(i));
    QTest::newRow("two frames") << QList<QByteArray>{a, b} << anded;
}

void TstSimBus::overlappingAnswers()
{
    QFETCH(QList<QByteArray>, answers);
    QFETCH(QByteArray, wire);
    const QByteArray got = OverlapAnswers(answers);
    QCOMPARE(got.size(), wire.size());
    if (answers.size() > 1 && answers.first() != answers.last() && got.size() > 7) {
        QVERIFY(!CheckLongFrame(got).valid);           // never a readable frame
        QCOMPARE(got.left(got.size() - 2), wire.left(wire.size() - 2));
    } else {
        QCOMPARE(got, wire);
    }
}

void TstSimBus::answersWithFixedHeader()
{
    auto bus = smallBus();
    QCOMPARE(ask(*bus, sndNke(1)), Ack);
    const QByteArray answer = ask(*bus, reqUd2(1));
    QVERIFY(CheckLongFrame(answer).valid);
    QCOMPARE(field(answer, 4), 0x08);                 // RSP_UD
    QCOMPARE(field(answer, 5), 1);                    // its primary address
    QCOMPARE(field(answer, 6), 0x72);
    QCOMPARE(idOf(answer), QStringLiteral("78563412"));
    QCOMPARE(HexText(answer.mid(11, 4)), QStringLiteral("925E1107"));
    QCOMPARE(HexText(answer.mid(19, 6)), QStringLiteral("0C1300100000")); // 1000 l as 8-digit BCD
    // A frame with a broken sum gets no answer at all.
    QCOMPARE(ask(*bus, hex("107B017D16")), QByteArray());
    QCOMPARE(ask(*bus, reqUd2(9)), QByteArray());
}

// The variable-data answer EN 13757-3 prints as its example, built by the simulated meter's
// own code byte for byte: meter 12345678 of PAD (4024h) at address 2, water, access number
// 55h, 12.565 m3, a maximum flow of 113 l/h in storage 1, 218.37 kWh in tariff 2; sum 18h.
void TstSimBus::answerAsTheStandardPrintsIt()
{
    QString error;
    auto bus = Bus::fromJson(R"({"meters": [{"address": 2, "id": "12345678", "manufacturer": "PAD", "version": "01",
        "medium": "07", "accessNumber": "55", "records": [
          {"dif": "03", "vif": "13", "value": 12565},
          {"dif": "DA02", "vif": "3B", "value": 113},
          {"dif": "8B60", "vif": "04", "value": 21837}]}]})", error);
    QVERIFY2(bus, qPrintable(error));
    bus->setFrozen(true);
    QCOMPARE(HexText(ask(*bus, reqUd2(2))),
             QStringLiteral("681F1F6808027278563412244001075500000003131531"
                            "00DA023B13018B60043718021816"));
}

void TstSimBus::broadcastsAndUnknownAddresses()
{
    auto bus = smallBus();
    // 255: every meter hears it, none answers.
    QCOMPARE(ask(*bus, sndNke(0xFF)), QByteArray());
    QCOMPARE(ask(*bus, reqUd2(0xFF)), QByteArray());
    // 254: all three answer; acknowledgements overlap into one E5h, data into garbage.
    QCOMPARE(ask(*bus, sndNke(0xFE)), Ack);
    const QByteArray overlap = ask(*bus, reqUd2(0xFE));
    QVERIFY(!overlap.isEmpty());
    QVERIFY(!CheckLongFrame(overlap).valid);
}

void TstSimBus::selectionAnswersAtFdUntilDeselected()
{
    auto bus = smallBus();
    QCOMPARE(ask(*bus, reqUd2(0xFD)), QByteArray());                    // nobody selected yet
    QCOMPARE(ask(*bus, select(hex("78563412FFFFFFFF"))), Ack);
    const QByteArray answer = ask(*bus, reqUd2(0xFD));
    QVERIFY(CheckLongFrame(answer).valid);
    QCOMPARE(idOf(answer), QStringLiteral("78563412"));
    QCOMPARE(field(answer, 5), 1);
    // A selection that does not match deselects; so does SND_NKE to FDh.
    QCOMPARE(ask(*bus, select(hex("11111111FFFFFFFF"))), QByteArray());
    QCOMPARE(ask(*bus, reqUd2(0xFD)), QByteArray());
    QCOMPARE(ask(*bus, select(hex("21436587FFFFFFFF"))), Ack);
    QCOMPARE(ask(*bus, sndNke(0xFD)), Ack);
    QCOMPARE(ask(*bus, reqUd2(0xFD)), QByteArray());
    QCOMPARE(ask(*bus, sndNke(0xFD)), QByteArray());
}

void TstSimBus::selectedMetersCollide()
{
    auto bus = smallBus();
    // 12345678 and 22345678 differ only in their most significant digit.
    QCOMPARE(ask(*bus, select(hex("FFFFFFFFFFFFFFFF"))), Ack);
    QVERIFY(!CheckLongFrame(ask(*bus, reqUd2(0xFD))).valid);
    QCOMPARE(ask(*bus, select(hex("785634F2FFFFFFFF"))), Ack);
    QVERIFY(!CheckLongFrame(ask(*bus, reqUd2(0xFD))).valid);
    QCOMPARE(ask(*bus, select(hex("78563422FFFFFFFF"))), Ack);
    const QByteArray alone = ask(*bus, reqUd2(0xFD));
    QVERIFY(CheckLongFrame(alone).valid);
    QCOMPARE(idOf(alone), QStringLiteral("78563422"));
}

void TstSimBus::fcbRepetition()
{
    auto bus = smallBus();
    bus->setFrozen(false);
    // Meter 1 keeps the FCB: the same FCB again is a repetition and gets the same bytes.
    const QByteArray first = ask(*bus, reqUd2(1, true));
    QCOMPARE(ask(*bus, reqUd2(1, true)), first);
    const QByteArray toggled = ask(*bus, reqUd2(1, false));
    QVERIFY(toggled != first);
    QCOMPARE(field(toggled, 15), field(first, 15) + 1); // a new answer: next access number
    // SND_NKE resets the link: the next request is new whatever its FCB.
    QCOMPARE(ask(*bus, sndNke(1)), Ack);
    QCOMPARE(field(ask(*bus, reqUd2(1, false)), 15), field(toggled, 15) + 1);
    // Meter 2 ignores the FCB: every request is new.
    const QByteArray a = ask(*bus, reqUd2(2, true));
    const QByteArray b = ask(*bus, reqUd2(2, true));
    QCOMPARE(field(b, 15), field(a, 15) + 1);
}

void TstSimBus::multiTelegramPaging()
{
    QString error;
    auto bus = Bus::fromJson(R"({"meters": [{"address": 3, "id": "33333333", "manufacturer": "HTM", "medium": "04",
        "telegrams": [{"records": [{"dif": "0C", "vif": "06", "value": 1}]},
                      {"records": [{"dif": "0C", "vif": "06", "value": 2}]},
                      {"records": [{"dif": "0C", "vif": "06", "value": 3}], "mfr": "AB"}]}]})", error);
    QVERIFY2(bus, qPrintable(error));
    auto records = [](const QByteArray &answer) { return HexText(answer.mid(19, answer.size() - 21)); };
    // A master that toggles the FCB pages through; 1Fh announces more, the last ends with 0Fh.
    QCOMPARE(records(ask(*bus, reqUd2(3, true))), QStringLiteral("0C06010000001F"));
    QCOMPARE(records(ask(*bus, reqUd2(3, true))), QStringLiteral("0C06010000001F")); // repeated FCB
    QCOMPARE(records(ask(*bus, reqUd2(3, false))), QStringLiteral("0C06020000001F"));
    QCOMPARE(records(ask(*bus, reqUd2(3, true))), QStringLiteral("0C06030000000FAB"));
    QCOMPARE(records(ask(*bus, reqUd2(3, false))), QStringLiteral("0C06010000001F")); // round again
    // SND_NKE starts again at the first telegram.
    QCOMPARE(records(ask(*bus, reqUd2(3, true))), QStringLiteral("0C06020000001F"));
    QCOMPARE(ask(*bus, sndNke(3)), Ack);
    QCOMPARE(records(ask(*bus, reqUd2(3, true))), QStringLiteral("0C06010000001F"));
}

void TstSimBus::configurationChangesNextAnswer_data()
{
    QTest::addColumn<int>("address");     // meter the telegram goes to
    QTest::addColumn<QByteArray>("telegram");
    QTest::addColumn<int>("readAt");      // address to read afterwards
    QTest::addColumn<int>("index");       // first byte of the answer to compare
    QTest::addColumn<QByteArray>("expected");
    // The telegrams exactly as the program builds them.
    QTest::newRow("set primary address") << 1 << hex("68060668730151017A074716") << 7 << 5 << hex("07");
    QTest::newRow("set identification") << 1 << hex("680909687301510C7978563499E516") << 1 << 7 << hex("78563499");
    QTest::newRow("set medium") << 1 << hex("680D0D68530151077978563412FFFFFF063C16") << 1 << 14 << hex("06");
    QTest::newRow("set medium, any id") << 1 << hex("680D0D685301510779FFFFFFFFFFFFFF163416") << 1 << 14 << hex("16");
    QTest::newRow("counter value") << 1 << hex("680909685301510413D00700009316") << 1 << 19 << hex("0C1300200000");
    // 20000000 needs the fourth value byte.
    QTest::newRow("counter value above 2^24") << 1 << hex("680909685301510413002D31011B16") << 1 << 19 << hex("0C1300000020");
    QTest::newRow("maker unit and medium") << 5 << hex("680909685305510F1303160101E616") << 5 << 14 << hex("16");
    QTest::newRow("maker unit VIF") << 5 << hex("680909685305510F1403070101D816") << 5 << 19 << hex("0C14");
    QTest::newRow("pulse width 10ms") << 5 << hex("680B0B685305510FFD0B0400000002C616") << 5 << 16 << hex("40");
    QTest::newRow("counter mode") << 5 << hex("680B0B685305510FFF0004FFFEC3017C16") << 5 << 25 << hex("0FC301");
    QTest::newRow("set address via selection") << 0xFD << hex("6806066873FD51017A094516") << 9 << 5 << hex("09");
}

void TstSimBus::configurationChangesNextAnswer()
{
    QFETCH(int, address);
    QFETCH(QByteArray, telegram);
    QFETCH(int, readAt);
    QFETCH(int, index);
    QFETCH(QByteArray, expected);
    QVERIFY2(CheckLongFrame(telegram).valid, "fixture telegram must be a valid frame");
    auto bus = smallBus();
    if (address == 0xFD)
        QCOMPARE(ask(*bus, select(hex("78563412FFFFFFFF"))), Ack);
    const QByteArray before = ask(*bus, reqUd2(static_cast<std::uint8_t>(address == 0xFD ? 1 : address)));
    QVERIFY(before.mid(index, expected.size()) != expected);
    QCOMPARE(ask(*bus, telegram), Ack);
    const QByteArray after = ask(*bus, reqUd2(static_cast<std::uint8_t>(readAt), false));
    QVERIFY2(CheckLongFrame(after).valid, qPrintable(HexText(after)));
    QCOMPARE(HexText(after.mid(index, expected.size())), HexText(expected));
}

void TstSimBus::configurationNotForThisMeter_data()
{
    QTest::addColumn<QByteArray>("telegram");
    // Acknowledged on the link, but the meter keeps its settings.
    QTest::newRow("medium for another identification") << hex("680D0D685301510779785634 99FFFFFF06C316");
    QTest::newRow("maker's pulse width to a foreign meter") << hex("680B0B685301510FFD0B0400000002C216");
    QTest::newRow("unknown manufacturer block") << hex("680909685301510F0102030405C316");
}

void TstSimBus::configurationNotForThisMeter()
{
    QFETCH(QByteArray, telegram);
    QVERIFY2(CheckLongFrame(telegram).valid, "fixture telegram must be a valid frame");
    auto bus = smallBus();
    const QByteArray before = ask(*bus, reqUd2(1, true));
    QCOMPARE(ask(*bus, telegram), Ack);
    const QByteArray after = ask(*bus, reqUd2(1, false));
    QCOMPARE(HexText(after.mid(7, 10)), HexText(before.mid(7, 4) + before.mid(11, 4) + QByteArray(1, char(after.at(15))) + before.mid(16, 1)));
    QCOMPARE(after.mid(19, after.size() - 21), before.mid(19, before.size() - 21));
}

void TstSimBus::baudRateControlFrame()
{
    auto bus = smallBus();
    QCOMPARE(bus->meters().at(0)->baud(), 0);
    QCOMPARE(ask(*bus, hex("680303685301BB0F16")), Ack);     // 2400 Bd to meter 1
    QCOMPARE(bus->meters().at(0)->baud(), 2400);
    QCOMPARE(ask(*bus, hex("680303685301B80C16")), Ack);     // 300 Bd
    QCOMPARE(bus->meters().at(0)->baud(), 300);
    QCOMPARE(bus->toJson().object().value("meters").toArray().at(0).toObject().value("baud").toInt(), 300);
}

// After a baud-rate frame the meter talks at its new speed only: a master still at the old
// speed gets silence, one at the new speed the usual answers. Speed 0 means "not known".
void TstSimBus::meterOffTheLineSpeedIsDeaf()
{
    auto bus = smallBus();
    auto askAt = [&](const QByteArray &frame, int lineBaud) {
        FrameCutter cutter;
        QByteArray out;
        for (const BusAnswer &a : bus->hear(cutter, frame, QStringLiteral("test"), lineBaud))
            out += a.bytes;
        return out;
    };
    QCOMPARE(askAt(reqUd2(1), 300).size(), 27);                     // speed 0 hears any line
    QCOMPARE(askAt(hex("680303685301BC1016"), 300), Ack);            // 4800 Bd, acknowledged at 300
    QCOMPARE(askAt(reqUd2(1, false), 300), QByteArray());
    QCOMPARE(askAt(sndNke(1), 300), QByteArray());
    QCOMPARE(askAt(select(hex("78563412FFFFFFFF")), 2400), QByteArray());
    QCOMPARE(askAt(reqUd2(2), 300).size(), 27);                      // its neighbour still hears
    QCOMPARE(askAt(sndNke(1), 4800), Ack);
    QCOMPARE(askAt(reqUd2(1), 4800).size(), 27);
    QCOMPARE(askAt(reqUd2(1, false), 0).size(), 27);
}

// The counter value counts pulses: the maker's counter keeps the unit set before it.
void TstSimBus::makerCounterValueKeepsUnit()
{
    auto bus = smallBus();
    QCOMPARE(ask(*bus, hex("680909685305510F1403070101D816")), Ack);        // unit VIF 14h (10 l)
    QCOMPARE(ask(*bus, hex("680909685305510413E8030000AB16")), Ack); // 1000
    const QByteArray after = ask(*bus, reqUd2(5));
    QVERIFY2(CheckLongFrame(after).valid, qPrintable(HexText(after)));
    QCOMPARE(HexText(after.mid(19, 6)), QStringLiteral("0C1400100000"));
}

void TstSimBus::addressAboveBusRangeIgnored_data()
{
    QTest::addColumn<int>("newAddress");
    QTest::newRow("251") << 251;
    QTest::newRow("253 selected") << 253;
    QTest::newRow("254 broadcast") << 254;
    QTest::newRow("255") << 255;
}

// 251..255 are no meter addresses: the meter keeps its address and its counter.
void TstSimBus::addressAboveBusRangeIgnored()
{
    QFETCH(int, newAddress);
    auto bus = smallBus();
    const QByteArray before = ask(*bus, reqUd2(1));
    QCOMPARE(ask(*bus, BuildLongFrame(mbus::SND_UD_FCB, 1, mbus::CI_DataSend,
                                      QByteArray::fromHex("017A") + char(newAddress))), Ack);
    const QByteArray after = ask(*bus, reqUd2(1, false));
    QVERIFY2(CheckLongFrame(after).valid, qPrintable(HexText(after)));
    QCOMPARE(field(after, 5), 1);
    QCOMPARE(HexText(after.mid(19, 6)), HexText(before.mid(19, 6)));
}

void TstSimBus::valuesGrowWithTimeAndReads()
{
    auto bus = smallBus();
    auto bcd8 = [](const QByteArray &answer) { return HexText(answer.mid(21, 4)); };
    QCOMPARE(bcd8(ask(*bus, reqUd2(1))), QStringLiteral("00100000"));
    QCOMPARE(bcd8(ask(*bus, reqUd2(1, false))), QStringLiteral("00100000")); // frozen
    bus->setFrozen(false);
    bus->advanceHours(2);
    QCOMPARE(bcd8(ask(*bus, reqUd2(1, true))), QStringLiteral("20110000"));   // 1000 + 2 h * 60 l/h
    const QByteArray r1 = ask(*bus, reqUd2(2));
    const QByteArray r2 = ask(*bus, reqUd2(2));
    QCOMPARE(HexText(r2.mid(21, 4)), QStringLiteral("05200000"));            // one read later: +5
    QVERIFY(r1 != r2);
}

void TstSimBus::demoBusHasWhatTheDecoderNeeds()
{
    auto bus = Bus::demo();
    bus->setFrozen(true);
    QSet<int> addresses;
    QSet<QString> makers;
    for (Meter *m : bus->meters()) {
        QVERIFY2(!addresses.contains(m->address), "primary addresses are unique");
        addresses.insert(m->address);
        makers.insert(ManufacturerLetters(m->secondary.manufacturer));
        const QByteArray answer = ask(*bus, reqUd2(static_cast<std::uint8_t>(m->address), false));
        QVERIFY2(CheckLongFrame(answer).valid, qPrintable(m->label()));
    }
    for (const char *maker : {"QVX", "BMT", "APA", "ZPA"})
        QVERIFY2(makers.contains(QLatin1String(maker)), maker);
    // The ZPA registers sit where the program reads them: codings at 19 and 29, data at 23 and 33.
    const QByteArray zpa = ask(*bus, reqUd2(12, false));
    QCOMPARE(field(zpa, 19) & 0x0F, 4);
    QCOMPARE(field(zpa, 29) & 0x0F, 4);
    QCOMPARE(field(zpa, 21) & 0x0F, 3);
    // The APA block: value 123456 l at DIF index + 12 while L stays below 64.
    const QByteArray apa = ask(*bus, reqUd2(11, false));
    const int block = static_cast<int>(apa.indexOf(char(0x0F), 19));
    QVERIFY(field(apa, 1) < 64);
    QCOMPARE(HexText(apa.mid(block + 12, 4)), QStringLiteral("40E20100"));
}

// What a scan of the demo bus shows in the meter table, through the program's own decoder.
void TstSimBus::demoBusMainValues_data()
{
    QTest::addColumn<int>("address");
    QTest::addColumn<bool>("decodeApator");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::newRow("heat kWh") << 1 << false << "12345.000" << "kWh";
    QTest::newRow("heat MJ") << 2 << false << "48210.000" << "MJ";
    QTest::newRow("heat GJ only: no main value") << 3 << false << "" << "";
    QTest::newRow("water, date first") << 4 << false << "84.210" << "m3";
    QTest::newRow("BMT water") << 5 << false << "2.750" << "m3";
    QTest::newRow("electricity") << 6 << false << "9876.540" << "kWh";
    QTest::newRow("gas") << 7 << false << "3456.780" << "m3";
    QTest::newRow("heat cost allocator") << 8 << false << "1234.000" << "N/A";
    QTest::newRow("pressure") << 9 << false << "2500.000" << "mbar";
    QTest::newRow("pulse counter") << 10 << false << "5.000" << "m3";
    // The relayed Apator meter carries its volume only in the manufacturer block.
    QTest::newRow("Apator, block not decoded") << 11 << false << "" << "";
    QTest::newRow("Apator, block decoded") << 11 << true << "123.456" << "m3";
    QTest::newRow("ZPA registers summed") << 12 << false << "2000.000" << "kWh";
    QTest::newRow("first of three telegrams") << 13 << false << "7321.000" << "kWh";
    QTest::newRow("twin IDs, first") << 14 << false << "11.111" << "m3";
    QTest::newRow("twin IDs, second") << 15 << false << "22.222" << "m3";
}

void TstSimBus::demoBusMainValues()
{
    QFETCH(int, address);
    QFETCH(bool, decodeApator);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    auto bus = Bus::demo();
    bus->setFrozen(true);
    DecodeOptions options;
    options.decodeApator = decodeApator;
    options.decimalSeparator = QStringLiteral(".");
    const DecodedTelegram decoded = DecodeTelegram(ask(*bus, reqUd2(static_cast<std::uint8_t>(address))), options);
    QVERIFY(decoded.usable);
    QCOMPARE(decoded.mainValue, value);
    QCOMPARE(decoded.mainUnit, unit);
}

void TstSimBus::busDescriptionRoundTrip()
{
    auto bus = Bus::demo();
    const QByteArray dumped = bus->toJson().toJson();
    QString error;
    auto again = Bus::fromJson(dumped, error);
    QVERIFY2(again, qPrintable(error));
    QCOMPARE(again->toJson().toJson(), dumped);
    QCOMPARE(again->meters().size(), bus->meters().size());
}

void TstSimBus::badBusDescriptions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("not json") << QByteArray("{meters") << "not JSON";
    QTest::newRow("no meters") << QByteArray("{}") << "\"meters\" array";
    QTest::newRow("unknown device kind") << QByteArray(R"({"meters":[],"toasters":[]})") << "unknown kind";
    QTest::newRow("bad address") << QByteArray(R"({"meters":[{"address":300,"id":"12345678","manufacturer":"ABC"}]})") << "\"address\"";
    QTest::newRow("bad id") << QByteArray(R"({"meters":[{"address":1,"id":"1234567A","manufacturer":"ABC"}]})") << "\"id\"";
    QTest::newRow("bad maker") << QByteArray(R"({"meters":[{"address":1,"id":"12345678","manufacturer":"ab"}]})") << "\"manufacturer\"";
    QTest::newRow("bad dif") << QByteArray(R"({"meters":[{"address":1,"id":"12345678","manufacturer":"ABC","records":[{"dif":"8C","vif":"13"}]}]})") << "extension bits";
    QTest::newRow("too long") << QByteArray(R"({"meters":[{"address":1,"id":"12345678","manufacturer":"ABC","mfr":")"
                                            + QByteArray(500, 'A') + R"("}]})") << "does not fit";
    // A value its data field cannot carry is refused, naming the meter and the record.
    const auto meterWith = [](const char *records) {
        return QByteArray(R"({"meters":[{"address":4,"id":"12345678","manufacturer":"ABC","records":[)") + records + "]}]}";
    };
    QTest::newRow("1e30 in 8 BCD digits") << meterWith(R"({"dif":"0B","vif":"13","value":5},{"dif":"0C","vif":"13","value":1e30})")
                                          << "meter at address 4: record 2 (DIF 0C, VIF 13): value 1e+30 does not fit 8 BCD digits";
    QTest::newRow("10^12 in 12 BCD digits") << meterWith(R"({"dif":"0E","vif":"13","value":1e12})")
                                            << "record 1 (DIF 0E, VIF 13): value 1e+12 does not fit 12 BCD digits";
    QTest::newRow("2^32 in 4 bytes") << meterWith(R"({"dif":"04","vif":"13","value":4294967296})")
                                     << "record 1 (DIF 04, VIF 13): value 4.29497e+09 does not fit 4 bytes";
    QTest::newRow("below the signed range") << meterWith(R"({"dif":"02","vif":"13","value":-32769})")
                                            << "does not fit 2 bytes";
    QTest::newRow("1e300 in a 32-bit real") << meterWith(R"({"dif":"05","vif":"13","value":1e300})")
                                            << "record 1 (DIF 05, VIF 13): value 1e+300 does not fit a 32-bit real";
    QTest::newRow("second telegram") << QByteArray(R"({"meters":[{"address":4,"id":"12345678","manufacturer":"ABC","telegrams":[)"
                                                   R"({"records":[]},{"records":[{"dif":"0A","vif":"13","value":10000}]}]}]})")
                                     << "meter at address 4: telegram 2, record 1 (DIF 0A, VIF 13): value 10000 does not fit 4 BCD digits";
    QTest::newRow("maker's block counter") << QByteArray(R"({"meters":[{"address":4,"id":"12345678","manufacturer":"ABC",)"
                                                         R"("mfr":"0000000000","mfrCounters":[{"offset":1,"value":1e20}]}]})")
                                           << "meter at address 4: \"mfrCounters\" at offset 1: value 1e+20 does not fit 4 bytes";
}

void TstSimBus::badBusDescriptions()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QString error;
    QVERIFY(!Bus::fromJson(json, error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TstSimBus::recordValuesAtTheFieldsEdges_data()
{
    QTest::addColumn<QByteArray>("record"); // one record as the bus description gives it
    QTest::addColumn<int>("reads");         // answers sent before this one
    QTest::addColumn<QByteArray>("data");   // its data field as sent
    QTest::newRow("largest 8 BCD digits") << QByteArray(R"({"dif":"0C","vif":"13","value":99999999})") << 0 << hex("99999999");
    QTest::newRow("BCD register rolls over") << QByteArray(R"({"dif":"0C","vif":"13","value":99999999,"perRead":2})") << 1
                                             << hex("01000000");
    QTest::newRow("-1 in 4 bytes") << QByteArray(R"({"dif":"04","vif":"13","value":-1})") << 0 << hex("FFFFFFFF");
    QTest::newRow("binary register rolls over") << QByteArray(R"({"dif":"02","vif":"13","value":65535,"perRead":1})") << 1
                                                << hex("0000");
    QTest::newRow("above 2^63 in 8 bytes") << QByteArray(R"({"dif":"07","vif":"13","value":1.8e19})") << 0
                                           << hex("000008C5A1D8CCF9");
    QTest::newRow("a growing real stops at the largest") << QByteArray(R"({"dif":"05","vif":"13","value":3e38,"perRead":1e38})")
                                                         << 1 << hex("FFFF7F7F");
}

// What fits is sent exactly, and a value that grows past its field after the start rolls
// over (or, for a real, stays at the largest) instead of leaving the field's range.
void TstSimBus::recordValuesAtTheFieldsEdges()
{
    QFETCH(QByteArray, record);
    QFETCH(int, reads);
    QFETCH(QByteArray, data);
    RecordShape shape;
    QString error;
    QVERIFY2(RecordShape::fromJson(QJsonDocument::fromJson(record).object(), shape, error), qPrintable(error));
    Progress progress;
    progress.reads = reads;
    const QByteArray encoded = shape.encode(progress);
    QCOMPARE(encoded.mid(shape.dif.size() + shape.vif.size()).toHex().toUpper(), data.toHex().toUpper());
}

void TstSimBus::faultInjectionIsSeeded()
{
    auto run = [] {
        auto bus = smallBus();
        bus->setFaults(FaultOptions{0.3, 0.3, 42});
        QStringList seen;
        for (int i = 0; i < 30; ++i)
            seen << HexText(ask(*bus, reqUd2(2)));
        return seen;
    };
    const QStringList first = run();
    QCOMPARE(run(), first);
    QVERIFY(first.contains(QString()));                                                  // some dropped
    QVERIFY(std::any_of(first.begin(), first.end(), [](const QString &h) {
        return !h.isEmpty() && !CheckLongFrame(QByteArray::fromHex(h.toLatin1())).valid; // some damaged
    }));
}

QTEST_GUILESS_MAIN(TstSimBus)
#include "tst_simbus.moc"
