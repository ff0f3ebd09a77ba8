// Data fields, the record walk and the maker rules of the decoder.
#include <QTest>
#include "TelegramBuilder.h"
#include "protocol/decode/DataRecords.h"
#include "protocol/decode/MakerRules.h"

using namespace ravset;
using namespace ravset::testing;

namespace {

DecodeOptions Options(bool fullRead = false, bool apator = false)
{
    DecodeOptions options;
    options.fullRead = fullRead;
    options.decodeApator = apator;
    options.decimalSeparator = QStringLiteral(".");
    return options;
}

// Fields 0 to 3 of every record: number, value, unit, quantity.
QList<QStringList> RecordTexts(const RecordWalk &walk)
{
    QList<QStringList> texts;
    for (const DecodedRecord &r : walk.records)
        texts << QStringList{r.number, r.value, r.unit, r.quantity};
    return texts;
}

} // namespace

// Tests run at two levels. Single fields go straight to DecodeDataField, which gets the index of
// the DIF and of the first data byte, while whole frames from Response go through DecodeRecords,
// with header, checksum and stop byte in place. Expected texts are compared exactly, with their
// spelling and trailing spaces, so a change of wording in the decoder must be made here too.
// QCOMPARE leaves the slot on a mismatch, so a record count compared first guards the index access
// after it.
class TstDataRecords : public QObject {
    Q_OBJECT
private slots:
    void fieldLength_data();
    void fieldLength();
    void functionText_data();
    void functionText();
    void dataInformation_data();
    void dataInformation();
    void valueText_data();
    void valueText();
    void realAndSeparator();

    void walkFields();
    void fillersKeepNumbering();
    void reportLineLayout();
    void chainsReachingTheChecksum_data();
    void chainsReachingTheChecksum();
    void fieldPastTheFrameEnd();
    void plainTextRecord();
    void recordAfterBinaryNumber();
    void manufacturerBlock_data();
    void manufacturerBlock();
    void recordsCarryTheirNumbers();

    void apatorPositions_data();
    void apatorPositions();
    void zpaRegisters_data();
    void zpaRegisters();
};

void TstDataRecords::fieldLength_data()
{
    QTest::addColumn<int>("dif");
    QTest::addColumn<int>("length");
    // The index is the low half of the DIF. Codings 4 and 5, integer and real, both take four
    // bytes, coding 8 takes none, and D and F have no fixed length, so named markers stand in for
    // a number.
    const int lengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, VariableFieldLength, 6, SpecialFunctionField};
    for (int coding = 0; coding < 16; ++coding)
        QTest::addRow("coding %X", coding) << (0x40 | coding) << lengths[coding];
}

void TstDataRecords::fieldLength()
{
    QFETCH(int, dif);
    QFETCH(int, length);
    QCOMPARE(DataFieldLength(std::uint8_t(dif)), length);
}

void TstDataRecords::functionText_data()
{
    // Bits 4 and 5 of the DIF select the function, bit 6 is the storage bit and bit 7 says that a
    // DIFE follows: 34h has both function bits set and is the error state, 44h has the storage bit
    // and function 0.
    QTest::addColumn<QByteArray>("difs"); // DIF and its DIFEs
    QTest::addColumn<QString>("text");
    QTest::newRow("instantaneous") << Hex("04") << "Instantenous value ";
    QTest::newRow("maximum") << Hex("14") << "Maximum value ";
    QTest::newRow("error state") << Hex("34") << "Value during Error state ";
    QTest::newRow("storage bit") << Hex("44") << "Storage number, Instantenous value ";
    // The text shows the raw halves of the first DIFE: 01h reads as storage 1 and tariff 0. The
    // storage number of this chain is 2, as the dataInformation rows have it, because the DIF
    // supplies the lowest bit.
    QTest::newRow("extension with storage 1")
        << Hex("8401") << "Instantenous value, Extension Storage is: 1, Tariff is: 0 ";
    QTest::newRow("tariff 3, storage 5")
        << Hex("B435") << "Value during error state, Extension Storage is: 5, Tariff is: 3 ";
    // The storage half of 1Ah is Ah, and a value from 10 up leaves an empty place in the text
    // while the tariff still shows.
    QTest::newRow("storage 10 and above is left out")
        << Hex("C41A") << "Storage number, Instantenous value, Extension Storage is: , Tariff is: 1 ";
    QTest::newRow("only the first DIFE counts")
        << Hex("F48240") << "Storage number, Value during Error state, Extension Storage is: 2, Tariff is: 0 ";
}

