// Link-layer frames and the gateway packet: builders, sums and the checks on received data.
#include <QTest>

#include "protocol/link/AnswerCheck.h"
#include "protocol/link/Frames.h"
#include "protocol/link/GatewayPacket.h"
#include "protocol/link/HexDump.h"
#include "protocol/link/KeyMask.h"
#include "protocol/ravelin/RavelinTelegrams.h"
#include "protocol/tamrix/TamrixCommands.h"
#include "protocol/link/PacketAssembler.h"
#include "GatewayPackets.h"

using namespace ravset;
using namespace ravset::testing;

namespace {
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

const QByteArray key = hex("00112233445566778899AABBCCDDEEFF");

// Where keys sit in a row of the key mask's table: the first byte of each and how far it goes.
struct KeySpan {
    qsizetype from;
    qsizetype count;
};
using KeySpans = QList<KeySpan>;

// The dump every byte of `bytes` would get, "**" inside the spans.
QString dumpHiding(const QByteArray &bytes, const KeySpans &spans)
{
    QString text;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const bool hidden = std::any_of(spans.begin(), spans.end(),
                                        [i](const KeySpan &s) { return i >= s.from && i < s.from + s.count; });
        text += hidden ? QStringLiteral("** ") : HexDump(bytes.mid(i, 1));
    }
    return text;
}

} // namespace

class TstFrames : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void builtFrames_data();
    void builtFrames();
    void longFrameCheck_data();
    void longFrameCheck();
    void singleCharacter();
    void frameAnswer_data();
    void frameAnswer();
    void selectionAnswer_data();
    void selectionAnswer();
    void textReply_data();
    void textReply();
    void slaveResponseWindow_data();
    void slaveResponseWindow();

    void requestPacket_data();
    void requestPacket();
    void contentTooLongForPacket();
    void netNumber_data();
    void netNumber();
    void responsePacket_data();
    void responsePacket();
    void brokenResponseKeepsNetNumber();

    void boundedAnswer_data();
    void boundedAnswer();
    void boundedHexDump_data();
    void boundedHexDump();

    void keyMask_data();
    void keyMask();
    void keyMaskOfTextAndLongDumps();
    void packetAssembly_data();
    void packetAssembly();
};

void TstFrames::builtFrames_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("SND_NKE to 1") << BuildShortFrame(mbus::SND_NKE, 1) << hex("1040014116");
    QTest::newRow("REQ_UD2 to 254, sum wraps") << BuildShortFrame(mbus::REQ_UD2, mbus::AddrBroadcast)
                                               << hex("107BFE7916");
    QTest::newRow("keep-alive to F9h") << BuildShortFrame(mbus::SND_NKE, mbus::AddrKeepAlive) << hex("1040F93916");
    QTest::newRow("control frame 2400 Bd to 5") << BuildLongFrame(mbus::SND_UD, 5, mbus::CI_Baud2400, {})
                                                << hex("6803036853" "05BB1316");
    QTest::newRow("long frame with data, 00h bytes kept")
        << BuildLongFrame(mbus::SND_UD, 1, mbus::CI_DataSend, hex("0100FF"))
        << hex("6806066853" "0151" "0100FF" "A516");
    QTest::newRow("long frame sum wraps") << BuildLongFrame(0xFF, 0xFF, 0xFF, hex("FF")) << hex("680404 68 FFFFFF FF FC 16");
}

void TstFrames::builtFrames()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, expected);
    QCOMPARE(frame.toHex(' '), expected.toHex(' '));
}

void TstFrames::longFrameCheck_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("messages");
    const QByteArray good = BuildLongFrame(mbus::RSP_UD, 1, mbus::CI_RspUdVariable, hex("78563412"));
    QByteArray badSumAndStop = good;
    badSumAndStop[badSumAndStop.size() - 2] = char(0x00);
    badSumAndStop[badSumAndStop.size() - 1] = char(0x17);
    QByteArray wrongStart = good;
    wrongStart[0] = char(0x10);
    wrongStart[3] = char(0x99);
    QByteArray wrongLength = good;
    wrongLength[1] = char(good.at(1) + 1);

    QTest::newRow("valid") << good << true << QStringList();
    QTest::newRow("wrong sum and stop, in that order")
        << badSumAndStop << false << QStringList{"Wrong CRC", "Wrong STOP byte"};
    QTest::newRow("exactly 7 bytes: silent") << hex("68010168087216") << false << QStringList();
    QTest::newRow("empty: silent") << QByteArray() << false << QStringList();
    QTest::newRow("start bytes not checked") << wrongStart << true << QStringList();
    QTest::newRow("length differs from L") << wrongLength << false << QStringList{"Wrong length in the header"};
    QTest::newRow("all three fail") << (good + hex("00")) << false
                                    << QStringList{"Wrong CRC", "Wrong STOP byte", "Wrong length in the header"};
}

