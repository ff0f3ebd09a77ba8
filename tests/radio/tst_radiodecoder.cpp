// The radio telegram decoder against telegrams published with their keys (the
// OMS standard's annex examples, public test data of open wireless M-Bus readers; the
// expected values written out by hand), against telegrams the simulator builds and
// encrypts with its own code, and against damaged input.
#include <QtTest>

#include "lib/Bus.h"
#include "lib/RadioCipher.h"
#include "lib/Tamrix.h"
#include "protocol/radio/RadioDecoder.h"
#include "protocol/radio/RadioNames.h"

using namespace ravset;
using namespace ravset::radio;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A telegram of meter 12345678 (KAM, version 1, water) whose bytes from the CI on are `body`.
QByteArray telegram(const char *body)
{
    const QByteArray rest = hex("442D2C7856341201" "07") + hex(body);
    return char(rest.size()) + rest;
}

// OMS Vol. 2 Annex N.2.1: a gas meter, security mode 5, short header, frame format A.
const char *const OmsN21 = "2E44931578563412330333637A2A0020255923C95AAA26D1B2E7493BC2AD013EC4A6F6D3529B520EDFF0EA6DEF"
                           "C955B29D6D69EBF3EC8A";
const char *const OmsN21Key = "0102030405060708090A0B0C0D0E0F11";
// A water meter with an extended link layer 8Dh (AES-CTR), no CRCs (public test data).
const char *const Ell8d = "2A442D2C998734761B168D2091D37CAC21E1D68CDAFFCD3DC452BD802913FF7B1706CA9E355D6C2701CC24";
const char *const Ell8dKey = "28F64A24988064A079AA2C807D6102AE";
// Another, whose receiver added one byte after it (public test data).
const char *const Ell8dTrailing = "24442D2C692845631B168D3050209CD621B006B1140AEF4953AE5B86FAFC0B00E70705B84689";
const char *const Ell8dTrailingKey = "4E5508544202058100DFEFA06B0934A5";
// Extended link layer 8Ch, then a short header in mode 5 with a 48-bit date (public test data).
const char *const Ell8cMode5 = "31444514E301000001028C20807A2E002025E25DEA4F2BC8EC94920260443A95C2BF3856E3E380E889CC8233CA"
                               "5D9771F289";
const char *const Ell8cMode5Key = "FCC9B808216D9D1F5FF6E1A3CF7D3084";
// OMS Vol. 2 Annex N.6.4's long header with one encrypted block and a plain tail, sent
// behind a radio link layer of another sender: the IV must come from the long header.
const char *const LongHeaderMode5 = "33442D2C1111111101077288776655934455080004100500DFE2A782146D1513581CD2F83F39040CFD1078"
                                    "5634120C7844332211";
const char *const LongHeaderKey = "000102030405060708090A0B0C0D0E0F";

RadioKeyring keyring(const char *key)
{
    RadioKeyring keys;
    if (key)
        keys.addForEveryMeter(*ParseAesKey(QString::fromLatin1(key)), QStringLiteral("test"));
    return keys;
}

DecodeOptions options()
{
    DecodeOptions o;
    o.decimalSeparator = QStringLiteral(".");
    return o;
}

// "value unit" of every record.
QStringList valueTexts(const RadioTelegram &t)
{
    QStringList texts;
    for (const DecodedRecord &r : t.walk.records)
        texts << r.value + u' ' + r.unit;
    return texts;
}

sim::RadioMeter simMeter()
{
    sim::RadioMeter m;
    m.manufacturer = QStringLiteral("QDS");
    m.id = QStringLiteral("31415926");
    m.version = 3;
    m.deviceType = 7;
    m.records = hex("0413E8030000" "02FD1700");
    return m;
}

} // namespace