void TstDataRecords::functionText()
{
    QFETCH(QByteArray, difs);
    QFETCH(QString, text);
    QByteArray frame = difs + Hex("00000000");
    QCOMPARE(DecodeDataField(frame, 0, difs.size(), 0x06, 1.0, u".").function, text);
    QCOMPARE(FunctionText(std::uint8_t(difs[0])).extension, difs.size() > 1);
}

// The numbers of the whole DIF chain, also where the function text shows only the first
// DIFE's nibbles (or none of them).
void TstDataRecords::dataInformation_data()
{
    // The storage number takes its lowest bit from bit 6 of the DIF and four more bits from each
    // DIFE; the tariff grows by two bits per DIFE and the subunit by one. F435 therefore gives 1 +
    // (5 << 1) = 11 and tariff 3.
    QTest::addColumn<QByteArray>("difs"); // DIF and its DIFEs
    QTest::addColumn<int>("function");
    QTest::addColumn<bool>("known");
    QTest::addColumn<qint64>("storage");
    QTest::addColumn<int>("tariff");
    QTest::addColumn<int>("subunit");
    const auto f = [](DataFunction d) { return int(d); };
    QTest::newRow("plain DIF") << Hex("0C") << f(DataFunction::Instantaneous) << true << qint64(0) << 0 << 0;
    QTest::newRow("during error")
        << Hex("3C") << f(DataFunction::DuringError) << true << qint64(0) << 0 << 0;
    QTest::newRow("maximum") << Hex("1C") << f(DataFunction::Maximum) << true << qint64(0) << 0 << 0;
    QTest::newRow("minimum") << Hex("2C") << f(DataFunction::Minimum) << true << qint64(0) << 0 << 0;
    QTest::newRow("DIF storage bit, no DIFE") << Hex("4C") << f(DataFunction::Instantaneous) << true << qint64(1) << 0 << 0;
    QTest::newRow("tariff 1") << Hex("8C10") << f(DataFunction::Instantaneous) << true << qint64(0) << 1 << 0;
    QTest::newRow("DIFE storage above the DIF bit")
        << Hex("8401") << f(DataFunction::Instantaneous) << true << qint64(2) << 0 << 0;
    QTest::newRow("storage bit and DIFE nibble 5, tariff 3")
        << Hex("F435") << f(DataFunction::DuringError) << true << qint64(11) << 3 << 0;
    // C2h carries a subunit bit, tariff 0 and storage 2; 7Fh carries a subunit bit, tariff 3 and
    // storage Fh, all one DIFE higher. That makes storage 1 + 4 + 480 = 485, tariff 3 << 2 = 12
    // and subunit 1 + 2 = 3.
    QTest::newRow("second DIFE shifts on, subunit bits")
        << Hex("C4C27F") << f(DataFunction::Instantaneous) << true << qint64(1 + (2 << 1) + (0xF << 5)) << (3 << 2) << 3;
    QTest::newRow("ten DIFEs, the most there may be")
        << Hex("848080808080808080800F") << f(DataFunction::Instantaneous) << true << (qint64(0xF) << 37) << 0 << 0;
    // With one DIFE more the numbers are reported as unknown and left at 0, yet the function,
    // which comes from the DIF alone, still holds.
    QTest::newRow("eleven DIFEs: numbers unknown")
        << Hex("84808080808080808080800F") << f(DataFunction::Instantaneous) << false << qint64(0) << 0 << 0;
}

void TstDataRecords::dataInformation()
{
    QFETCH(QByteArray, difs);
    QFETCH(int, function);
    QFETCH(bool, known);
    QFETCH(qint64, storage);
    QFETCH(int, tariff);
    QFETCH(int, subunit);
    const DataInformation info =
        ReadDataInformation(reinterpret_cast<const std::uint8_t *>(difs.constData()), difs.size());
    QCOMPARE(int(info.function), function);
    QCOMPARE(info.numbersKnown, known);
    QCOMPARE(info.storage, storage);
    QCOMPARE(info.tariff, tariff);
    QCOMPARE(info.subunit, subunit);
    // The walk gives each record the same numbers as the chain it read.
    const RecordWalk walk = DecodeRecords(Response(difs + Hex("1356341200")), Options());
    QCOMPARE(walk.records.size(), 1);
    QCOMPARE(walk.records.at(0).information, std::optional(info));
}