void TstFrames::longFrameCheck()
{
    QFETCH(QByteArray, received);
    QFETCH(bool, valid);
    QFETCH(QStringList, messages);
    const FrameCheck check = CheckLongFrame(received);
    QCOMPARE(check.valid, valid);
    QCOMPARE(check.messages, messages);
}

void TstFrames::singleCharacter()
{
    QVERIFY(IsAck(hex("E5")));
    QVERIFY(!IsAck(hex("E5E5")));
    QVERIFY(!IsAck(QByteArray()));
}

Q_DECLARE_METATYPE(ravset::AnswerJudgement::State)
Q_DECLARE_METATYPE(ravset::Damage)

// An answer is complete only once its last byte is in and every check passes; a damage
// names the first check that fails, so a lost or extra byte is never called a wrong sum.
void TstFrames::frameAnswer_data()
{
    using S = AnswerJudgement;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<AnswerJudgement::State>("state");
    QTest::addColumn<Damage>("damage");
    QTest::addColumn<bool>("acknowledge");
    const QByteArray frame = BuildLongFrame(mbus::RSP_UD, 5, 0x72, hex("78563412"));
    QTest::newRow("nothing yet") << QByteArray() << S::Incomplete << Damage::None << false;
    QTest::newRow("E5h") << hex("E5") << S::Complete << Damage::None << true;
    QTest::newRow("E5h and more") << hex("E5E5") << S::Damaged << Damage::Length << false;
    QTest::newRow("long frame whole") << frame << S::Complete << Damage::None << false;
    QTest::newRow("long frame, start only") << frame.left(1) << S::Incomplete << Damage::None << false;
    QTest::newRow("long frame, last byte missing") << frame.chopped(1) << S::Incomplete << Damage::None << false;
    QTest::newRow("long frame, byte after it") << frame + hex("00") << S::Damaged << Damage::Length << false;
    QByteArray sum = frame;
    sum[sum.size() - 2] = char(sum.at(sum.size() - 2) ^ 0x01);
    QTest::newRow("long frame, wrong sum") << sum << S::Damaged << Damage::Checksum << false;
    QByteArray stop = frame;
    stop[stop.size() - 1] = char(0x17);
    QTest::newRow("long frame, wrong stop byte") << stop << S::Damaged << Damage::StopByte << false;
    QTest::newRow("short frame") << BuildShortFrame(mbus::SND_NKE, 1) << S::Complete << Damage::None << false;
    QTest::newRow("short frame, wrong sum") << hex("1040014216") << S::Damaged << Damage::Checksum << false;
    QTest::newRow("short frame, 4 bytes") << hex("10400141") << S::Incomplete << Damage::None << false;
    QTest::newRow("no frame start") << hex("0068") << S::Damaged << Damage::Length << false;
}

void TstFrames::frameAnswer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(AnswerJudgement::State, state);
    QFETCH(Damage, damage);
    QFETCH(bool, acknowledge);
    const AnswerJudgement judged = JudgeFrameAnswer(bytes);
    QCOMPARE(judged.state, state);
    QCOMPARE(judged.damage, damage);
    QCOMPARE(judged.acknowledge, acknowledge);
    // A complete long frame is exactly what the decoder's check lets through.
    if (bytes.size() > 7 && bytes.at(0) == char(mbus::LongStart))
        QCOMPARE(CheckLongFrame(bytes).valid, state == AnswerJudgement::Complete);
}

void TstFrames::selectionAnswer_data()
{
    using S = AnswerJudgement;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<AnswerJudgement::State>("state");
    QTest::addColumn<Damage>("damage");
    QTest::newRow("silent") << QByteArray() << S::Incomplete << Damage::None;
    QTest::newRow("one meter") << hex("E5") << S::Complete << Damage::None;
    QTest::newRow("two meters, one after the other") << hex("E5E5") << S::Damaged << Damage::Collision;
    QTest::newRow("two meters at once") << hex("A5") << S::Damaged << Damage::Collision;
}