class TstRadioDecoder : public QObject {
    Q_OBJECT
private slots:
    void publishedTelegrams_data()
    {
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<QString>("security");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("main");
        QTest::newRow("OMS N.2.1, mode 5, format A")
            << hex(OmsN21) << OmsN21Key << "12345678" << "ELS" << 3 << "mode 5 (AES-128-CBC), decrypted"
            << QStringList{"28504.270 m3", "23:50, 31.5.8 Time point", "0.000 Error flags"} << "28504.270 m3";
        QTest::newRow("ELL 8Dh, AES-CTR")
            << hex(Ell8d) << Ell8dKey << "76348799" << "KAM" << 0x16 << "extended link layer AES-CTR, decrypted"
            << QStringList{"113.000 Manufacturer specific", "6.408 m3", "6.408 m3", "127.000 deg. C", "19.000 deg. C"}
            << "6.408 m3";
        QTest::newRow("ELL 8Dh, the receiver's byte left off")
            << hex(Ell8dTrailing).chopped(1) << Ell8dTrailingKey << "63452869" << "KAM" << 0x16
            << "extended link layer AES-CTR, decrypted"
            << QStringList{"0.000 Manufacturer specific", "474.240 m3", "473.247 m3"} << "474.240 m3";
        QTest::newRow("ELL 8Ch, then mode 5")
            << hex(Ell8cMode5) << Ell8cMode5Key << "000001E3" << "EBE" << 2 << "mode 5 (AES-128-CBC), decrypted"
            << QStringList{"13:54:50, 1.2.0 Time point", "6338.000 On Time", "68.600 kWh", "22.800 deg. C",
                           "0.000 VIF not supported"}
            << "68.600 kWh";
        QTest::newRow("long header, IV from the meter's address")
            << hex(LongHeaderMode5) << LongHeaderKey << "55667788" << "QDS" << 8 << "mode 5 (AES-128-CBC), decrypted"
            << QStringList{"1234.000 N/A", "30.4.7 Time point", "23456.000 N/A", "12345678.000 Customer location",
                           "11223344 Fabr. No."}
            << "1234.000 N/A";
    }
    void publishedTelegrams()
    {
        QFETCH(QByteArray, telegram);
        QFETCH(QString, key);
        QFETCH(QString, id);
        QFETCH(QString, manufacturer);
        QFETCH(int, deviceType);
        QFETCH(QString, security);
        QFETCH(QStringList, values);
        QFETCH(QString, main);
        const RadioTelegram t = DecodeRadioTelegram(telegram, keyring(key.toLatin1().constData()), options());
        QCOMPARE(t.error, QString());
        QVERIFY(t.decoded());
        QCOMPARE(t.meter().id, id);
        QCOMPARE(t.meter().manufacturer, manufacturer);
        QCOMPARE(t.meter().deviceType, deviceType);
        QCOMPARE(t.encryption, Encryption::Decrypted);
        QCOMPARE(t.securityText(), security);
        QCOMPARE(valueTexts(t), values);
        QCOMPARE(t.mainValue + u' ' + t.mainUnit, main);
    }

    void publishedHeaders()
    {
        const RadioTelegram n21 = DecodeRadioTelegram(hex(OmsN21), keyring(OmsN21Key), options());
        QCOMPARE(n21.headerLines(),
                 (QStringList{"ID:12345678, Mfr: ELS, Version: 51, Device: Gas (03h)",
                              "C field: 44h (SND_NR), L field: 46, frame format A, CRCs checked",
                              "CI: 7Ah (short transport layer header), Access number: 42, Status: 00h, Configuration: 2520h",
                              "Security: mode 5 (AES-128-CBC), decrypted"}));
        const RadioTelegram ell = DecodeRadioTelegram(hex(Ell8d), keyring(Ell8dKey), options());
        QCOMPARE(ell.headerLines().at(2),
                 QStringLiteral("Extended link layer: CI 8Dh, CC 20h, Access number: 145, Session number: 21AC7CD3h"));
        const RadioTelegram longHeader = DecodeRadioTelegram(hex(LongHeaderMode5), keyring(LongHeaderKey), options());
        QCOMPARE(longHeader.link.id, QStringLiteral("11111111"));
        QCOMPARE(longHeader.headerLines().at(2),
                 QStringLiteral("Long header: ID:55667788, Mfr: QDS, Version: 85, Device: Heat cost allocator (08h)"));
    }

