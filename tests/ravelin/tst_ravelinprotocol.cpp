#include <QTest>

#include "protocol/link/Frames.h"
#include "protocol/ravelin/RavelinReplies.h"
#include "protocol/ravelin/RavelinTelegrams.h"
#include "protocol/link/HexDump.h"

using namespace ravset;

namespace {

QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

// The receiver's answer: RSP_UD, CI 72h, a fixed header, then `data` from offset 19.
QByteArray reply(const QByteArray &data)
{
    const QByteArray header = hex("01 00 00 00 36 5A 01 31 05 00 00 00");
    return BuildLongFrame(mbus::RSP_UD, 20, mbus::CI_RspUdVariable, header + data);
}

// A command-layout answer: 0F FF code n payload.
QByteArray commandReply(std::uint8_t code, const QByteArray &payload)
{
    QByteArray data = hex("0F FF");
    data.append(char(code));
    data.append(char(payload.size()));
    return reply(data + payload);
}

// The status telegram: 3 activated, 1 read, 64 allowed, the flag word, the clock.
QByteArray statusReply(const QByteArray &flags = hex("11 00 00 20"), const QByteArray &clock = hex("3B 17 1F 3C"))
{
    return reply(hex("0F FF 06 04 03 01 40 00 00 00 00 00") + flags + hex("04 6D") + clock);
}

// One bit flipped at `at`; a negative `at` counts from the end (-1: the stop byte).
QByteArray damaged(QByteArray frame, qsizetype at)
{
    if (at < 0)
        at += frame.size();
    frame[at] = char(frame.at(at) ^ 0x01);
    return frame;
}

const QString fakeKey = QStringLiteral("00112233445566778899AABBCCDDEEFF");

} // namespace