void TstFrames::selectionAnswer()
{
    QFETCH(QByteArray, bytes);
    QFETCH(AnswerJudgement::State, state);
    QFETCH(Damage, damage);
    const AnswerJudgement judged = JudgeSelectionAnswer(bytes);
    QCOMPARE(judged.state, state);
    QCOMPARE(judged.damage, damage);
    QCOMPARE(judged.acknowledge, state == AnswerJudgement::Complete);
}

void TstFrames::textReply_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("complete");
    QTest::newRow("reply whole") << QByteArray("Done!\n") << 1 << true;
    QTest::newRow("reply cut before its line feed") << QByteArray("Don") << 1 << false;
    QTest::newRow("one of two replies") << QByteArray("Done!\n") << 2 << false;
    QTest::newRow("two replies") << QByteArray("Done!\nError\n") << 2 << true;
}

void TstFrames::textReply()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, lines);
    QFETCH(bool, complete);
    QCOMPARE(TextReplyComplete(bytes, lines), complete);
}

void TstFrames::slaveResponseWindow_data()
{
    QTest::addColumn<int>("baud");
    QTest::addColumn<int>("requestBytes");
    QTest::addColumn<int>("windowMs");
    // 17 bytes of a selection = 187 bit times, then 330 bit times and 50 ms.
    QTest::newRow("2400 Bd, a selection") << 2400 << 17 << 216 + 50;
    QTest::newRow("2400 Bd, nothing sent") << 2400 << 0 << 138 + 50;
    QTest::newRow("9600 Bd, a selection") << 9600 << 17 << 54 + 50;
    QTest::newRow("300 Bd, a selection") << 300 << 17 << 1724 + 50;
    QTest::newRow("speed unknown") << 0 << 17 << 0;
}

void TstFrames::slaveResponseWindow()
{
    QFETCH(int, baud);
    QFETCH(int, requestBytes);
    QFETCH(int, windowMs);
    QCOMPARE(SlaveResponseWindowMs(baud, requestBytes), windowMs);
}

void TstFrames::requestPacket_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("counter");
    QTest::addColumn<QByteArray>("begin"); // the first bytes; the rest up to 297 is checked for padding
    const QByteArray reqUd2 = hex("107B017C16");
    QTest::newRow("REQ_UD2 in A1h") << reqUd2 << int(gateway::KindData) << quint32(1)
                                    << hex("01 01020304 00 0001 0001 0D 04 A1 07 00 00 107B017C16 25 AA");
    QTest::newRow("telegram kind A8h carries 10h") << reqUd2 << int(gateway::KindTelegram) << quint32(1)
                                                   << hex("01 01020304 00 0001 0001 0D 04 A8 07 10 00 107B017C16 35 AA");
    QTest::newRow("counter 65537 carried as 00 01") << QByteArray() << int(gateway::KindData) << quint32(65537)
                                                    << hex("01 01020304 00 0001 0001 0D 04 A1 02 00 00 02 AA");
    QTest::newRow("counter 258") << QByteArray() << int(gateway::KindData) << quint32(258)
                                 << hex("01 01020304 00 0102 0001 0F 04 A1 02 00 00 02 AA");
    QTest::newRow("280 bytes fill the packet") << QByteArray(280, '\x01') << int(gateway::KindData) << quint32(1)
                                               << QByteArray();
}

void TstFrames::requestPacket()
{
    QFETCH(QByteArray, content);
    QFETCH(int, kind);
    QFETCH(quint32, counter);
    QFETCH(QByteArray, begin);
    const NetNumber net{{1, 2, 3, 4}};
    const QByteArray packet = WrapPacket(content, std::uint8_t(kind), net, counter);
    QCOMPARE(packet.size(), gateway::PacketSize);
    if (!begin.isEmpty()) {
        QCOMPARE(packet.left(begin.size()).toHex(' '), begin.toHex(' '));
        QCOMPARE(packet.mid(begin.size(), 298 - begin.size()), QByteArray(298 - begin.size(), '\0'));
    } else {
        QCOMPARE(packet.mid(16, content.size()), content);
        QCOMPARE(quint8(packet.at(297)), quint8(0xAA)); // section end lands right before the packet sum
    }
    QCOMPARE(quint8(packet.at(10)), FrameSum(packet.left(10)));
    QCOMPARE(quint8(packet.at(298)), FrameSum(packet.left(298)));
    QCOMPARE(quint8(packet.at(299)), quint8(0x04));
}