    // A key that is missing or wrong says so and shows no values.
    void keyFailures_data()
    {
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QString>("key"); // empty: none
        QTest::addColumn<QString>("keyId"); // the key is given for this meter only
        QTest::addColumn<int>("encryption");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("cell");
        const int noKey = int(Encryption::NoKey), wrong = int(Encryption::WrongKey);
        QTest::newRow("mode 5, no key") << hex(OmsN21) << "" << "" << noKey << "encrypted, mode 5, no key for 12345678"
                                        << "Mode 5: no key";
        QTest::newRow("mode 5, another meter's key") << hex(OmsN21) << OmsN21Key << "12345679" << noKey
                                                     << "encrypted, mode 5, no key for 12345678" << "Mode 5: no key";
        QTest::newRow("mode 5, wrong key") << hex(OmsN21) << "0102030405060708090A0B0C0D0E0F12" << "12345678" << wrong
                                           << "encrypted, mode 5, key does not fit 12345678 (tried: test)"
                                           << "Mode 5: key does not fit";
        QTest::newRow("long header, key looked up by the meter's ID")
            << hex(LongHeaderMode5) << LongHeaderKey << "11111111" << noKey << "encrypted, mode 5, no key for 55667788"
            << "Mode 5: no key";
        QTest::newRow("ELL, no key") << hex(Ell8d) << "" << "" << noKey
                                     << "encrypted, extended link layer AES-CTR, no key for 76348799" << "ELL AES-CTR: no key";
        QTest::newRow("ELL, wrong key") << hex(Ell8dTrailing).chopped(1) << "4E5508544202058100DFEFA06B0934AF" << ""
                                        << wrong
                                        << "encrypted, extended link layer AES-CTR, key does not fit 63452869 (tried: test)"
                                        << "ELL AES-CTR: key does not fit";
    }
    void keyFailures()
    {
        QFETCH(QByteArray, telegram);
        QFETCH(QString, key);
        QFETCH(QString, keyId);
        QFETCH(int, encryption);
        QFETCH(QString, error);
        QFETCH(QString, cell);
        RadioKeyring keys;
        if (!key.isEmpty()) {
            if (keyId.isEmpty())
                keys.addForEveryMeter(*ParseAesKey(key), QStringLiteral("test"));
            else
                keys.add(keyId, *ParseAesKey(key), QStringLiteral("test"));
        }
        const RadioTelegram t = DecodeRadioTelegram(telegram, keys, options());
        QVERIFY(t.linkRead);
        QCOMPARE(int(t.encryption), encryption);
        QCOMPARE(t.error, error);
        QCOMPARE(t.encryptionCell(), cell);
        QVERIFY(t.walk.records.isEmpty());
        QCOMPARE(t.mainValue, QString());
        // The key never shows in what the decoder says.
        const QStringList said = t.headerLines() << t.error;
        for (const QString &line : said)
            QVERIFY2(!line.contains(key.left(10), Qt::CaseInsensitive) || key.isEmpty(), qPrintable(line));
    }

    // The meter's own key is tried before the keys for every meter, and a wrong one before
    // the right one does not stop the decode.
    void keyOrder()
    {
        RadioKeyring keys;
        keys.add(QStringLiteral("12345678"), *ParseAesKey(u"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"), QStringLiteral("row"));
        keys.addForEveryMeter(*ParseAesKey(QString::fromLatin1(OmsN21Key)), QStringLiteral("entry"));
        QCOMPARE(keys.candidates(QStringLiteral("12345678")).first().source, QStringLiteral("row"));
        const RadioTelegram t = DecodeRadioTelegram(hex(OmsN21), keys, options());
        QCOMPARE(t.error, QString());
        QCOMPARE(t.mainValue, QStringLiteral("28504.270"));
    }

