/*
 * Checks the functions that build configuration and selection telegrams byte for byte, and the
 * small lookups that feed them. Each data slot fills a table, and QtTest runs the slot of the same
 * name once per row, handing the values over by column name. Builders that can refuse a text
 * return an optional, so accepted input is compared with whole frames and refused input is only
 * tested for emptiness. The lookups for medium, unit, baud rate and pulse width are tested on
 * their own, because a wrong code would still travel in a well-formed frame.
 */
#include <QTest>

#include "protocol/config/ConfigTelegrams.h"
#include "protocol/decode/Conversions.h"
#include "protocol/network/Selection.h"
#include "protocol/link/HexDump.h"

using namespace ravset;

namespace {
QByteArray hex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}
} // namespace

class TstConfigTelegrams : public QObject {
    Q_OBJECT
private slots:
    // Every builder against the bytes a meter expects, frame sums included.
    void frames_data()
    {
        // A long frame is 68 L L 68, then control, address, CI and data, then the sum and 16. L
        // counts from the control byte up to the sum, and the sum covers those same bytes modulo
        // 256: 73+FD+51+01+7A+05 = 241h, so 41 goes out.
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("address FD 5") << SendSetAddress(0xFD, 5) << hex("68 06 06 68 73 FD 51 01 7A 05 41 16");
        // The id is BCD with the low byte first, so 12345678 leaves as 78 56 34 12. value_or turns
        // a refusal into an empty array, which then fails against the expected frame.
        QTest::newRow("id 1") << SendSetId(1, "12345678").value_or(QByteArray())
                              << hex("68 09 09 68 73 01 51 0C 79 78 56 34 12 5E 16");
        // The baud code is the CI byte itself and no data follows, so L is 3.
        QTest::newRow("baud 2400") << SendSetBaud(5, 0xBB) << hex("68 03 03 68 53 05 BB 13 16");
        QTest::newRow("medium water") << SendSetMedium(3, 0x07, "12345678").frame
                                      << hex("68 0D 0D 68 53 03 51 07 79 78 56 34 12 FF FF FF 07 3F 16");
        QTest::newRow("medium broadcast any id") << SendSetMedium(0xFE, 0x07, "FFFFFFFF").frame
                                                 << hex("68 0D 0D 68 53 FE 51 07 79 FF FF FF FF FF FF FF 07 22 16");
        QTest::newRow("unit l x1 water") << SendSetUnit(2, 0x07, 0x13) << hex("68 09 09 68 53 02 51 0F 13 03 07 01 01 D4 16");
        QTest::newRow("pulse 50ms") << SendSetPulseWidth(5, PulseWidthCode("50ms"))
                                    << hex("68 0B 0B 68 53 05 51 0F FD 0B 04 00 00 00 04 C8 16");
        // A counter value is sent as a 32-bit binary number, low byte first: 1000 is 3E8h and
        // becomes E8 03 00 00. The relay value further down is BCD instead, so 10 becomes 10 00 00
        // 00.
        QTest::newRow("counter 1000") << SendSetCounterValue(1, "00001000").value_or(QByteArray())
                                      << hex("68 09 09 68 53 01 51 04 13 E8 03 00 00 A7 16");
        // 20000000 = 01 31 2D 00h: the top byte must go out too.
        QTest::newRow("counter top byte") << SendSetCounterValue(1, "20000000").value_or(QByteArray())
                                          << hex("68 09 09 68 53 01 51 04 13 00 2D 31 01 1B 16");
        QTest::newRow("counter max") << SendSetCounterValue(1, "99999999").value_or(QByteArray())
                                     << hex("68 09 09 68 53 01 51 04 13 FF E0 F5 05 95 16");
        QTest::newRow("mode incremental") << SendSetCounterMode(1, "Incremental ID for each input").value_or(QByteArray())
                                          << hex("68 0B 0B 68 53 01 51 0F FF 00 04 FF FE C2 01 77 16");
        QTest::newRow("mode single") << SendSetCounterMode(1, "Single ID for all").value_or(QByteArray())
                                     << hex("68 0B 0B 68 53 01 51 0F FF 00 04 FF FE C2 00 76 16");
        QTest::newRow("mode independent") << SendSetCounterMode(1, "Independent addresses").value_or(QByteArray())
                                          << hex("68 0B 0B 68 53 01 51 0F FF 00 04 FF FE C3 01 78 16");
        QTest::newRow("relay 10 l") << SendSetRelayUnit(1, "00000010", 0x13).value_or(QByteArray())
                                    << hex("68 09 09 68 53 01 51 0C 13 10 00 00 00 D4 16");
        QTest::newRow("select text") << SelectionFromText("12345678").value_or(QByteArray())
                                     << hex("68 0B 0B 68 53 FD 52 78 56 34 12 FF FF FF FF B2 16");
    }
    void frames()
    {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, expected);
        QCOMPARE(HexDump(built), HexDump(expected));
    }

    // Texts the builders refuse: nothing to send.
    void refusedTexts_data()
    {
        // Exactly eight characters from 0 to 9 are wanted. The sign and Arabic rows have the right
        // length: the first would pass a plain integer conversion and the second a Unicode digit
        // test, so neither of those is enough as a check.
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("short") << QStringLiteral("1234567");
        QTest::newRow("long") << QStringLiteral("123456789");
        QTest::newRow("wildcard") << QStringLiteral("1234FFFF");
        QTest::newRow("letter") << QStringLiteral("1234567a");
        QTest::newRow("sign") << QStringLiteral("-1234567");
        QTest::newRow("arabic digit") << QString::fromUtf16(u"1234567\u0663");
    }
    void refusedTexts()
    {
        QFETCH(QString, text);
        QVERIFY(!IdToBcd(text));
        QVERIFY(!SendSetId(1, text));
        QVERIFY(!SendSetRelayUnit(1, text, 0x13));
        QVERIFY(!SelectionFromText(text));
    }

    void counterValueRefusals_data()
    {
        // The nine-digit row is one above the largest accepted value, 99999999. The leading space
        // matters because Qt's own number conversion would skip it.
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("nine digits") << QStringLiteral("100000000");
        QTest::newRow("letter") << QStringLiteral("0000x000");
        QTest::newRow("space") << QStringLiteral(" 1000");
    }
    void counterValueRefusals()
    {
        QFETCH(QString, text);
        QVERIFY(!SendSetCounterValue(1, text));
    }

    void counterModeRefusals()
    {
        QVERIFY(!SendSetCounterMode(1, QString()));
        QVERIFY(!SendSetCounterMode(1, "single ID for all")); // compared exactly
    }

    void mediumIdOverride_data()
    {
        // The flag reports that the given id was replaced, not that the frame holds wildcards:
        // FFFFFFFF is sent as asked and leaves it false, while a half-wild or empty id becomes all
        // FF and sets it.
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("overridden");
        QTest::addColumn<QByteArray>("idBytes");
        QTest::newRow("digits") << QStringLiteral("12345678") << false << hex("78 56 34 12");
        QTest::newRow("any") << QStringLiteral("FFFFFFFF") << false << hex("FF FF FF FF");
        QTest::newRow("partial wildcard") << QStringLiteral("1234FFFF") << true << hex("FF FF FF FF");
        QTest::newRow("empty") << QString() << true << hex("FF FF FF FF");
    }
    void mediumIdOverride()
    {
        QFETCH(QString, id);
        QFETCH(bool, overridden);
        QFETCH(QByteArray, idBytes);
        const MediumTelegram t = SendSetMedium(3, 0x07, id);
        QCOMPARE(t.idOverridden, overridden);
        // Index 9 is the first id byte: four start bytes, control, address and CI come first, then
        // 07 and 79.
        QCOMPARE(t.frame.mid(9, 4), idBytes);
    }

    // Every medium name the pick-list or the decoder's medium column can show.
    void mediumCode_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("code");
        // Several names can lead to one code, such as Heat meter and Heat (rt) to 0x04. 0x0F is
        // the answer for a name without a code, and water in lower case gets it too, so case
        // counts.
        const std::pair<const char *, int> rows[] = {
            {"Other", 0x00}, {"Oil", 0x01}, {"Electricity", 0x02}, {"Gas", 0x03},
            {"Heat meter", 0x04}, {"Heat (rt)", 0x04}, {"Steam", 0x05}, {"Hot water", 0x06},
            {"Water", 0x07}, {"H.C.A", 0x08}, {"Heat C.A.", 0x08}, {"Compr. Air", 0x09},
            {"Cooling, rt", 0x0A}, {"Cold meter", 0x0B}, {"Cooling, ft", 0x0B}, {"Heat (ft)", 0x0C},
            {"H/C load meter", 0x0D}, {"Bus/System", 0x0E}, {"Cold water", 0x16},
            {"Dual water", 0x17}, {"Pressure", 0x18}, {"A/D converter", 0x19},
            {"Unknown", 0x0F}, {"", 0x0F}, {"water", 0x0F},
        };
        for (const auto &[name, code] : rows)
            QTest::newRow(*name ? name : "empty") << QString::fromLatin1(name) << code;
    }
    void mediumCode()
    {
        QFETCH(QString, name);
        QFETCH(int, code);
        QCOMPARE(int(MediumCode(name)), code);
    }

    // Every medium the decoder names has its own code again.
    void mediumRoundTrip()
    {
        // The way goes from code to name and back, since two names may share a code and the
        // reverse would not be unique. 0x0F is left out because it is also the result for an
        // unknown name.
        for (const int code : {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                               0x0B, 0x0C, 0x0D, 0x0E, 0x16, 0x17, 0x18, 0x19})
            QCOMPARE(int(MediumCode(MediumText(std::uint8_t(code)))), code);
        for (const QString &name : MediumNames())
            QVERIFY2(MediumCode(name) != 0x0F, qPrintable(name));
    }

    void unitVif_data()
    {
        QTest::addColumn<QString>("constant");
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("vif"); // -1: refused
        const char *cs[] = {"0.001", "0.01", "0.1", "1", "10", "100", "1000", "10000"};
        // The index counts the powers of ten above 0.001 and is added to the base code of the
        // unit: 1 l has index 3 and gives 0x13, 1 Wh gives 0x03 and 1 kJ gives 0x0B.
        for (int i = 0; i < 8; ++i) {
            QTest::addRow("l %s", cs[i]) << QString(cs[i]) << "l" << 0x10 + i;
            QTest::addRow("Wh %s", cs[i]) << QString(cs[i]) << "Wh" << 0x00 + i;
            QTest::addRow("kJ %s", cs[i]) << QString(cs[i]) << "kJ" << 0x08 + i;
        }
        QTest::newRow("N/A any constant") << "5" << "N/A" << 0x6E;
        QTest::newRow("N/A empty") << "" << "N/A" << 0x6E;
        QTest::newRow("l 5") << "5" << "l" << -1;
        QTest::newRow("Wh empty") << "" << "Wh" << -1;
        QTest::newRow("kJ 1.0") << "1.0" << "kJ" << -1;
        QTest::newRow("m3") << "1" << "m3" << -1;
        QTest::newRow("L upper") << "1" << "L" << -1;
    }
    void unitVif()
    {
        QFETCH(QString, constant);
        QFETCH(QString, unit);
        QFETCH(int, vif);
        const auto got = UnitVif(constant, unit);
        // A refusal needs a value outside the byte range, because 0 is a real result: 0.001 Wh has
        // VIF 0x00.
        QCOMPARE(got ? int(*got) : -1, vif);
    }

    void codes()
    {
        QCOMPARE(BaudCode("300"), std::optional<std::uint8_t>(0xB8));
        QCOMPARE(BaudCode("2400"), std::optional<std::uint8_t>(0xBB));
        QCOMPARE(BaudCode("4800"), std::optional<std::uint8_t>(0xBC));
        QVERIFY(!BaudCode("9600"));
        QVERIFY(!BaudCode("1200"));
        const QStringList widths = PulseWidthTexts();
        // The code is the position in the list counted from 1, so the order of the texts matters;
        // 0 stands for an unknown text.
        for (int i = 0; i < widths.size(); ++i)
            QCOMPARE(int(PulseWidthCode(widths[i])), i + 1);
        QCOMPARE(int(PulseWidthCode("7ms")), 0);
        QCOMPARE(int(PulseWidthCode(QString())), 0);
        QCOMPARE(AllowedConstantsText(), QStringLiteral("0.001,0.01,0.1,1,10,100,1000,10000"));
    }

    // The search pattern: nibble order, wildcards and the log text.
    void patterns_data()
    {
        QTest::addColumn<QString>("digits"); // digit 8 first, as logged
        QTest::addColumn<QByteArray>("idField");
        QTest::newRow("all wildcards") << "FFFFFFFF" << hex("FF FF FF FF");
        QTest::newRow("lsb 8") << "FFFFFFF8" << hex("F8 FF FF FF");
        QTest::newRow("msb 1") << "1FFFFFFF" << hex("FF FF FF 1F");
        QTest::newRow("deep lsb") << "FFFF5678" << hex("78 56 FF FF");
        QTest::newRow("full") << "12345678" << hex("78 56 34 12");
        QTest::newRow("zeros") << "00000000" << hex("00 00 00 00");
    }
    void patterns()
    {
        QFETCH(QString, digits);
        QFETCH(QByteArray, idField);
        DigitPattern p = WildcardPattern();
        // p[0] is the last digit of the text and the low half of the first id byte. For FFFFFFF8,
        // i = 0 reads the 8 and the byte goes out as F8; for 1FFFFFFF, i = 7 reads the 1, which
        // ends up as the high half of the last byte, 1F.
        for (int i = 0; i < 8; ++i) {
            const QChar c = digits.at(7 - i);
            p[i] = c == u'F' ? WildcardDigit : std::uint8_t(c.unicode() - u'0');
        }
        QCOMPARE(PatternText(p), digits);
        const QByteArray frame = SelectionFromPattern(p);
        QCOMPARE(frame.size(), 17);
        QCOMPARE(HexDump(frame.left(7)), HexDump(hex("68 0B 0B 68 53 FD 52")));
        QCOMPARE(frame.mid(7, 4), idField);
        QCOMPARE(frame.mid(11, 4), hex("FF FF FF FF"));
        // Without a wildcard both builders must agree on the whole frame, which also covers the
        // sum that the slices above leave out.
        if (!digits.contains(u'F'))
            QCOMPARE(frame, SelectionFromText(digits).value_or(QByteArray()));
    }
};

QTEST_GUILESS_MAIN(TstConfigTelegrams)
#include "tst_configtelegrams.moc"