void TstFrames::contentTooLongForPacket()
{
    QVERIFY(WrapPacket(QByteArray(281, '\x01'), gateway::KindData, NetNumber{}, 1).isEmpty());
}

void TstFrames::netNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("after");
    QTest::newRow("plain") << "21.32.43.54" << true << "21.32.43.54";
    QTest::newRow("leading zeros") << "01.002.3.4" << true << "1.2.3.4";
    QTest::newRow("three parts") << "1.2.3" << false << "9.9.9.9";
    QTest::newRow("part above 255") << "1.2.3.256" << false << "9.9.9.9";
    QTest::newRow("empty part") << "1..3.4" << false << "9.9.9.9";
    QTest::newRow("five parts") << "1.2.3.4.5" << false << "9.9.9.9";
    QTest::newRow("sign") << "1.2.-3.4" << false << "9.9.9.9";
    QTest::newRow("letters") << "a.b.c.d" << false << "9.9.9.9";
    QTest::newRow("empty") << "" << false << "9.9.9.9";
}

void TstFrames::netNumber()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QString, after);
    NetNumber current{{9, 9, 9, 9}};
    QCOMPARE(ParseNetNumber(text, current), ok);
    QCOMPARE(current.text(), after);
}

void TstFrames::responsePacket_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<quint32>("counter");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("log");
    const QByteArray telegram = BuildLongFrame(mbus::RSP_UD, 1, mbus::CI_RspUdVariable, hex("78563412"));
    QByteArray badStart = gatewayResponse(telegram);
    badStart[0] = 0x02;
    QByteArray badHeader = gatewayResponse(telegram);
    badHeader[19] = char(badHeader.at(19) + 1);
    QByteArray badPacketSum = gatewayResponse(telegram);
    badPacketSum[298] = char(badPacketSum.at(298) + 1);
    QByteArray badStop = gatewayResponse(telegram);
    badStop[299] = 0x05;
    // k of 0..3 means 256..259: the telegram runs 252..255 bytes.
    QByteArray wrapped = gatewayResponse(QByteArray(252, '\x33'));

    QTest::newRow("data packet") << gatewayResponse(telegram) << quint32(2) << telegram << QStringList{"Done!"};
    QTest::newRow("greeting carries a telegram") << gatewayResponse(telegram) << quint32(1) << QByteArray()
                                                 << QStringList{"Connected Tolvar Network number: 1.2.3.4"};
    QTest::newRow("status only, three flags")
        << statusPacket(3, 0x09, 0x02) << quint32(2) << QByteArray()
        << QStringList{"Error in header checksum...", "Bad telegram, unknow Start charachter...", "Timeout expired..."};
    QTest::newRow("data packet with failure flags")
        << gatewayResponse(telegram, 1, 0x80, 0xC0) << quint32(5) << telegram
        << QStringList{"Bad network number...", "Bad m-bus command...", "Bad packet, general communication error..."};
    QTest::newRow("second-flag bits without message") << statusPacket(1, 0, 0x3D) << quint32(2) << QByteArray()
                                                      << QStringList();
    QTest::newRow("length wraps past 255") << wrapped << quint32(2) << QByteArray(252, '\x33') << QStringList{"Done!"};
    QTest::newRow("wrong start") << badStart << quint32(2) << QByteArray()
                                 << QStringList{"Error in START byte of Tolvar-2 response..."};
    QTest::newRow("wrong header sum") << badHeader << quint32(2) << QByteArray()
                                      << QStringList{"Error in header CRC of Tolvar-2 response..."};
    QTest::newRow("wrong packet sum") << badPacketSum << quint32(2) << QByteArray()
                                      << QStringList{"Error in packet CRC of Tolvar-2 response..."};
    QTest::newRow("wrong stop") << badStop << quint32(2) << QByteArray()
                                << QStringList{"Error in STOP byte of Tolvar-2 response..."};
}

void TstFrames::responsePacket()
{
    QFETCH(QByteArray, packet);
    QFETCH(quint32, counter);
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, log);
    NetNumber current;
    const PacketReading reading = ReadPacket(packet, current, counter);
    QCOMPARE(reading.payload.toHex(' '), payload.toHex(' '));
    QCOMPARE(reading.log, log);
}