    // Damaged telegrams give a reason and no values.
    void damaged_data()
    {
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<bool>("linkRead");
        QTest::addColumn<QString>("error");
        QByteArray crc = hex(OmsN21);
        crc[30] = char(crc[30] ^ 0x01);
        QByteArray firstBlock = hex(OmsN21);
        firstBlock[11] = char(firstBlock[11] ^ 0x80);
        QTest::newRow("empty") << QByteArray() << false << "no bytes";
        QTest::newRow("no CI field") << telegram("") << false
                                     << "10 bytes hold no CI field (the link layer takes 10)";
        QTest::newRow("lying L field") << hex("30442D2C78563412010778" "0413") << false
                                       << "L field 48 does not fit 13 bytes (49 without CRCs, 57 in frame format A)";
        QTest::newRow("byte after the telegram") << hex(Ell8dTrailing) << false
                                                 << "L field 36 does not fit 38 bytes (37 without CRCs, 43 in frame format A)";
        QTest::newRow("wrong CRC in a data block") << crc << false << "wrong CRC in block 3 of frame format A";
        QTest::newRow("wrong CRC in the first block") << firstBlock << false << "wrong CRC in block 1 of frame format A";
        QTest::newRow("short header cut") << telegram("7A0100") << true
                                          << "The transport layer header needs 4 bytes, the telegram has 2 left";
        QTest::newRow("long header cut") << telegram("7204030201") << true
                                         << "The transport layer header needs 12 bytes, the telegram has 4 left";
        QTest::newRow("ELL cut") << telegram("8D2001") << true
                                 << "The extended link layer with the CI after it needs 10 bytes, the telegram has 3 left";
        QTest::newRow("encrypted length beyond the end")
            << telegram("7A010030050000000000000000000000000000") << true
            << "the configuration field says 48 encrypted bytes, the telegram has 14";
        QTest::newRow("mode 7") << telegram("7A010010070000000000000000000000000000") << true
                                << "encrypted, mode 7, not supported";
        QTest::newRow("ELL encryption 2") << telegram("8D200100000040000078") << true
                                          << "extended link layer encryption 2 not supported";
        QTest::newRow("ELL payload CRC") << telegram("8D200100000000000078") << true
                                         << "wrong payload CRC in the extended link layer";
        QTest::newRow("compact frame, no header") << telegram("79ABCD12340102") << true
                                                  << "compact frame (CI 79h): its values need the meter's format frame, not decoded";
        QTest::newRow("format frame") << telegram("69ABCD12340102") << true
                                      << "format frame (CI 69h): its values need the meter's data frames, not decoded";
        QTest::newRow("unknown CI") << telegram("A0") << true << "CI A0h (not decoded here) not decoded";
        QTest::newRow("AFL") << telegram("90") << true
                             << "CI 90h (authentication and fragmentation layer) not decoded";
    }
    void damaged()
    {
        QFETCH(QByteArray, telegram);
        QFETCH(bool, linkRead);
        QFETCH(QString, error);
        const RadioTelegram t = DecodeRadioTelegram(telegram, keyring(OmsN21Key), options());
        QCOMPARE(t.error, error);
        QCOMPARE(t.linkRead, linkRead);
        QVERIFY(!t.decoded());
        QVERIFY(t.walk.records.isEmpty());
        QCOMPARE(t.raw, telegram);
    }

    // Every cut of a published telegram is refused with a reason, none read past its end.
    void everyCut()
    {
        for (const char *text : {OmsN21, Ell8d, Ell8cMode5, LongHeaderMode5}) {
            const QByteArray whole = hex(text);
            for (qsizetype n = 0; n < whole.size(); ++n) {
                const RadioTelegram t = DecodeRadioTelegram(whole.left(n), keyring(OmsN21Key), options());
                QVERIFY2(!t.error.isEmpty(), qPrintable(QStringLiteral("%1 bytes of %2").arg(n).arg(text)));
            }
        }
    }