void TstDataRecords::valueText_data()
{
    QTest::addColumn<QByteArray>("field"); // DIF followed by the data bytes
    QTest::addColumn<int>("vif");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("length");
    // The length counts the data bytes after the DIF, with the LVAR byte included but not the DIF
    // itself. It is checked also for values that cannot be shown, since the next record starts
    // after them.
    const auto row = [](const char *name, const char *hex, int vif, double scale, const char *value, int length) {
        QTest::newRow(name) << Hex(hex) << vif << scale << QString::fromLatin1(value) << length;
    };
    row("no data", "00", 0x06, 1, "No data ", 0);
    row("8-bit", "017B", 0x06, 1, "123.000", 1);
    row("8-bit is signed", "01FF", 0x06, 1, "-1.000", 1);
    row("16-bit", "023412", 0x06, 1, "4660.000", 2);
    row("16-bit is signed", "02F6FF", 0x65, 0.01, "-0.100", 2);
    row("24-bit", "03563412", 0x06, 1, "1193046.000", 3);
    row("24-bit is signed", "03FFFFFF", 0x06, 1, "-1.000", 3);
    // Under VIF 78h the number is shown as plain digits without decimals. The integer codings
    // print their hex digits, so 56 34 12 becomes 00123456, padded to eight places.
    row("24-bit fabrication number", "03563412", 0x78, 1, "00123456", 3);
    row("32-bit scaled", "0439300000", 0x13, 0.001, "12.345", 4);
    row("32-bit -1", "04FFFFFFFF", 0x06, 1, "-1.000", 4);
    row("32-bit fabrication number", "0478563412", 0x78, 1, "12345678", 4);
    // F8h is 78h with the extension bit set, and the fabrication rule looks at the full byte, so
    // this field is an ordinary integer, 12345678h = 305419896. The date rules further down do
    // accept the extension bit.
    row("F8 is not a fabrication number", "0478563412", 0xF8, 1, "305419896.000", 4);
    row("48-bit", "060010A5D4E800", 0x06, 1, "1000000000000.000", 6);
    // 800000000001h in two's complement over 48 bits is 1 - 2^47, so the sign has to be extended
    // from bit 47.
    row("48-bit is signed", "06010000000080", 0x06, 1, "-140737488355327.000", 6);
    row("48-bit fabrication number", "060010A5D4E800", 0x78, 1, "00E8D4A51000", 6);
    row("64-bit", "070102030405060708", 0x06, 1, "64-bit integer not supported, but hex is: 0x0807060504030201", 8);
    row("selection for readout", "08", 0x06, 1, "Unrecognizable DIF, not decoded ", 0);
    row("2-digit BCD", "0942", 0x06, 1, "42.000", 1);
    row("4-digit BCD scaled", "0A3412", 0x14, 0.01, "12.340", 2);
    // A digit above 9 gives the text Exception but still the full length, so that records after it
    // can be read.
    row("BCD with a hex digit", "0A0A00", 0x06, 1, "Exception ", 2);
    row("6-digit BCD", "0B563412", 0x06, 1, "123456.000", 3);
    row("6-digit fabrication number", "0B563412", 0x78, 1, "123456", 3);
    row("8-digit BCD", "0C56341200", 0x13, 0.001, "123.456", 4);
    row("8-digit fabrication number keeps zeros", "0C56341200", 0x78, 1, "00123456", 4);
    row("8-digit enhanced identification", "0C78563412", 0x79, 1, "12345678", 4);
    row("8-digit negative BCD", "0C563412F0", 0x06, 1, "Exception ", 4);
    row("12-digit BCD above 2^31", "0E129078563412", 0x06, 1, "123456789012.000", 6);
    row("12-digit BCD all nines scaled", "0E999999999999", 0x07, 10, "9999999999990.000", 6);
    row("12-digit fabrication number", "0E129078563412", 0x78, 1, "123456789012", 6);
    row("real", "050000803F", 0x06, 1, "1.00000", 4);
    row("negative real", "05000080BF", 0x06, 1, "-1.00000", 4);
    row("zero real", "0500000000", 0x06, 1, "0.00000", 4);
    row("real carries the VIF scale", "0500509A44", 0x13, 0.001, "1.23450", 4);
    row("real NaN", "050000C07F", 0x06, 1, "NaN or Infinite", 4);
    row("real infinity", "05000080FF", 0x06, 1, "NaN or Infinite", 4);
    // Strings come last character first: shown in reading order.
    row("LVAR characters", "0D03414243", 0x06, 1, "CBA", 4);
    row("LVAR a meter's text", "0D0A454C4259432054534554", 0x06, 1, "TEST CYBLE", 11);
    row("LVAR fabrication number", "0D113431383530323830323139353731303047", 0x06, 1, "G0017591208205814", 18);
    row("LVAR empty text", "0D00", 0x06, 1, "", 1);
    // C2h, D2h and E2h carry the number of bytes in their low half, here 2, and the high half
    // selects the prefix: none, a minus sign or 0x.
    row("LVAR hex", "0DC2ABCD", 0x06, 1, "ABCD", 3);
    row("LVAR negative hex", "0DD2ABCD", 0x06, 1, "-ABCD", 3);
    row("LVAR 0x hex", "0DE2ABCD", 0x06, 1, "0xABCD", 3);
    // F0h..F6h: binary numbers of 16, 20, 24, 28, 32, 48 and 64 bytes, as hex.
    const int binaryLengths[] = {16, 20, 24, 28, 32, 48, 64};
    // Each value is filled with 1, 2, 3 and so on, so a byte skipped, repeated or swapped shows in
    // the text. The hex follows the order on the wire, unlike the 64-bit integer above, which is
    // shown high byte first. The length is one more than the value because of the LVAR byte: F0h
    // gives 17.
    for (int k = 0; k < 7; ++k) {
        QByteArray field(1 + 1 + binaryLengths[k], '\0');
        field[0] = '\x0D';
        field[1] = char(0xF0 + k);
        for (int b = 0; b < binaryLengths[k]; ++b)
            field[2 + b] = char(b + 1);
        QTest::addRow("LVAR %X takes %d bytes", 0xF0 + k, binaryLengths[k])
            << field << 0x06 << 1.0
            << QStringLiteral("Floating point, to be defined in the future, but hex is: 0x")
                   + QString::fromLatin1(field.mid(2).toHex().toUpper())
            << 1 + binaryLengths[k];
    }
    row("LVAR F7 takes 7 bytes", "0DF701020304050607", 0x06, 1,
        "Floating point, to be defined in the future, but hex is: 0x01020304050607", 8);
    row("LVAR FA takes 10 bytes", "0DFA0102030405060708090A", 0x06, 1,
        "Floating point, to be defined in the future, but hex is: 0x0102030405060708090A", 11);
    // F2h asks for 24 bytes and only two are there. The length stays the claimed 1 + 24 = 25, not
    // the number of bytes found, so a caller can tell that the field runs past the end.
    row("LVAR binary number cut short", "0DF2ABCD", 0x06, 1, "Incomplete data", 25);
    row("LVAR reserved", "0DFB", 0x06, 1, "Reserved for future use? ", 1);
    // The day is in the low five bits of 8Fh (15), the month in the low half of 2Ch (12), and the
    // year joins the top three bits of the first byte (4) with the high half of the second: 4 + 2
    // * 8 = 20.
    row("date", "028F2C", 0x6C, 1, "15.12.20", 2);
    row("date with extension bit", "028F2C", 0xEC, 1, "15.12.20", 2);
    row("date and time", "0405088F2C", 0x6D, 1, "8:05, 15.12.20", 4);
    row("date and time, two-digit minute", "041E0C0121", 0xED, 1, "12:30, 1.1.16", 4);
    // The date VIF wins over the coding: 8Fh has F as a digit and would be an error as BCD.
    row("date under a BCD coding", "0C05088F2C", 0x6D, 1, "8:05, 15.12.20", 4);
    // A 48-bit date and time is type I: seconds, minutes, hours, day, month, year.
    row("date and time with seconds", "06000008162700", 0x6D, 1, "8:00:00, 22.7.16", 6);
    row("date and time with seconds above 9", "062D1E0C012100", 0xED, 1, "12:30:45, 1.1.16", 6);
    row("date and time with seconds cut short", "060000081627", 0x6D, 1, "Incomplete data", 6);
    row("date under LVAR takes five bytes", "0D8F2C000000", 0x6C, 1, "15.12.20", 5);
    row("32-bit cut short", "043930", 0x13, 0.001, "Incomplete data", 4);
    row("12-digit BCD cut short", "0E1290", 0x06, 1, "Incomplete data", 6);
    row("real cut short", "050000", 0x06, 1, "Incomplete data", 4);
    row("LVAR text cut short", "0D054142", 0x06, 1, "Incomplete data", 6);
    row("LVAR byte missing", "0D", 0x06, 1, "Incomplete data", 1);
    row("date cut short", "028F", 0x6C, 1, "Incomplete data", 2);
    // Two bytes are all that coding 2 provides, but date and time needs four, so a field with all
    // its bytes is still reported as incomplete, with the length of its coding.
    row("date and time cut short", "02058F", 0x6D, 1, "Incomplete data", 2);
}