void TstFrames::brokenResponseKeepsNetNumber()
{
    const NetNumber learned{{7, 7, 7, 7}};
    NetNumber current{{5, 6, 7, 8}};
    ReadPacket(gatewayResponse({}, 0, 0, 0, learned), current, 2);
    QCOMPARE(current, learned);

    QByteArray broken = gatewayResponse({}, 0, 0, 0, NetNumber{{1, 1, 1, 1}});
    broken[298] = char(broken.at(298) ^ 0xFF);
    ReadPacket(broken, current, 2);
    QCOMPARE(current, learned);
}

void TstFrames::boundedAnswer_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<int>("more");
    QTest::addColumn<int>("dropped");
    QTest::newRow("fits") << 10 << 100 << 0;
    QTest::newRow("fills it exactly") << 4000 << 96 << 0;
    QTest::newRow("one byte over") << 4000 << 97 << 1;
    QTest::newRow("2 MB at once") << 0 << 2 * 1024 * 1024 << 2 * 1024 * 1024 - MaxAnswerBytes;
    QTest::newRow("already full") << MaxAnswerBytes << 5 << 5;
}

void TstFrames::boundedAnswer()
{
    QFETCH(int, held);
    QFETCH(int, more);
    QFETCH(int, dropped);
    QByteArray answer(held, 'a');
    QByteArray bytes(more, 'b');
    QCOMPARE(AppendBounded(answer, bytes), qsizetype(dropped));
    QCOMPARE(answer.size(), qsizetype(std::min(held + more, MaxAnswerBytes)));
    QCOMPARE(answer.mid(held), bytes.left(answer.size() - held)); // the first bytes are kept
}

void TstFrames::boundedHexDump_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("tail");
    QTest::newRow("at the bound") << HexDumpMaxBytes << "";
    QTest::newRow("one byte over") << HexDumpMaxBytes + 1 << "... (1025 bytes)";
    QTest::newRow("2 MB") << 2 * 1024 * 1024 << "... (2097152 bytes)";
}

void TstFrames::boundedHexDump()
{
    QFETCH(int, size);
    QFETCH(QString, tail);
    const QString text = HexDump(QByteArray(size, '\xAB'));
    QCOMPARE(text.size(), 3 * HexDumpMaxBytes + tail.size());
    QVERIFY(text.startsWith("AB AB "));
    QVERIFY(text.endsWith("AB " + tail));
}

Q_DECLARE_METATYPE(KeySpans)

void TstFrames::keyMask_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<KeySpans>("spans");
    const QByteArray write = SendAesKey(20, QStringLiteral("40100001"), key).frame; // 68 L L 68 53 14 51 0F FF 0A 14 ID key
    // 68h L L 68h C A CI, the 12-byte header, 0Fh FFh 9Ah 10h from offset 19, the key from 23.
    const QByteArray reply = hex("68232368081472" "20003020514D070000000000") + hex("0FFF9A10") + key + hex("0016");
    QTest::newRow("key write telegram") << write << KeySpans{{15, 16}};
    QTest::newRow("key reply") << reply << KeySpans{{23, 16}};
    QTest::newRow("key reply inside a gateway packet") << gatewayResponse(reply) << KeySpans{{25 + 23, 16}};
    QTest::newRow("two replies in one answer") << reply + reply << KeySpans{{23, 16}, {reply.size() + 23, 16}};
    QTest::newRow("reply cut inside its key") << reply.left(31) << KeySpans{{23, 8}};
    QTest::newRow("marker at the very end") << hex("10") + hex("0FFF9A10") << KeySpans{};
    QTest::newRow("key read request holds none") << SendReadAesKey(20, QStringLiteral("40100001")).frame << KeySpans{};
    QTest::newRow("an ordinary answer") << hex("6808086808017278563412") << KeySpans{};
    QTest::newRow("empty") << QByteArray() << KeySpans{};

    tamrix::KeyOptions byAddress;
    byAddress.keyText = QString::fromLatin1(key.toHex().toUpper());
    byAddress.byAddress = true;
    const tamrix::RowFields row{QStringLiteral("12345678"), QStringLiteral("5"), {}, {}, {}};
    const QByteArray encr = tamrix::KeyCommands(row, byAddress).commands.value(0).bytes(); // set encr=5,key
    QTest::newRow("Tamrix key by address") << encr << KeySpans{{11, 16}};
    tamrix::KeyOptions byId = byAddress;
    byId.byAddress = false;
    byId.byId = true;
    const QByteArray akey = tamrix::KeyCommands(row, byId).commands.value(0).bytes(); // set akey=12345678,key
    QTest::newRow("Tamrix key by ID") << akey << KeySpans{{18, 16}};
    QTest::newRow("Tamrix echo after its answer, capitals") << QByteArray("Done!\nSET ENCR=12,") + key
                                                             << KeySpans{{18, 16}};
    QTest::newRow("Tamrix key command without its comma") << QByteArray("set encr=") + key + "tail"
                                                          << KeySpans{{9, 25}};
    QTest::newRow("other Tamrix settings") << QByteArray("set mast=1set wmod=2get serv") << KeySpans{};
}