    // The simulator's telegrams, built and encrypted by its own code.
    void simulatorTelegrams_data()
    {
        QTest::addColumn<int>("ci");
        QTest::addColumn<int>("ell");
        QTest::addColumn<QString>("key");
        QTest::addColumn<char>("format");
        QTest::addColumn<QString>("security");
        const QString key = QStringLiteral("2B7E151628AED2A6ABF7158809CF4F3C");
        QTest::newRow("short header, plain") << 0x7A << 0 << "" << char(0) << "none";
        QTest::newRow("short header, mode 5") << 0x7A << 0 << key << char(0) << "mode 5 (AES-128-CBC), decrypted";
        QTest::newRow("long header, mode 5") << 0x72 << 0 << key << char(0) << "mode 5 (AES-128-CBC), decrypted";
        QTest::newRow("no header") << 0x78 << 0 << "" << char(0) << "none";
        QTest::newRow("mode 5, format A") << 0x7A << 0 << key << 'A' << "mode 5 (AES-128-CBC), decrypted";
        QTest::newRow("mode 5, format B") << 0x7A << 0 << key << 'B' << "mode 5 (AES-128-CBC), decrypted";
        QTest::newRow("ELL 8Ch, mode 5") << 0x7A << 0x8C << key << char(0) << "mode 5 (AES-128-CBC), decrypted";
        QTest::newRow("ELL 8Dh, AES-CTR") << 0x78 << 0x8D << key << char(0) << "extended link layer AES-CTR, decrypted";
        QTest::newRow("ELL 8Dh, plain, format A") << 0x7A << 0x8D << "" << 'A' << "none";
    }
    void simulatorTelegrams()
    {
        QFETCH(int, ci);
        QFETCH(int, ell);
        QFETCH(QString, key);
        QFETCH(char, format);
        QFETCH(QString, security);
        sim::RadioMeter m = simMeter();
        m.ci = ci;
        m.ell = ell;
        m.frameFormat = format;
        m.key = QByteArray::fromHex(key.toLatin1());
        if (ci == 0x72) {
            m.longId = QStringLiteral("27182818");
            m.longManufacturer = QStringLiteral("SEN");
        }
        for (const int access : {0, 0x5A}) {
            const RadioTelegram t = DecodeRadioTelegram(m.telegram(access), keyring(key.isEmpty() ? nullptr : key.toLatin1().constData()),
                                                        options());
            QCOMPARE(t.error, QString());
            QCOMPARE(t.securityText(), security);
            QCOMPARE(t.meter().id, ci == 0x72 ? QStringLiteral("27182818") : QStringLiteral("31415926"));
            QCOMPARE(t.mainValue + u' ' + t.mainUnit, QStringLiteral("1.000 m3"));
            if (ci != 0x78)
                QCOMPARE(t.accessNumber, std::optional<int>(access));
        }
    }

    // The demo's radio meters decode with the keys its description gives them, and the
    // encrypted ones say so without them.
    void demoMeters()
    {
        const auto bus = sim::Bus::demo();
        const sim::Tamrix *tamrix = nullptr;
        for (const auto &device : bus->devices())
            if (device->kind() == QStringLiteral("tamrix"))
                tamrix = static_cast<const sim::Tamrix *>(device.get());
        QVERIFY(tamrix);
        QStringList values;
        for (const sim::RadioMeter &m : tamrix->radioMeters) {
            RadioKeyring keys;
            radio::AesKey key;
            std::copy(m.key.cbegin(), m.key.cend(), key.bytes.begin());
            if (!m.key.isEmpty())
                keys.addForEveryMeter(key, QStringLiteral("demo"));
            const RadioTelegram t = DecodeRadioTelegram(m.telegram(7), keys, options());
            QVERIFY2(t.decoded(), qPrintable(m.id + QStringLiteral(": ") + t.error));
            values << t.meter().id + u' ' + t.mainValue + u' ' + t.mainUnit + u' ' + t.encryptionCell();
            if (!m.key.isEmpty())
                QCOMPARE(DecodeRadioTelegram(m.telegram(7), RadioKeyring(), options()).encryption, Encryption::NoKey);
        }
        QCOMPARE(values, (QStringList{"12345678 12.345 m3 None", "55443322 3412.000 N/A None", "00112233 1.000 m3 None",
                                      "31415926 98.765 m3 Mode 5: decrypted", "44556677 12.345 m3 Mode 5: decrypted",
                                      "76543210 12.345 m3 ELL AES-CTR: decrypted"}));
    }