void TstDataRecords::valueText()
{
    QFETCH(QByteArray, field);
    QFETCH(int, vif);
    QFETCH(double, scale);
    QFETCH(QString, value);
    QFETCH(int, length);
    // The field stands alone so that any read past its end would be a read outside the frame.
    const DataFieldText text = DecodeDataField(field, 0, 1, std::uint8_t(vif), scale, u".");
    QCOMPARE(text.value, value);
    QCOMPARE(text.length, length);
}

void TstDataRecords::realAndSeparator()
{
    // 1234.5 as a single, and a value that needs rounding to single precision (0.1).
    QCOMPARE(DecodeReal32(Hex("00509A44"), 1.0, u","), QStringLiteral("1234,50000"));
    QCOMPARE(DecodeReal32(Hex("CDCCCC3D"), 1.0, u"."), QStringLiteral("0.10000"));
    QCOMPARE(DecodeDataField(Hex("0439300000"), 0, 1, 0x13, 0.001, u",").value, QStringLiteral("12,345"));
}

void TstDataRecords::walkFields()
{
    // DIF with a DIFE chain, VIF with a VIFE chain: field 4 holds DIF and DIFEs, field 6 the VIFEs.
    const QByteArray frame = Response("8C1013563412008493001300000000");
    // The first record is 8C 10, VIF 13 and 56 34 12 00, the second 84 93 00, VIF 13 and four zero
    // bytes. 93h has its top bit set, so the chain goes on to 00h.
    const RecordWalk walk = DecodeRecords(frame, Options());
    QCOMPARE(walk.records.size(), 2);
    const DecodedRecord first = walk.records.at(0);
    QCOMPARE(first.fields(), (QStringList{"1", "123.456", "m3", "", "8C 10 ", "13", ""}));
    QCOMPARE(walk.records.at(1).fields(),
             (QStringList{"2", "0.000", "m3", "", "84 93 00 ", "13", ""}));
    // Report rows are written in normal mode too; report lines only in full-read mode.
    QCOMPARE(walk.reportRows.size(), 2);
    QCOMPARE(walk.reportRows.at(0),
             (QStringList{"Instantenous value, Extension Storage is: 0, Tariff is: 1 ", "123.456", "m3", ""}));
    QVERIFY(walk.reportLines.isEmpty());
    QVERIFY(!walk.moreRecordsFollow);
}

