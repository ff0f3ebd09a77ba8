// The simulated Ravelin receiver at frame level, spoken to with the program's own telegram
// builders and read with its own decoders.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include "BusAsk.h"
#include "lib/Bus.h"
#include "lib/Ravelin.h"
#include "lib/SimLog.h"
#include "protocol/config/ConfigTelegrams.h"
#include "protocol/decode/Conversions.h"
#include "protocol/link/Frames.h"
#include "protocol/network/Selection.h"
#include "protocol/ravelin/RavelinReplies.h"
#include "protocol/ravelin/RavelinTelegrams.h"

using namespace ravset;
using namespace ravset::sim;

namespace {

constexpr std::uint8_t At = 20;
const QByteArray Ack(1, char(0xE5));
const QString fakeKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

// A receiver at 20 that hears two radio meters; `extra` adds fields to its description.
std::unique_ptr<Bus> ravelinBus(const QString &extra = {})
{
    const QString json = QStringLiteral(R"({"meters": [], "ravelins": [
      {"address": 20, "id": "30200020", "manufacturer": "QVX" %1,
       "radio": [
         {"id": "40100001", "manufacturer": "APA", "version": "01", "medium": "07",
          "records": [{"dif": "0C", "vif": "13", "value": 15321, "counter": true}]},
         {"id": "40100002", "manufacturer": "BMT", "version": "02", "medium": "16",
          "records": [{"dif": "0C", "vif": "13", "value": 7302, "counter": true}]}
       ]}]})").arg(extra);
    QString error;
    auto bus = Bus::fromJson(json.toUtf8(), error);
    if (!bus)
        qFatal("%s", qPrintable(error));
    bus->setFrozen(true);
    return bus;
}

Ravelin &ravelinOf(Bus &bus) { return *dynamic_cast<Ravelin *>(bus.devices().front().get()); }

QByteArray send(Bus &bus, const RavelinTelegram &t)
{
    if (t.refused())
        qFatal("refused: %s", qPrintable(t.logLine));
    return ask(bus, t.frame);
}

QByteArray status(Bus &bus) { return ask(bus, BuildShortFrame(mbus::REQ_UD2, At)); }

QString idText(int n) { return QStringLiteral("%1").arg(50000000 + n, 8, 10, QLatin1Char('0')); }

QStringList storedIds(Bus &bus, int first, int count)
{
    return DecodeStoredMeters(send(bus, SendEntryRange(At, ravelin::ReadMeters, std::uint8_t(first), std::uint8_t(count)))).ids;
}

} // namespace