    void crc()
    {
        // The first block of OMS N.2.1 ends in its CRC 33h 63h.
        QCOMPARE(Crc16(hex("2E449315785634123303")), std::uint16_t(0x3363));
        QCOMPARE(Crc16(hex("2E449315785634123303")), sim::RadioCrc(hex("2E449315785634123303")));
        QCOMPARE(FormatACrcBytes(0x2E), 8);
        QCOMPARE(FormatACrcBytes(9), 2);
    }

    void names_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("00") << 0x00 << "Other";
        QTest::newRow("04") << 0x04 << "Heat (outlet)";
        QTest::newRow("08") << 0x08 << "Heat cost allocator";
        QTest::newRow("0C") << 0x0C << "Heat (inlet)";
        QTest::newRow("16") << 0x16 << "Cold water";
        QTest::newRow("1A") << 0x1A << "Smoke detector";
        QTest::newRow("21") << 0x21 << "Valve (gas or water)";
        QTest::newRow("37") << 0x37 << "Radio converter (meter side)";
        QTest::newRow("40") << 0x40 << "Reserved";
        QTest::newRow("FF") << 0xFF << "Reserved";
    }
    void names()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QCOMPARE(DeviceTypeName(std::uint8_t(type)), name);
    }

    void cFieldNames_data()
    {
        QTest::addColumn<int>("c");
        QTest::addColumn<QString>("name");
        QTest::newRow("44") << 0x44 << "SND_NR";
        QTest::newRow("46") << 0x46 << "SND_IR";
        QTest::newRow("47") << 0x47 << "ACC_NR";
        QTest::newRow("48") << 0x48 << "ACC_DMD";
        QTest::newRow("53") << 0x53 << "SND_UD";
        QTest::newRow("7B") << 0x7B << "REQ_UD2";
        QTest::newRow("08") << 0x08 << "RSP_UD";
        QTest::newRow("00") << 0x00 << "ACK";
        QTest::newRow("4F") << 0x4F << "C field 4Fh";
    }
    void cFieldNames()
    {
        QFETCH(int, c);
        QFETCH(QString, name);
        QCOMPARE(CFieldName(std::uint8_t(c)), name);
    }

    void keyFile()
    {
        const KeyFile f = ParseKeyFile("# demo keys\n12345678 0102030405060708090A0B0C0D0E0F11\r\n\n"
                                       "1234567 0102030405060708090A0B0C0D0E0F11\n"
                                       "87654321\t01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 11\n"
                                       "ABCDEF01 0102\n",
                                       QStringLiteral("keys.txt"));
        QCOMPARE(f.count, 2);
        QCOMPARE(f.errors, (QStringList{"line 4 is not an 8-digit ID and a key of 32 hex digits",
                                        "line 6 is not an 8-digit ID and a key of 32 hex digits"}));
        QCOMPARE(f.keys.candidates(QStringLiteral("12345678")).size(), 1);
        QCOMPARE(f.keys.candidates(QStringLiteral("87654321")).first().key, *ParseAesKey(QString::fromLatin1(OmsN21Key)));
        QVERIFY(f.keys.candidates(QStringLiteral("ABCDEF01")).isEmpty());
    }

    void aesKeyText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("32 digits") << OmsN21Key << true;
        QTest::newRow("lower case, spaced") << "01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 11" << true;
        QTest::newRow("31 digits") << "0102030405060708090A0B0C0D0E0F1" << false;
        QTest::newRow("33 digits") << "0102030405060708090A0B0C0D0E0F111" << false;
        QTest::newRow("not hex") << "0102030405060708090A0B0C0D0E0F1G" << false;
        QTest::newRow("empty") << "" << false;
    }
    void aesKeyText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(ParseAesKey(text).has_value(), valid);
    }
};

QTEST_APPLESS_MAIN(TstRadioDecoder)
#include "tst_radiodecoder.moc"