void TstDataRecords::fillersKeepNumbering()
{
    const QByteArray frame = Response("0413393000002F2F022B0A00");
    // 2Fh is a filler of one byte between records. It takes no number, so the power record is 2
    // and not 4, and only the full-read report lines mention it, which makes four lines for two
    // rows.
    const RecordWalk normal = DecodeRecords(frame, Options());
    QCOMPARE(RecordTexts(normal), (QList<QStringList>{{"1", "12.345", "m3", ""}, {"2", "10.000", "W", ""}}));
    const RecordWalk full = DecodeRecords(frame, Options(true));
    QCOMPARE(full.reportLines.size(), 4);
    QCOMPARE(full.reportLines.at(1), QStringLiteral("DIF:2F, Idle filtering, skipping..."));
    QCOMPARE(full.reportLines.at(2), QStringLiteral("DIF:2F, Idle filtering, skipping..."));
    QCOMPARE(full.reportRows.size(), 2);
}

void TstDataRecords::reportLineLayout()
{
    const RecordWalk walk = DecodeRecords(Response("0C1356341200" "0DFD0C03434241"), Options(true));
    QCOMPARE(walk.reportLines,
             (QStringList{"DIF,DIFE=0C ; VIF, VIFE=13 ; Instantenous value , 123.456 m3, ",
                          "DIF,DIFE=0D ; VIF, VIFE=FD 0C ; Instantenous value , ABC Model/Version, "}));
}