void TstFrames::keyMask()
{
    QFETCH(QByteArray, bytes);
    QFETCH(KeySpans, spans);
    QCOMPARE(KeySafeHexDump(bytes), dumpHiding(bytes, spans));
}

void TstFrames::keyMaskOfTextAndLongDumps()
{
    QCOMPARE(KeySafeText(QByteArray("set encr=3,ABCDEFGHIJKLMNOP\nDone!")),
             QStringLiteral("set encr=3,****************\nDone!"));
    QCOMPARE(KeySafeText(QByteArray("get serv")), QStringLiteral("get serv"));
    // A dump cut at its bound still hides the keys inside what it shows.
    const QByteArray reply = hex("0FFF9A10") + key;
    const QByteArray many = reply.repeated(HexDumpMaxBytes / reply.size() + 2);
    const QString dump = KeySafeHexDump(many);
    QVERIFY(dump.endsWith(QStringLiteral("... (%1 bytes)").arg(many.size())));
    QVERIFY(dump.startsWith(QStringLiteral("0F FF 9A 10 ") + QStringLiteral("** ").repeated(16) + QStringLiteral("0F ")));
    QVERIFY2(!dump.contains(QStringLiteral("44 55")), qPrintable(dump));
}

// Pieces of a gateway's stream in, packets and overruns out: each piece's step is
// "I" (incomplete, with the count so far), "P" (a packet of 300 bytes) or "O" (an overrun,
// with the count that ran past the packet), and collecting starts afresh after P and O.
void TstFrames::packetAssembly_data()
{
    QTest::addColumn<QList<int>>("pieces");
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("one piece") << QList<int>{300} << QStringList{"P"};
    QTest::newRow("three pieces") << QList<int>{100, 150, 50} << QStringList{"I100", "I250", "P"};
    QTest::newRow("one byte past the end") << QList<int>{200, 101} << QStringList{"I200", "O301"};
    QTest::newRow("afresh after an overrun") << QList<int>{250, 100, 300} << QStringList{"I250", "O350", "P"};
    QTest::newRow("afresh after a packet") << QList<int>{300, 10} << QStringList{"P", "I10"};
    QTest::newRow("a piece longer than a packet") << QList<int>{20, 301} << QStringList{"I20", "O321"};
}

void TstFrames::packetAssembly()
{
    QFETCH(QList<int>, pieces);
    QFETCH(QStringList, steps);
    PacketAssembler assembler;
    QStringList seen;
    char next = 0;
    QByteArray sent;
    for (const int size : std::as_const(pieces)) {
        QByteArray piece(size, '\0');
        for (char &c : piece)
            c = next++;
        sent += piece;
        const PacketAssembler::Step step = assembler.feed(piece);
        switch (step.kind) {
        case PacketAssembler::Step::Incomplete:
            seen << QStringLiteral("I%1").arg(step.count);
            QCOMPARE(assembler.count(), step.count);
            break;
        case PacketAssembler::Step::Packet:
            seen << QStringLiteral("P");
            QCOMPARE(step.packet, sent.right(gateway::PacketSize));
            QCOMPARE(assembler.count(), 0);
            sent.clear();
            break;
        case PacketAssembler::Step::Overrun:
            seen << QStringLiteral("O%1").arg(step.count);
            QCOMPARE(assembler.count(), 0);
            sent.clear();
            break;
        }
    }
    QCOMPARE(seen, steps);
}

QTEST_APPLESS_MAIN(TstFrames)
#include "tst_frames.moc"