class TstRavelinProtocol : public QObject {
    Q_OBJECT
private slots:
    // Every command telegram byte for byte, sums included.
    void telegrams_data()
    {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("builtLine");
        QTest::addColumn<QString>("logLine");
        const QByteArray key = hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
        const auto row = [](const char *name, const RavelinTelegram &t, const char *bytes, const char *line = "") {
            QTest::newRow(name) << t.frame << hex(bytes) << t.logLine << QString::fromLatin1(line);
        };
        row("activate", SendMeterId(1, "12345678", true), "68 0B 0B 68 53 01 51 0F FF 01 04 78 56 34 12 CC 16",
            "Activating meter 12345678");
        row("activate empty means all", SendMeterId(1, "", true),
            "68 0B 0B 68 53 01 51 0F FF 01 04 FF FF FF FF B4 16", "Activating meter FFFFFFFF");
        row("delete", SendMeterId(7, "12345678", false), "68 0B 0B 68 53 07 51 0F FF 81 04 78 56 34 12 52 16",
            "Deleting meter 12345678");
        row("address 255", SendMeterId(255, "12345678", true),
            "68 0B 0B 68 53 FF 51 0F FF 01 04 78 56 34 12 CA 16", "Activating meter 12345678");
        row("delete all", SendEntryRange(5, ravelin::DeleteRange, 1, 64),
            "68 0B 0B 68 53 05 51 0F FF 82 04 01 40 00 00 7E 16");
        row("read entries 49..64", SendEntryRange(5, ravelin::ReadMeters, 49, 16),
            "68 0B 0B 68 53 05 51 0F FF 02 04 31 10 00 00 FE 16");
        row("read addresses", SendEntryRange(5, ravelin::ReadAddresses, 1, 64),
            "68 0B 0B 68 53 05 51 0F FF 03 04 01 40 00 00 FF 16");
        row("flag filter by id cleared", SendFlag(1, "Filter by ID", false),
            "68 0B 0B 68 53 01 51 0F FF 05 04 1E 00 00 00 DA 16");
        row("flag search mode set", SendFlag(1, "Search mode", true),
            "68 0B 0B 68 53 01 51 0F FF 05 04 01 01 00 00 BE 16");
        row("flag unknown name", SendFlag(1, "Other", true), "68 0B 0B 68 53 01 51 0F FF 05 04 00 01 00 00 BD 16");
        row("key", SendAesKey(2, "12345678", key),
            "68 1B 1B 68 53 02 51 0F FF 0A 14 78 56 34 12 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF DE 16");
        row("read key", SendReadAesKey(2, "12345678"), "68 0B 0B 68 53 02 51 0F FF 8A 04 78 56 34 12 56 16");
        row("id filter with wildcards", SendFilter(1, RavelinFilter::Id, "1234FFFF", 3),
            "68 0C 0C 68 53 01 51 0F FF 16 05 03 FF FF 34 12 15 16");
        row("manufacturer QVX high byte first", SendFilter(1, RavelinFilter::Manufacturer, "QVX", 2),
            "68 0A 0A 68 53 01 51 0F FF 17 03 02 46 D8 ED 16");
        row("manufacturer N/A", SendFilter(1, RavelinFilter::Manufacturer, "N/A", 8),
            "68 0A 0A 68 53 01 51 0F FF 17 03 08 00 00 D5 16");
        row("manufacturer two letters", SendFilter(1, RavelinFilter::Manufacturer, "QV", 8),
            "68 0A 0A 68 53 01 51 0F FF 17 03 08 00 00 D5 16");
        row("medium heat inlet", SendFilter(1, RavelinFilter::Medium, "Heat (ft)", 1),
            "68 09 09 68 53 01 51 0F FF 18 02 01 0C DA 16");
        row("medium unknown name", SendFilter(1, RavelinFilter::Medium, "Lava", 1),
            "68 09 09 68 53 01 51 0F FF 18 02 01 0F DD 16");
        row("read id filters", SendReadFilters(1, RavelinFilter::Id), "68 08 08 68 53 01 51 0F FF 96 01 00 4A 16");
        row("read manufacturer filters", SendReadFilters(1, RavelinFilter::Manufacturer),
            "68 08 08 68 53 01 51 0F FF 97 01 00 4B 16");
        row("read medium filters", SendReadFilters(1, RavelinFilter::Medium),
            "68 08 08 68 53 01 51 0F FF 98 01 00 4C 16");
        row("clock 31 Dec 2024 23:59", SendDateTime(1, QDateTime(QDate(2024, 12, 31), QTime(23, 59, 42))),
            "68 09 09 68 53 01 51 04 6D 3B 17 1F 3C C3 16");
        row("clock 1 Jan 2000", SendDateTime(1, QDateTime(QDate(2000, 1, 1), QTime(0, 0))),
            "68 09 09 68 53 01 51 04 6D 00 00 01 01 18 16");
    }
    void telegrams()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QFETCH(QString, builtLine);
        QFETCH(QString, logLine);
        QCOMPARE(HexDump(built), HexDump(expected));
        QCOMPARE(builtLine, logLine);
    }

    // Only the key telegrams go out without their bytes in the log.
    void quietTelegrams()
    {
        QVERIFY(SendAesKey(1, "12345678", QByteArray(16, 'k')).carriesKey);
        QVERIFY(SendReadAesKey(1, "12345678").carriesKey);
        QVERIFY(!SendMeterId(1, "12345678", true).carriesKey);
        QVERIFY(!SendFlag(1, "Search mode", true).carriesKey);
    }

    void flagNumbers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        const int numbers[] = {1, 2, 4, 5, 9, 10, 29, 30, 31};
        const QStringList names = RavelinFlagNames();
        QCOMPARE(names.size(), 9);
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names.at(i))) << names.at(i) << numbers[i];
        QTest::newRow("empty") << QString() << 0;
        QTest::newRow("case matters") << QStringLiteral("search mode") << 0;
    }
    void flagNumbers()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QCOMPARE(int(RavelinFlagNumber(name)), number);
    }

    void target_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("expected"); // -1: refused
        QTest::addColumn<QString>("message");
        const QString wrongId = QStringLiteral("Ravelin ID is wrong, must be 8 digits...");
        const QString noAddress = QStringLiteral("No primary address for Ravelin...");
        const QString badAddress = QStringLiteral("Error in RavelinPrimary address, skipping...");
        QTest::newRow("ok") << "00000001" << "1" << 1 << QString();
        QTest::newRow("zero") << "00000001" << "0" << 0 << QString();
        QTest::newRow("255") << "00000001" << "255" << 255 << QString();
        QTest::newRow("short id") << "0000001" << "1" << -1 << wrongId;
        QTest::newRow("long id and no address") << "000000001" << "" << -1 << wrongId;
        QTest::newRow("empty address") << "00000001" << "" << -1 << noAddress;
        QTest::newRow("300 would reach 44") << "00000001" << "300" << -1 << badAddress;
        QTest::newRow("256") << "00000001" << "256" << -1 << badAddress;
        QTest::newRow("letters") << "00000001" << "1a" << -1 << badAddress;
        QTest::newRow("sign") << "00000001" << "-1" << -1 << badAddress;
        QTest::newRow("blank") << "00000001" << " " << -1 << badAddress;
    }
    void target()
    {
        QFETCH(QString, id);
        QFETCH(QString, address);
        QFETCH(int, expected);
        QFETCH(QString, message);
        const RavelinTargetCheck check = CheckRavelinTarget(id, address);
        QCOMPARE(check.address.has_value(), expected >= 0);
        if (expected >= 0)
            QCOMPARE(int(*check.address), expected);
        QCOMPARE(check.message, message);
    }

    void head()
    {
        QCOMPARE(RavelinHead(0x14, 0x0B), hex("68 0B 0B 68 53 14 51"));
    }

    // IDs that do not convert: the fault names the length or the character, nothing is built.
    void badIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("fault");
        QTest::newRow("short") << "1234567" << "Error in Ravelin ID, exception \"1234567\" has 7 characters, 8 needed";
        QTest::newRow("long") << "123456789" << "Error in Ravelin ID, exception \"123456789\" has 9 characters, 8 needed";
        QTest::newRow("letter") << "1234A678"
                                << "Error in Ravelin ID, exception character 'A' at position 5 is not a digit or F";
        QTest::newRow("lower f") << "f2345678"
                                 << "Error in Ravelin ID, exception character 'f' at position 1 is not a digit or F";
    }
    void badIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, fault);
        QString text;
        QVERIFY(!MeterIdToBcd(id, &text));
        QCOMPARE(text, fault);
        const RavelinTelegram activation = SendMeterId(1, id, true);
        QVERIFY(activation.refused());
        QCOMPARE(activation.logLine, fault);
        QVERIFY(SendReadAesKey(1, id).refused());
        QVERIFY(SendAesKey(1, id, QByteArray(16, 'k')).refused());
        QVERIFY(SendFilter(1, RavelinFilter::Id, id, 1).refused());
    }

    void idWildcards()
    {
        QCOMPARE(MeterIdToBcd("FFFFFFFF").value_or(QByteArray()), hex("FF FF FF FF"));
        QCOMPARE(MeterIdToBcd("1234FFFF").value_or(QByteArray()), hex("FF FF 34 12"));
    }

    void keyTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes"); // empty: refused
        QTest::addColumn<QString>("fault");
        const QString length = QStringLiteral("Encryption key must be 16 bytes exactly (32 symbols), skipping...");
        const QString symbols = QStringLiteral("Wrong HEX key, 0..F uppercase allowed only");
        QTest::newRow("ok") << fakeKey << hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF") << QString();
        QTest::newRow("31 symbols") << fakeKey.left(31) << QByteArray() << length;
        QTest::newRow("33 symbols") << fakeKey + "0" << QByteArray() << length;
        QTest::newRow("empty") << QString() << QByteArray() << length;
        QTest::newRow("lower case") << fakeKey.toLower() << QByteArray() << symbols;
        QTest::newRow("letter G") << QString(fakeKey).replace(31, 1, "G") << QByteArray() << symbols;
    }
    void keyTexts()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, fault);
        QString message;
        const std::optional<QByteArray> key = AesKeyTextToBytes(text, &message);
        QCOMPARE(key.value_or(QByteArray()), bytes);
        QCOMPARE(message, fault);
    }

    void refusedKeyLength()
    {
        const RavelinTelegram t = SendAesKey(1, "12345678", QByteArray(15, 'k'));
        QVERIFY(t.refused());
        QCOMPARE(t.logLine, QStringLiteral("Error in AES key for 12345678"));
        QVERIFY(SendAesKey(1, "12345678", {}).refused());
    }

    void clockYears_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<QByteArray>("dayMonth"); // empty: refused
        QTest::newRow("2024") << 2024 << hex("1F 3C");
        QTest::newRow("2127 the last") << 2127 << hex("FF FC");
        QTest::newRow("2128 overflows") << 2128 << QByteArray();
        QTest::newRow("1999") << 1999 << hex("7F CC");
        QTest::newRow("1901") << 1901 << hex("3F 0C");
        QTest::newRow("1900") << 1900 << QByteArray();
        QTest::newRow("100") << 100 << QByteArray();
        QTest::newRow("99") << 99 << hex("7F CC");
    }
    void clockYears()
    {
        QFETCH(int, year);
        QFETCH(QByteArray, dayMonth);
        const RavelinTelegram t = SendDateTime(1, QDateTime(QDate(year, 12, 31), QTime(23, 59)));
        if (dayMonth.isEmpty()) {
            QVERIFY(t.refused());
            QCOMPARE(t.logLine, QStringLiteral("Incorrect year of the PC, skipping datetime set..."));
            return;
        }
        QCOMPARE(HexDump(t.frame.mid(11, 2)), HexDump(dayMonth));
    }

    void status()
    {
        const QStringList lines = DecodeRavelinStatus(statusReply());
        const QStringList expected = {
            "Ravelin  devices info: ",
            "Devices allowed: 64",
            "Currently activated devices: 3",
            "Currently read devices: 1",
            "--------------------------------",
            "Flag status: 20000011",
            "Active flags: ",
            "Search/Activate mode is ON",
            "AES-128 decryption is ON",
            "Filter by ID enabled",
            "--------------------------------",
            "Date and Time of Ravelin: 23:59, 31.12.24",
            "",
        };
        QCOMPARE(lines, expected);
    }

    void statusFlags_data()
    {
        QTest::addColumn<QByteArray>("flags");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("none") << hex("00 00 00 00") << QStringList{};
        QTest::newRow("all known") << hex("1B 03 00 70")
                                   << QStringList{"Search/Activate mode is ON", "Timestamp in each telegram is ON",
                                                  "RSSI in each telegram is ON", "AES-128 decryption is ON",
                                                  "Decode Apator is ON", "Decode Techem is ON", "Filter by MFR enabled",
                                                  "Filter by ID enabled", "Filter by Medium enabled"};
        QTest::newRow("unknown bits only") << hex("E4 FC FF 8F") << QStringList{};
    }
    void statusFlags()
    {
        QFETCH(QByteArray, flags);
        QFETCH(QStringList, shown);
        const QStringList lines = DecodeRavelinStatus(statusReply(flags));
        const qsizetype from = lines.indexOf(QStringLiteral("Active flags: ")) + 1;
        const qsizetype to = lines.indexOf(QStringLiteral("--------------------------------"), from);
        QCOMPARE(lines.mid(from, to - from), shown);
    }

    // Replies cut short: counters and flags from 36 bytes on, the date only when whole.
    void statusLengths_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("isStatus");
        QTest::addColumn<bool>("hasDate");
        for (int n : {35, 36, 37, 38, 39, 40})
            QTest::newRow(qPrintable(QString::number(n))) << n << (n > 35) << false;
        QTest::newRow("41") << 41 << true << true;
        QTest::newRow("43 whole") << 43 << true << true;
    }
    void statusLengths()
    {
        QFETCH(int, length);
        QFETCH(bool, isStatus);
        QFETCH(bool, hasDate);
        // A copy the exact size, so that a read past it shows under the sanitizer.
        const QByteArray cut(statusReply().constData(), length);
        const QStringList lines = DecodeRavelinStatus(cut);
        QCOMPARE(lines.first() == QStringLiteral("Not a Ravelin status telegram..."), !isStatus);
        QCOMPARE(lines.contains(QStringLiteral("Flag status: 20000011")), isStatus);
        QCOMPARE(lines.filter(QStringLiteral("Date and Time of Ravelin")).size(), hasDate ? 1 : 0);
    }

    void notStatus_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("ack") << hex("E5");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("key reply") << commandReply(ravelin::KeyReply, hex("78 56 34 12") + QByteArray(16, 'k'));
        QTest::newRow("wrong count") << reply(hex("0F FF 06 05 03 01 40 00 00 00 00 00 11 00 00 20 04 6D 3B 17 1F 3C"));
        QTest::newRow("garbage") << QByteArray(60, char(0x55));
    }
    void notStatus()
    {
        QFETCH(QByteArray, answer);
        QCOMPARE(DecodeRavelinStatus(answer), QStringList{"Not a Ravelin status telegram..."});
    }

    void filterLists_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("kind"); // -1: not a filter list
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QStringList>("logLines");
        QByteArray ids = hex("FF FF 34 12 78 56 34 12");
        ids += QByteArray(24, char(0));
        QTest::newRow("ids") << commandReply(ravelin::IdFilterReply, ids) << int(RavelinFilter::Id)
                             << QStringList{"1234FFFF", "12345678", "00000000", "00000000", "00000000", "00000000",
                                            "00000000", "00000000"}
                             << QStringList{};
        QByteArray manufacturers = hex("46 D8 00 00 06 01");
        manufacturers += QByteArray(10, char(0));
        QTest::newRow("manufacturers") << commandReply(ravelin::ManufacturerFilterReply, manufacturers)
                                       << int(RavelinFilter::Manufacturer)
                                       << QStringList{"QVX", "N/A", "APA", "N/A", "N/A", "N/A", "N/A", "N/A"}
                                       << QStringList{};
        QTest::newRow("media") << commandReply(ravelin::MediumFilterReply, hex("0C 07 16 04 00 0F 18 17"))
                               << int(RavelinFilter::Medium)
                               << QStringList{"Heat (ft)", "Water", "Cold water", "Heat (rt)", "Other", "Unknown",
                                              "Pressure", "Dual water"}
                               << QStringList{};
        QTest::newRow("short list keeps whole entries")
            << commandReply(ravelin::IdFilterReply, hex("78 56 34 12 21 43 65")) << int(RavelinFilter::Id)
            << QStringList{"12345678"} << QStringList{"Exception reading filter mask - reply too short"};
        QTest::newRow("broken sum") << damaged(commandReply(ravelin::MediumFilterReply, hex("0C 07 16 04 00 0F 18 17")), 24)
                                    << -1 << QStringList{} << QStringList{"Wrong CRC"};
        QTest::newRow("broken stop") << damaged(commandReply(ravelin::MediumFilterReply, hex("0C 07 16 04 00 0F 18 17")), -1)
                                     << -1 << QStringList{} << QStringList{"Wrong STOP byte"};
        QTest::newRow("other code") << commandReply(0xA9, hex("0C 07 16 04 00 0F 18 17")) << -1 << QStringList{}
                                    << QStringList{};
        QTest::newRow("too short for a code") << hex("68 03 03 68 08 14 72") << -1 << QStringList{} << QStringList{};
    }
    void filterLists()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, kind);
        QFETCH(QStringList, values);
        QFETCH(QStringList, logLines);
        const FilterListReply list = DecodeFilterList(QByteArray(answer.constData(), answer.size()));
        QCOMPARE(list.kind.has_value(), kind >= 0);
        if (kind >= 0)
            QCOMPARE(int(*list.kind), kind);
        QCOMPARE(list.values, values);
        QCOMPARE(list.logLines, logLines);
    }

    void addressLists_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<std::uint8_t>>("addresses");
        QTest::addColumn<QStringList>("logLines");
        QTest::newRow("three") << commandReply(ravelin::AddressReply, hex("01 02 FA 00 00")) << QList<std::uint8_t>{1, 2, 250}
                               << QStringList{};
        QTest::newRow("none") << commandReply(ravelin::AddressReply, hex("00 00")) << QList<std::uint8_t>{}
                              << QStringList{};
        QByteArray many(200, char(7));
        QTest::newRow("longer than any table")
            << commandReply(ravelin::AddressReply, many + hex("00 00")) << QList<std::uint8_t>(200, 7) << QStringList{};
        QTest::newRow("broken sum") << damaged(commandReply(ravelin::AddressReply, hex("01 02 03 00 00")), 23)
                                    << QList<std::uint8_t>{} << QStringList{"Wrong CRC"};
        QTest::newRow("wrong length") << commandReply(ravelin::AddressReply, hex("01 02 03 00 00")).left(28)
                                      << QList<std::uint8_t>{}
                                      << QStringList{"Wrong CRC", "Wrong STOP byte", "Wrong length in the header"};
    }
    void addressLists()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QList<std::uint8_t>, addresses);
        QFETCH(QStringList, logLines);
        const AddressListReply list = DecodeAddressList(answer);
        QCOMPARE(list.addresses, addresses);
        QCOMPARE(list.logLines, logLines);
    }

    void keyReplies_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("key"); // empty: nothing taken
        const QByteArray keyBytes = QByteArray::fromHex(fakeKey.toLatin1());
        const QByteArray whole = commandReply(ravelin::KeyReply, keyBytes);
        QTest::newRow("whole") << whole << fakeKey;
        QTest::newRow("15 key bytes") << commandReply(ravelin::KeyReply, keyBytes.left(15)) << QString();
        QTest::newRow("cut at 39") << whole.left(39) << QString();
        QTest::newRow("broken sum") << damaged(whole, 30) << QString();
        QTest::newRow("garbage") << QByteArray(45, char(0x68)) << QString();
    }
    void keyReplies()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, key);
        const AesKeyReply taken = DecodeAesKey(QByteArray(answer.constData(), answer.size()));
        QCOMPARE(taken.key.value_or(QString()), key);
        // Whatever went wrong is said without a key byte.
        for (const QString &line : taken.logLines)
            QVERIFY(!line.contains(QStringLiteral("AA BB")) && !line.contains(QStringLiteral("AABB")));
    }

    void storedMeters()
    {
        const QByteArray answer = reply(hex("0C 79 78 56 34 12 0C 79 01 00 00 00 0C 79 99 99 99 99"));
        const StoredMetersReply list = DecodeStoredMeters(answer);
        QCOMPARE(list.ids, (QStringList{"12345678", "00000001", "99999999"}));
        QVERIFY(list.logLines.isEmpty());
        QVERIFY(DecodeStoredMeters(reply({})).ids.isEmpty());
    }

    void storedMetersBrokenFrame()
    {
        QByteArray answer = reply(hex("0C 79 78 56 34 12"));
        answer = damaged(damaged(answer, -2), -1);
        const StoredMetersReply list = DecodeStoredMeters(answer);
        QVERIFY(list.ids.isEmpty());
        QCOMPARE(list.logLines, (QStringList{"Wrong CRC", "Wrong STOP byte"}));
    }

    void maskedDump()
    {
        const QByteArray answer = commandReply(ravelin::KeyReply, QByteArray::fromHex(fakeKey.toLatin1()));
        const QString dump = MaskedKeyDump(answer);
        QVERIFY(dump.startsWith(HexDump(answer.left(23))));
        QCOMPARE(dump.mid(HexDump(answer.left(23)).size()), QStringLiteral("** ").repeated(answer.size() - 23));
        QCOMPARE(MaskedKeyDump(hex("E5")), QStringLiteral("E5 "));
    }

    void pickLists()
    {
        QCOMPARE(RavelinManufacturerFilterNames().last(), QStringLiteral("N/A"));
        QVERIFY(RavelinMediumFilterNames().contains(QStringLiteral("Heat (ft)")));
        QCOMPARE(RavelinMediumFilterNames().size(), 14);
    }
};

QTEST_APPLESS_MAIN(TstRavelinProtocol)
#include "tst_ravelinprotocol.moc"