void TstDataRecords::chainsReachingTheChecksum_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<int>("decoded");
    // In each row the first record is complete and reads 12.345; the tail varies. Here 00 06 is a
    // record without data whose data index would be the checksum, and the walk drops it. The last
    // row adds a single 2F after the same bytes, the index then lies before the checksum, and the
    // record counts.
    QTest::newRow("data would start at the checksum") << Hex("0413393000000006") << 1;
    QTest::newRow("DIFE chain runs into the checksum") << Hex("041339300000848080") << 1;
    QTest::newRow("VIFE chain runs into the checksum") << Hex("04133930000004938080") << 1;
    QTest::newRow("DIF just before the checksum") << Hex("04133930000004") << 1;
    QTest::newRow("record without data as the last one") << Hex("0413393000000006" "2F") << 2;
}

void TstDataRecords::chainsReachingTheChecksum()
{
    QFETCH(QByteArray, records);
    QFETCH(int, decoded);
    const RecordWalk walk = DecodeRecords(Response(records), Options());
    QCOMPARE(walk.records.size(), decoded);
    QCOMPARE(walk.records.at(0).value, QStringLiteral("12.345"));
}

void TstDataRecords::fieldPastTheFrameEnd()
{
    // The last field claims six bytes: the checksum and stop byte are read as data, the rest
    // is missing, so the record says so and the walk ends there.
    const QByteArray frame = Response("0413393000000E06" "1234");
    const RecordWalk walk = DecodeRecords(frame, Options());
    QCOMPARE(RecordTexts(walk),
             (QList<QStringList>{{"1", "12.345", "m3", ""}, {"2", "Incomplete data", "kWh", ""}}));

    // A field that ends exactly on the stop byte is still decoded (with the trailer as data).
    const QByteArray exact = Response("0C06" "1234");
    const RecordWalk exactWalk = DecodeRecords(exact, Options());
    QCOMPARE(exactWalk.records.size(), 1);
    // The two trailer bytes form the upper digits here and depend on the whole frame, so the test
    // only asks that the field was not taken as incomplete and does not fix a value.
    QVERIFY(exactWalk.records.at(0).value != IncompleteDataText());
}

void TstDataRecords::plainTextRecord()
{
    // 7Ch: length byte and text follow the VIF and go into field 6; the data follows them.
    // The texts come last character first, as meters send them.
    const RecordWalk walk = DecodeRecords(Response("047C0343424110270000" "04FC02005958E8030000"), Options());
    QCOMPARE(walk.records.size(), 2);
    QCOMPARE(walk.records.at(0).fields(), (QStringList{"1", "10000.000", "ABC", "text", "04 ", "7C", "03 43 42 41 "}));
    QCOMPARE(walk.records.at(1).fields(),
             (QStringList{"2", "1000.000", "VIF is user ASCII string: XY", "text", "04 ", "FC", "02 00 59 58 "}));
    // A text that the frame cuts short: the walk ends without reading past the frame.
    const RecordWalk cut = DecodeRecords(Response("047C30414243"), Options());
    QCOMPARE(cut.records.size(), 1);
    QCOMPARE(cut.records.at(0).value, IncompleteDataText());
}

void TstDataRecords::recordAfterBinaryNumber()
{
    // A 16-byte binary number (LVAR F0h) and then a flow temperature: the walk stays in step.
    const QByteArray number = Hex("0DFD0EF0" "00112233445566778899AABBCCDDEEFF");
    const RecordWalk walk = DecodeRecords(Response(number + Hex("0A5A5006")), Options());
    // One byte too many or too few in the length of the number, 1 + 16 behind FD 0E, would make
    // the walk take a wrong byte as the next DIF, and 0A 5A 50 06 would no longer read as 650 *
    // 0.1 = 65.
    QCOMPARE(RecordTexts(walk),
             (QList<QStringList>{{"1", "Floating point, to be defined in the future, but hex is: "
                                       "0x00112233445566778899AABBCCDDEEFF", "Firmware version No.", ""},
                                 {"2", "65.000", "deg. C", "Flow Temp."}}));
}

void TstDataRecords::manufacturerBlock_data()
{
    QTest::addColumn<QByteArray>("records");
    QTest::addColumn<bool>("moreRecords");
    // 0F and 1F both hand the bytes up to the checksum to one block, including 13h, which
    // elsewhere is a VIF; 1F also sets the flag for more records.
    QTest::newRow("0F ends the walk") << Hex("0413393000000F0102030413") << false;
    QTest::newRow("1F announces more records") << Hex("0413393000001F0102030413") << true;
}