class TstSimRavelin : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { SetSimLogSink([](const QString &) {}); }

    void statusTelegram()
    {
        auto bus = ravelinBus(QStringLiteral(R"(, "flags": "20000011", "entries": [{"id": "40100001"}, {"id": "12345678"}])"));
        const QByteArray answer = status(*bus);
        QCOMPARE(answer.size(), 43);
        QVERIFY(CheckLongFrame(answer).valid);
        QCOMPARE(quint8(answer.at(4)), quint8(0x08));
        QCOMPARE(quint8(answer.at(6)), quint8(0x72));
        const QStringList lines = DecodeRavelinStatus(answer);
        QVERIFY(lines.contains("Devices allowed: 64"));
        QVERIFY(lines.contains("Currently activated devices: 2"));
        QVERIFY(lines.contains("Currently read devices: 1"));
        QVERIFY(lines.contains("Flag status: 20000011"));
        QVERIFY(lines.contains("Date and Time of Ravelin: 0:00, 1.1.0"));
        QCOMPARE(ask(*bus, BuildShortFrame(mbus::SND_NKE, At)), Ack);
        QVERIFY(ask(*bus, BuildShortFrame(mbus::REQ_UD2, At + 1)).isEmpty());
    }

    // A selection by secondary address reaches the receiver as it reaches any slave: its own
    // ID (F digits and FFh bytes as wildcards), QVX packed as D8h 46h, version 01h, medium 0Eh.
    void selectedByItsOwnId_data()
    {
        QTest::addColumn<QByteArray>("pattern");
        QTest::addColumn<bool>("selected");
        QTest::newRow("whole address") << QByteArray::fromHex("20002030D846010E") << true;
        QTest::newRow("every field a wildcard") << QByteArray::fromHex("FFFFFFFFFFFFFFFF") << true;
        QTest::newRow("ID only") << QByteArray::fromHex("20002030FFFFFFFF") << true;
        QTest::newRow("lowest and highest digit wildcards") << QByteArray::fromHex("2F00203FFFFFFFFF") << true;
        QTest::newRow("highest digit given") << QByteArray::fromHex("FFFFFF3FFFFFFFFF") << true;
        QTest::newRow("highest digit other") << QByteArray::fromHex("FFFFFF4FFFFFFFFF") << false;
        QTest::newRow("other ID") << QByteArray::fromHex("21002030FFFFFFFF") << false;
        QTest::newRow("other manufacturer") << QByteArray::fromHex("200020300106FFFF") << false;
        QTest::newRow("other medium") << QByteArray::fromHex("20002030FFFFFF07") << false;
    }
    void selectedByItsOwnId()
    {
        QFETCH(QByteArray, pattern);
        QFETCH(bool, selected);
        auto bus = ravelinBus();
        const auto atSelected = [](std::uint8_t c) { return BuildShortFrame(c, mbus::AddrSelected); };
        QCOMPARE(ask(*bus, BuildLongFrame(mbus::SND_UD, mbus::AddrSelected, mbus::CI_SelectSecondary, pattern)),
                 selected ? Ack : QByteArray());
        const QByteArray answer = ask(*bus, atSelected(mbus::REQ_UD2));
        if (!selected) {
            QVERIFY(answer.isEmpty());
            return;
        }
        QVERIFY(CheckLongFrame(answer).valid);
        QCOMPARE(HexText(answer.mid(7, 8)), QStringLiteral("20002030D846010E"));
        QVERIFY(DecodeRavelinStatus(answer).contains("Devices allowed: 64"));
        // It keeps answering at FDh until a selection it does not match, or SND_NKE there.
        QVERIFY(!ask(*bus, atSelected(mbus::REQ_UD2)).isEmpty());
        QVERIFY(ask(*bus, BuildLongFrame(mbus::SND_UD, mbus::AddrSelected, mbus::CI_SelectSecondary,
                                         QByteArray::fromHex("99999999FFFFFFFF"))).isEmpty());
        QVERIFY(ask(*bus, atSelected(mbus::REQ_UD2)).isEmpty());
        QCOMPARE(ask(*bus, BuildLongFrame(mbus::SND_UD, mbus::AddrSelected, mbus::CI_SelectSecondary, pattern)), Ack);
        QCOMPARE(ask(*bus, atSelected(mbus::SND_NKE)), Ack);
        QVERIFY(ask(*bus, atSelected(mbus::REQ_UD2)).isEmpty());
    }

    // The list is dense: no duplicates, a deletion closes the gap, 64 at most.
    void meterList()
    {
        auto bus = ravelinBus();
        for (const char *id : {"40100001", "12345678", "40100002", "12345678"})
            QCOMPARE(send(*bus, SendMeterId(At, id, true)), Ack);
        QCOMPARE(storedIds(*bus, 1, 24), (QStringList{"40100001", "12345678", "40100002"}));
        QCOMPARE(send(*bus, SendMeterId(At, "12345678", false)), Ack);
        QCOMPARE(storedIds(*bus, 1, 24), (QStringList{"40100001", "40100002"}));
        QCOMPARE(storedIds(*bus, 2, 24), (QStringList{"40100002"}));
        QVERIFY(DecodeRavelinStatus(status(*bus)).contains("Currently read devices: 2"));
        QCOMPARE(send(*bus, SendEntryRange(At, ravelin::DeleteRange, 1, 64)), Ack);
        QVERIFY(storedIds(*bus, 1, 24).isEmpty());
    }

    void fullList()
    {
        auto bus = ravelinBus();
        for (int n = 1; n <= 64; ++n)
            QCOMPARE(send(*bus, SendMeterId(At, idText(n), true)), Ack);
        QVERIFY2(send(*bus, SendMeterId(At, idText(65), true)).isEmpty(), "a full list takes no more");
        const QStringList all = storedIds(*bus, 1, 24) + storedIds(*bus, 25, 24) + storedIds(*bus, 49, 16);
        QCOMPARE(all.size(), 64);
        QCOMPARE(all.first(), idText(1));
        QCOMPARE(all.last(), idText(64));
        const AddressListReply addresses = DecodeAddressList(send(*bus, SendEntryRange(At, ravelin::ReadAddresses, 1, 64)));
        QCOMPARE(addresses.addresses, QList<std::uint8_t>(64, 0));
    }

    void flags()
    {
        auto bus = ravelinBus();
        for (const char *name : {"Search mode", "DECRYPT AES", "Filter by ID", "Decode Techem"})
            QCOMPARE(send(*bus, SendFlag(At, name, true)), Ack);
        QCOMPARE(send(*bus, SendFlag(At, "Decode Techem", false)), Ack);
        QVERIFY(DecodeRavelinStatus(status(*bus)).contains("Flag status: 20000011"));
    }

    void filters()
    {
        auto bus = ravelinBus();
        QCOMPARE(send(*bus, SendFilter(At, RavelinFilter::Id, "1234FFFF", 3)), Ack);
        QCOMPARE(send(*bus, SendFilter(At, RavelinFilter::Manufacturer, "QVX", 2)), Ack);
        QCOMPARE(send(*bus, SendFilter(At, RavelinFilter::Medium, "Heat (ft)", 8)), Ack);
        const FilterListReply ids = DecodeFilterList(send(*bus, SendReadFilters(At, RavelinFilter::Id)));
        QCOMPARE(ids.values.value(2), QStringLiteral("1234FFFF"));
        QCOMPARE(ids.values.value(0), QStringLiteral("00000000"));
        const FilterListReply makers = DecodeFilterList(send(*bus, SendReadFilters(At, RavelinFilter::Manufacturer)));
        QCOMPARE(makers.values, (QStringList{"N/A", "QVX", "N/A", "N/A", "N/A", "N/A", "N/A", "N/A"}));
        const FilterListReply media = DecodeFilterList(send(*bus, SendReadFilters(At, RavelinFilter::Medium)));
        QCOMPARE(media.values.value(7), QStringLiteral("Heat (ft)"));
        QVERIFY(media.logLines.isEmpty());
    }

    void keys()
    {
        auto bus = ravelinBus(QStringLiteral(R"(, "entries": [{"id": "40100001"}])"));
        const QByteArray key = AesKeyTextToBytes(fakeKey).value();
        QCOMPARE(send(*bus, SendAesKey(At, "40100001", key)), Ack);
        QCOMPARE(DecodeAesKey(send(*bus, SendReadAesKey(At, "40100001"))).key.value_or(QString()), fakeKey);
        QVERIFY2(send(*bus, SendAesKey(At, "99999999", key)).isEmpty(), "unlisted key ID");
        QVERIFY2(send(*bus, SendReadAesKey(At, "99999999")).isEmpty(), "unlisted key ID");
        QCOMPARE(ravelinOf(*bus).toJson().value("entries").toArray().at(0).toObject().value("key").toString(), fakeKey);
    }

    void clockRunsOnceSet()
    {
        auto bus = ravelinBus();
        QCOMPARE(send(*bus, SendDateTime(At, QDateTime(QDate(2024, 12, 31), QTime(23, 59)))), Ack);
        QVERIFY(DecodeRavelinStatus(status(*bus)).contains("Date and Time of Ravelin: 23:59, 31.12.24"));
        bus->advanceHours(1.0);
        QVERIFY(DecodeRavelinStatus(status(*bus)).contains("Date and Time of Ravelin: 0:59, 1.1.25"));
    }

    // Requests the receiver leaves unanswered.
    void silence_data()
    {
        QTest::addColumn<QByteArray>("frame");
        const auto command = [](const char *data) {
            return BuildLongFrame(mbus::SND_UD, At, mbus::CI_DataSend, QByteArray::fromHex(data));
        };
        QTest::newRow("unknown code") << command("0FFF4404000000");
        QTest::newRow("count says 5, 4 follow") << command("0FFF010578563412");
        QTest::newRow("activation with 3 bytes") << command("0FFF0103785634");
        QTest::newRow("flag number 0") << SendFlag(At, "no such flag", true).frame;
        QTest::newRow("flag number 33") << command("0FFF050421010000");
        QTest::newRow("filter position 0") << SendFilter(At, RavelinFilter::Medium, "Water", 0).frame;
        QTest::newRow("filter position 9") << SendFilter(At, RavelinFilter::Id, "12345678", 9).frame;
        QTest::newRow("impossible clock") << command("046D3B171F3F");
        QTest::newRow("no marker") << command("0C1378563412");
        QTest::newRow("other address") << SendMeterId(At + 1, "12345678", true).frame;
    }
    void silence()
    {
        QFETCH(QByteArray, frame);
        auto bus = ravelinBus();
        QCOMPARE(ask(*bus, frame), QByteArray());
        QVERIFY(storedIds(*bus, 1, 24).isEmpty());
    }

    void mutedRequests()
    {
        auto bus = ravelinBus(QStringLiteral(R"(, "mute": ["status", "020419"], "entries": [{"id": "12345678"}])"));
        QVERIFY(status(*bus).isEmpty());
        QCOMPARE(storedIds(*bus, 1, 24), QStringList{"12345678"});
        QVERIFY(send(*bus, SendEntryRange(At, ravelin::ReadMeters, 25, 24)).isEmpty());
        QVERIFY(!send(*bus, SendEntryRange(At, ravelin::ReadMeters, 49, 16)).isEmpty());
    }

    // Each listed meter is a slave: found by its ID, given an address, read.
    void entriesAreSlaves()
    {
        auto bus = ravelinBus();
        QCOMPARE(send(*bus, SendMeterId(At, "40100001", true)), Ack);
        QCOMPARE(send(*bus, SendMeterId(At, "40100009", true)), Ack);
        QCOMPARE(ask(*bus, SelectionFromText("40100001").value()), Ack);
        QCOMPARE(ask(*bus, SendSetAddress(mbus::AddrSelected, 21)), Ack);
        QCOMPARE(ask(*bus, BuildShortFrame(mbus::SND_NKE, mbus::AddrSelected)), Ack);
        const QByteArray heard = ask(*bus, BuildShortFrame(mbus::REQ_UD2, 21));
        QVERIFY(CheckLongFrame(heard).valid);
        QCOMPARE(HexText(heard.mid(7, 4)), QStringLiteral("01001040"));
        QVERIFY2(heard.size() > 21, "a heard meter answers with its records");
        QCOMPARE(ask(*bus, SelectionFromText("40100009").value()), Ack);
        QCOMPARE(ask(*bus, SendSetAddress(mbus::AddrSelected, 22)), Ack);
        const QByteArray unheard = ask(*bus, BuildShortFrame(mbus::REQ_UD2, 22));
        QCOMPARE(unheard.size(), 21);
        QCOMPARE(DecodeAddressList(send(*bus, SendEntryRange(At, ravelin::ReadAddresses, 1, 64))).addresses,
                 (QList<std::uint8_t>{21, 22}));
        QCOMPARE(ask(*bus, BuildShortFrame(mbus::SND_NKE, 21)), Ack);
    }

    // Key bytes never reach the frame log, neither on their way in nor back.
    void frameLogHidesKeys()
    {
        QStringList log;
        SetSimLogSink([&](const QString &line) { log << line; });
        auto bus = ravelinBus(QStringLiteral(R"(, "entries": [{"id": "40100001"}])"));
        const QByteArray key = AesKeyTextToBytes(fakeKey).value();
        send(*bus, SendAesKey(At, "40100001", key));
        send(*bus, SendReadAesKey(At, "40100001"));
        SetSimLogSink([](const QString &) {});
        QVERIFY(log.size() >= 4);
        for (const QString &line : log)
            QVERIFY2(!line.contains("44 55 66") && !line.contains("445566"), qPrintable(line));
        QVERIFY(log.join('\n').contains("** ** **"));
        QCOMPARE(MaskedLogDump(QByteArray::fromHex("0FFF0A")), QStringLiteral("0F FF 0A "));
    }

    void descriptionRoundTrip()
    {
        auto bus = ravelinBus(QStringLiteral(R"(, "flags": "00000011", "mute": ["02"],
            "entries": [{"id": "40100001", "address": 21, "key": "%1"}, {"id": "1234FFFF"}],
            "idFilters": ["1234FFFF"], "manufacturerFilters": ["N/A", "QVX"], "mediumFilters": ["0C"],
            "clock": "2024-12-31T23:59:00")").arg(fakeKey));
        const QByteArray dumped = bus->toJson().toJson();
        QString error;
        auto again = Bus::fromJson(dumped, error);
        QVERIFY2(again, qPrintable(error));
        const Ravelin &r = ravelinOf(*again);
        QCOMPARE(r.entries.size(), 2);
        QCOMPARE(r.entries.at(0).meter.address, 21);
        QCOMPARE(HexText(r.entries.at(0).key), fakeKey);
        QCOMPARE(r.flags, 0x11u);
        QCOMPARE(r.manufacturerFilters.at(1), std::uint16_t(PackManufacturer(u"QVX")));
        QCOMPARE(r.mediumFilters.at(0), std::uint8_t(0x0C));
        QCOMPARE(r.radio.size(), 2);
        QVERIFY(r.clockSetAt.isValid());
        QCOMPARE(again->toJson().object().value("ravelins").toArray().at(0).toObject().value("entries"),
                 bus->toJson().object().value("ravelins").toArray().at(0).toObject().value("entries"));
    }

    void badDescriptions_data()
    {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("message");
        QTest::newRow("duplicate entry") << R"(, "entries": [{"id": "12345678"}, {"id": "12345678"}])" << "twice";
        QTest::newRow("bad entry id") << R"(, "entries": [{"id": "1234567"}])" << "entry \"id\"";
        QTest::newRow("short key") << R"(, "entries": [{"id": "12345678", "key": "0011"}])" << "\"key\"";
        QTest::newRow("nine filters") << R"(, "mediumFilters": ["00","00","00","00","00","00","00","00","00"])" << "at most 8";
        QTest::newRow("bad flags") << R"(, "flags": "xyz")" << "\"flags\"";
        QTest::newRow("bad clock") << R"(, "clock": "yesterday")" << "\"clock\"";
    }
    void badDescriptions()
    {
        QFETCH(QString, extra);
        QFETCH(QString, message);
        const QString json = QStringLiteral(R"({"meters": [], "ravelins": [{"address": 20, "id": "30200020" %1}]})").arg(extra);
        QString error;
        QVERIFY(!Bus::fromJson(json.toUtf8(), error));
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void demoBusHasOneAt20()
    {
        auto bus = Bus::demo();
        const QByteArray answer = status(*bus);
        QVERIFY(CheckLongFrame(answer).valid);
        QVERIFY(DecodeRavelinStatus(answer).contains("Currently activated devices: 0"));
        QCOMPARE(send(*bus, SendMeterId(At, "40100003", true)), Ack);
        QVERIFY(DecodeRavelinStatus(status(*bus)).contains("Currently read devices: 1"));
    }

    // 64 entries make one list; the whole list fits a reply cut to what one frame carries.
    void longRangeFitsOneFrame()
    {
        auto bus = ravelinBus();
        for (int n = 1; n <= 64; ++n)
            send(*bus, SendMeterId(At, idText(n), true));
        const QByteArray answer = send(*bus, SendEntryRange(At, ravelin::ReadMeters, 1, 64));
        QVERIFY(CheckLongFrame(answer).valid);
        QCOMPARE(DecodeStoredMeters(answer).ids.size(), 40);
    }
};

QTEST_GUILESS_MAIN(TstSimRavelin)
#include "tst_simravelin.moc"