void TstDataRecords::manufacturerBlock()
{
    QFETCH(QByteArray, records);
    QFETCH(bool, moreRecords);
    const RecordWalk walk = DecodeRecords(Response(records), Options(true));
    QCOMPARE(walk.moreRecordsFollow, moreRecords);
    QCOMPARE(walk.records.size(), 2);
    // The record holds the bytes as its value, while the report row puts them last, after the
    // label. The two labels are separate strings with different spelling, and each is compared as
    // it stands.
    QCOMPARE(walk.records.at(1).fields(), (QStringList{"2", "01 02 03 04 13 ", "", "Manf. secific", "", "", ""}));
    QCOMPARE(walk.reportRows.at(1), (QStringList{"", "", "Manf. specific", "01 02 03 04 13 "}));
    QCOMPARE(walk.reportLines.at(1),
             QStringLiteral("DIF:%1, Manufacturer specific: 01 02 03 04 13 ").arg(moreRecords ? "1F" : "0F"));
}

// Records read from a DIF carry its numbers; the manufacturer block and the Apator volume
// read inside it have none. The texts stay as they are.
void TstDataRecords::recordsCarryTheirNumbers()
{
    const RecordWalk walk = DecodeRecords(Response("4C1356341200" "1F0102"), Options());
    QCOMPARE(walk.records.size(), 2);
    QCOMPARE(walk.records.at(0).information->storage, 1);
    QVERIFY(!walk.records.at(1).information);
    const RecordWalk apator = DecodeRecords(ApatorAnswer("39300000"), Options(false, true));
    QCOMPARE(apator.records.size(), 2);
    QCOMPARE(apator.records.at(1).quantity, QStringLiteral("Apator"));
    for (const DecodedRecord &r : apator.records)
        QVERIFY(!r.information);
}

void TstDataRecords::apatorPositions_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("apator");
    QTest::addColumn<QString>("value");   // empty: no Apator line
    QTest::addColumn<bool>("moreRecords");
    QTest::addColumn<bool>("logged");

    const MeterHeader apa = Meter("APA", 0x07);
    // Idle fillers put the block DIF at index 19 + fillers (40 for the short position); the
    // value 12345 sits at the position the L field selects.
    const auto frameWith = [&](int lField, int valueOffset, int dif = 0x1F, int fillers = 21) {
        // L counts control, address and CI (3), the fixed header (12) and the records, so the
        // block gets what is left: 60 - 15 - 21 = 24 bytes. The records start at index 19, which
        // puts the block DIF at 19 + 21 = 40 and offset 12 at 52.
        QByteArray records(fillers, '\x2F');
        QByteArray block(lField - 3 - 12 - fillers, '\0');
        block[0] = char(dif);
        if (valueOffset + 4 <= block.size())
            block.replace(valueOffset, 4, Hex("39300000"));
        return Response(records + block, apa);
    };
    QTest::newRow("L 60: bytes 52 to 55") << frameWith(0x3C, 12) << true << "12.345" << true << false;
    QTest::newRow("L 63: still the short position") << frameWith(63, 12) << true << "12.345" << true << false;
    // 64 lies in neither range, though the value bytes are there at offset 12. The flag stays
    // false although the DIF is 1F: with the Apator rule at work it is set only together with a
    // value.
    QTest::newRow("L 64: no value") << frameWith(64, 12) << true << "" << false << false;
    // With four fillers i is 23, so the value starts at 52 here too. The shorter filler run leaves
    // room for offset 29 in the block: 65 - 15 - 4 = 46 bytes.
    QTest::newRow("L 65: bytes i+29 to i+32") << frameWith(65, 29, 0x1F, 4) << true << "12.345" << true << false;
    QTest::newRow("L 127") << frameWith(127, 29, 0x1F, 4) << true << "12.345" << true << false;
    QTest::newRow("L 128: no value") << frameWith(128, 29, 0x1F, 4) << true << "" << false << false;
    QTest::newRow("DIF 0F leaves more records clear") << frameWith(0x3C, 12, 0x0F) << true << "12.345" << false << false;
    QTest::newRow("setting off") << frameWith(0x3C, 12) << false << "" << true << false;
    QTest::newRow("other manufacturer") << Response(frameWith(0x3C, 12).mid(19, 0x3C - 15), Meter("BMT", 0x07))
                                        << true << "" << true << false;
    // Block late in a short frame: the value bytes would lie beyond its end.
    QTest::newRow("value beyond the frame") << Response(Hex("1F0102"), apa) << true << "" << false << true;
    QTest::newRow("negative value") << ApatorAnswer("C7CFFFFF") << true << "-12.345" << false << false;
}

void TstDataRecords::apatorPositions()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, apator);
    QFETCH(QString, value);
    QFETCH(bool, moreRecords);
    QFETCH(bool, logged);
    const RecordWalk walk = DecodeRecords(frame, Options(false, apator));
    QCOMPARE(walk.records.at(0).quantity, QStringLiteral("Manf. secific"));
    if (value.isEmpty()) {
        QCOMPARE(walk.records.size(), 1);
    } else {
        QCOMPARE(walk.records.size(), 2);
        QCOMPARE(walk.records.at(1).fields(), (QStringList{"2", value, "m3", "Apator", "", "", ""}));
    }
    // The Apator line has no report-table row.
    QCOMPARE(walk.reportRows.size(), 1);
    QCOMPARE(walk.moreRecordsFollow, moreRecords);
    QCOMPARE(walk.logLines.size(), logged ? 1 : 0);
    if (logged)
        QVERIFY(walk.logLines.at(0).startsWith(QStringLiteral("Exception Apator - ")));
}

void TstDataRecords::zpaRegisters_data()
{
    // The registers stand at fixed places: the first at index 19, the second ten bytes later at
    // 29. Each has its DIF first, its VIF third and its value from the fifth byte on, so 10 27 00
    // 00 is 10000 Wh, 20 4E 00 00 is 20000 Wh, and the sum prints as 30.000 kWh.
    QTest::addColumn<QByteArray>("records"); // from index 19
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QStringList>("log");
    QTest::newRow("two 32-bit registers in Wh") << Hex("04000300102700000000" "04000300204E0000") << "30.000" << "kWh" << QStringList();
    QTest::newRow("unsupported first coding") << Hex("0D000300102700000000" "04000300204E0000")
                                              << "20.000" << "kWh" << QStringList{"Unrecognizable DIF value - not decoded, 1..."};
    // A register that cannot be read adds nothing to the sum. The unit is taken from the second
    // one, so it is empty here and in the next row, while a failure of the first register above
    // costs only its value.
    QTest::newRow("unsupported second coding") << Hex("04000300102700000000" "07000300204E0000")
                                               << "10.000" << "" << QStringList{"Unrecognizable DIF value - not decoded, 1..."};
    QTest::newRow("second register beyond the frame") << Hex("0400030010270000") << "10.000" << "" << QStringList();
    QTest::newRow("8-digit BCD in kWh") << Hex("0C000600341200000000" "0C000600010000000000") << "1235.000" << "kWh" << QStringList();
    QTest::newRow("12-digit BCD above 2^31") << Hex("0E000600129078563412" "0E000600000000000000")
                                              << "1.2345679E+11" << "kWh" << QStringList();
    // Ah is no BCD digit, so the first register counts 0 and logs nothing. MJ comes from VIF 0E of
    // the second.
    QTest::newRow("bad BCD counts 0, quietly") << Hex("0C0006000A0000000000" "0C000E00050000000000") << "5.000" << "MJ" << QStringList();
    // 0A 00 00 00 under coding 5 counts as the integer 10 and 0B 00 00 00 under coding 6 as 11.
    // The second register has just four value bytes before the checksum, and reading two more
    // would spoil the sum.
    QTest::newRow("real coding read as integer") << Hex("050006000A0000000000" "060006000B000000") << "21.000" << "kWh" << QStringList();
    // FFFFFFh counts as 16777215 here, not as -1 like in the field decoder, and 10 more gives the
    // sum.
    QTest::newRow("8-bit and 24-bit") << Hex("010006000A0000000000" "03000600FFFFFF") << "16777225.000" << "kWh" << QStringList();
}

void TstDataRecords::zpaRegisters()
{
    QFETCH(QByteArray, records);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QFETCH(QStringList, log);
    const ZpaReading reading = ReadZpaMainValue(Response(records, Meter("ZPA", 0x02)), u".");
    QCOMPARE(reading.value, value);
    QCOMPARE(reading.unit, unit);
    QCOMPARE(reading.logLines, log);
}

QTEST_APPLESS_MAIN(TstDataRecords)
#include "tst_datarecords.moc"
