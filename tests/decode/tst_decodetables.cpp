// The lookup tables and small conversions of the decoder.
#include <QTest>
#include "protocol/decode/Conversions.h"
#include "protocol/decode/VifTables.h"

using namespace ravset;

// Checks the decoder's conversions and lookup tables one input at a time, comparing results with
// literal expected values. Qt Test finds the private slots through the meta-object, calls the one
// ending in _data to fill a table, then calls the slot of the same base name once per row. QFETCH
// looks a cell up by column name and type, so a column and its fetch must change together. The
// slots share no state and can run in any order. A new check runs only if it is declared here as a
// slot.
class TstDecodeTables : public QObject {
    Q_OBJECT
private slots:
    void hexToInt_data();
    void hexToInt();
    void manufacturerCodes_data();
    void manufacturerCodes();
    void packManufacturer_data();
    void packManufacturer();
    void mediumText_data();
    void mediumText();
    void mediumUnits_data();
    void mediumUnits();
    void model_data();
    void model();
    void pulseWidth_data();
    void pulseWidth();
    void fixedFormat_data();
    void fixedFormat();
    void lookupVif_data();
    void lookupVif();
    void vifeFD_data();
    void vifeFD();
    void vifeFB_data();
    void vifeFB();
};

// The accepted input is exactly eight hex digits in either case, read as a 32-bit pattern. Any
// other length, a space or a foreign character gives false and the value 0.
void TstDecodeTables::hexToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("one byte padded") << "000000FF" << true << 255;
    QTest::newRow("all ones is -1") << "FFFFFFFF" << true << -1;
    // The pattern is reinterpreted as signed, not range checked: 80000000 becomes the smallest
    // int, just as FFFFFFFF becomes -1.
    QTest::newRow("top bit only") << "80000000" << true << int(0x80000000u);
    QTest::newRow("lower case") << "7fffffff" << true << 0x7FFFFFFF;
    QTest::newRow("mixed digits") << "00Ab12cD" << true << 0x00AB12CD;
    QTest::newRow("not a hex digit") << "0000000G" << false << 0;
    QTest::newRow("space inside") << "0000 0FF" << false << 0;
    QTest::newRow("too short") << "FF" << false << 0;
    QTest::newRow("too long") << "000000000" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
}

void TstDecodeTables::hexToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    // Starts as the opposite of the expected flag, so the row passes only if HexToInt writes the
    // flag itself, on success as well as on failure.
    bool converted = !ok;
    QCOMPARE(HexToInt(text, &converted), value);
    QCOMPARE(converted, ok);
}

// The two bytes form a 16-bit field, low byte first, with five bits per letter and 64 added to
// each. For B4 09 the field is 09B4h, which splits into 2, 13 and 20, giving B, M and T.
void TstDecodeTables::manufacturerCodes_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<QString>("code");
    QTest::newRow("APA") << 0x01 << 0x06 << "APA";
    QTest::newRow("BMT") << 0xB4 << 0x09 << "BMT";
    QTest::newRow("ZPA") << 0x01 << 0x6A << "ZPA";
    // Zero is not treated as a missing code: each letter is 0 + 64, the character @.
    QTest::newRow("all zero") << 0x00 << 0x00 << "@@@";
    // The first letter takes all the bits above bit 9, so bit 15 is not masked off. 8421h shifted
    // right by 10 is 33, and 33 + 64 = 97 is a lower case a.
    QTest::newRow("bit 15 gives lower case") << 0x21 << 0x84 << "aAA";
    // The first letter is 63 + 64 = 127, the one value that is replaced, here by 90h. The other
    // two are 31 + 64 = 95, an underscore.
    QTest::newRow("code 127 becomes 90h") << 0xFF << 0xFF << (QString(QChar(0x90)) + "__");
}

void TstDecodeTables::manufacturerCodes()
{
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(QString, code);
    QCOMPARE(UnpackManufacturer(std::uint8_t(low), std::uint8_t(high)), code);
}

// Packing is the inverse: letter minus 64, first letter in the highest bits. APA is 1, 16, 1, so
// 1024 + 512 + 1 = 0601h. A code that is not three characters long gives 0.
void TstDecodeTables::packManufacturer_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("field");
    QTest::newRow("APA") << "APA" << 0x0601;
    QTest::newRow("QVX") << "QVX" << ((17 << 10) | (22 << 5) | 24);
    QTest::newRow("two letters") << "AP" << 0;
    QTest::newRow("four letters") << "APAX" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TstDecodeTables::packManufacturer()
{
    QFETCH(QString, code);
    QFETCH(int, field);
    QCOMPARE(PackManufacturer(code), field);
    // Field 0 marks a rejected code and would unpack to @@@, so only accepted codes make the round
    // trip. The low byte goes first, as in manufacturerCodes.
    if (field != 0)
        QCOMPARE(UnpackManufacturer(std::uint8_t(field & 0xFF), std::uint8_t(field >> 8)), code);
}

// The codes have gaps: 10h has no text although 16h and 19h do. A gap and a code past the end both
// give Unknown, so callers get a printable text for them too.
void TstDecodeTables::mediumText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("00") << 0x00 << "Other";
    QTest::newRow("02") << 0x02 << "Electricity";
    QTest::newRow("04") << 0x04 << "Heat (rt)";
    QTest::newRow("07") << 0x07 << "Water";
    QTest::newRow("08") << 0x08 << "Heat C.A.";
    QTest::newRow("0C") << 0x0C << "Heat (ft)";
    QTest::newRow("0F") << 0x0F << "Unknown";
    QTest::newRow("10 has no row") << 0x10 << "Unknown";
    QTest::newRow("16") << 0x16 << "Cold water";
    QTest::newRow("19") << 0x19 << "A/D converter";
    QTest::newRow("1A has no row") << 0x1A << "Unknown";
    QTest::newRow("FF") << 0xFF << "Unknown";
}

void TstDecodeTables::mediumText()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(MediumText(std::uint8_t(code)), text);
}

// The lookup key is the text that MediumText returns for a code, not the code itself, so rewording
// a medium there can silently change its units.
void TstDecodeTables::mediumUnits_data()
{
    QTest::addColumn<QString>("medium");
    QTest::addColumn<QStringList>("units");
    // A medium yields three units. Energy media get three different ones, while volume and
    // pressure repeat a single unit so that each position holds a usable text. The last list is
    // what a medium without units of its own gets.
    const QStringList energy{"kWh", "kJ", "MJ"}, volume{"m3", "m3", "m3"}, other{"N/A", "Other", "Unknown"};
    QTest::newRow("heat") << "Heat (rt)" << energy;
    QTest::newRow("heat ft") << "Heat (ft)" << energy;
    QTest::newRow("cooling") << "Cooling, ft" << energy;
    QTest::newRow("electricity") << "Electricity" << energy;
    QTest::newRow("water") << "Water" << volume;
    QTest::newRow("gas") << "Gas" << volume;
    QTest::newRow("oil") << "Oil" << volume;
    QTest::newRow("pressure") << "Pressure" << QStringList{"mbar", "mbar", "mbar"};
    QTest::newRow("heat cost allocator") << "Heat C.A." << other;
    QTest::newRow("steam") << "Steam" << other;
}

void TstDecodeTables::mediumUnits()
{
    QFETCH(QString, medium);
    QFETCH(QStringList, units);
    const MediumUnitTexts found = MediumUnits(medium);
    QCOMPARE((QStringList{found.u1, found.u2, found.u3}), units);
}

// The high nibble picks the family name and the low nibble is appended as a decimal digit: 29h
// gives PEDA and 9. A low nibble above 9 is rejected even when the family is known.
void TstDecodeTables::model_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("model");
    QTest::newRow("15") << 0x15 << "VORN-5";
    QTest::newRow("29") << 0x29 << "PEDA-9";
    QTest::newRow("30") << 0x30 << "ZIRK-0";
    QTest::newRow("low nibble above 9") << 0x2A << "Unknown";
    QTest::newRow("family 4") << 0x47 << "Unknown";
    QTest::newRow("family 0") << 0x05 << "Unknown";
}

void TstDecodeTables::model()
{
    QFETCH(int, version);
    QFETCH(QString, model);
    QCOMPARE(DecodeModel(std::uint8_t(version)), model);
}

// Only the high nibble decides. The low one is set in some rows, such as 0Fh, 21h and 85h, to show
// that it is ignored.
void TstDecodeTables::pulseWidth_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("0x") << 0x0F << "Not supported";
    QTest::newRow("2x") << 0x21 << "5ms";
    QTest::newRow("4x") << 0x40 << "10ms";
    QTest::newRow("6x") << 0x60 << "20ms";
    QTest::newRow("8x") << 0x85 << "50ms";
    QTest::newRow("Ax") << 0xA0 << "100ms";
    QTest::newRow("Ex") << 0xE0 << "default 50ms";
    QTest::newRow("odd nibble") << 0x10 << "Unknown";
    QTest::newRow("Fx") << 0xF0 << "Unknown";
}

void TstDecodeTables::pulseWidth()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    QCOMPARE(DecodePulseWidth(std::uint8_t(status)), text);
}

// Digits limits the significant digits and decimals sets the number of places shown. When the
// integer part needs more than the allowed digits, the result switches to exponent form.
void TstDecodeTables::fixedFormat_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("digits");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("text");
    QTest::newRow("padded decimals") << 1234.5 << 8 << 3 << "." << "1234.500";
    // Eight significant digits leave one place after the seven integer digits, so .891 rounds to
    // .9 and the remaining places are filled with zeros.
    QTest::newRow("rounded to significant digits") << 1234567.891 << 8 << 3 << "." << "1234567.900";
    QTest::newRow("below a thousandth") << 0.0004 << 13 << 3 << "." << "0.000";
    QTest::newRow("negative") << -1.0 << 13 << 3 << "." << "-1.000";
    // A value that rounds to zero loses its minus sign.
    QTest::newRow("negative rounding to zero") << -0.0001 << 8 << 3 << "." << "0.000";
    QTest::newRow("zero") << 0.0 << 8 << 3 << "." << "0.000";
    QTest::newRow("all digits before the point") << 12345678.0 << 8 << 3 << "." << "12345678.000";
    QTest::newRow("too many digits: exponent") << 123456789.0 << 8 << 3 << "." << "1.2345679E+08";
    QTest::newRow("exponent with separator") << -123456789.0 << 8 << 3 << "," << "-1,2345679E+08";
    QTest::newRow("rounding carries") << 999.9996 << 8 << 3 << "." << "1000.000";
    // The choice of form is made after rounding: 99999999.6 has eight integer digits but rounds to
    // 100000000, which has nine. Trailing zeros are dropped from the mantissa, leaving 1E+08.
    QTest::newRow("rounding carries past the digits: exponent") << 99999999.6 << 8 << 3 << "." << "1E+08";
    QTest::newRow("real rounding carries past the digits") << -999999999.7 << 9 << 5 << "." << "-1E+09";
    QTest::newRow("locale separator") << 12.345 << 8 << 3 << "," << "12,345";
    QTest::newRow("separator of two characters") << -12.345 << 8 << 3 << "::" << "-12::345";
    QTest::newRow("exponent with a separator of two characters") << 123456789.0 << 8 << 3 << "::" << "1::2345679E+08";
    QTest::newRow("real style") << 1.0 << 9 << 5 << "." << "1.00000";
    QTest::newRow("twelve digits fit fifteen") << 999999999999.0 << 15 << 3 << "." << "999999999999.000";
    // Rounding follows the exact binary value: halves go to the even digit.
    QTest::newRow("exact half rounds to even") << 0.0625 << 8 << 3 << "." << "0.062";
    QTest::newRow("binary value just above a half") << 0.0635 << 8 << 3 << "." << "0.064";
    QTest::newRow("binary value just below a half") << 1.0005 << 8 << 3 << "." << "1.000";
    // The integer part uses up all eight digits, so rounding happens at the units place. The tie
    // goes to the even 8, not up to 9.
    QTest::newRow("half at the last digit") << 12345678.5 << 8 << 3 << "." << "12345678.000";
}

void TstDecodeTables::fixedFormat()
{
    QFETCH(double, value);
    QFETCH(int, digits);
    QFETCH(int, decimals);
    QFETCH(QString, separator);
    QFETCH(QString, text);
    QCOMPARE(FormatFixed(value, digits, separator, decimals), text);
    bool ok = false;
    // Formatting loses precision, so the text is parsed back within a tolerance. The absolute 1e-3
    // covers three decimals, where the error is at most half of that; the relative 1e-7 covers
    // eight significant digits. For 123456789 the text reads back as 123456790, off by 1 where
    // about 12 is allowed.
    QVERIFY(qAbs(ParseFixed(text, separator, &ok) - value) <= qMax(1e-3, qAbs(value) * 1e-7));
    QVERIFY(ok);
}

void TstDecodeTables::lookupVif_data()
{
    QTest::addColumn<QByteArray>("bytes"); // the VIF at index 0 and what follows it
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("textLength");
    // Taking scale as a double lets rows pass a plain 1. Streamed directly, an int would not match
    // the column's type, and Qt Test checks that when the row is filled.
    const auto row = [](const char *name, QByteArray bytes, const char *unit, const char *quantity,
                        double scale, int textLength = 0) {
        QTest::newRow(name) << bytes << QString::fromLatin1(unit) << QString::fromLatin1(quantity) << scale << textLength;
    };
    // Scale turns the raw count into the unit shown. The low three bits of an energy VIF are a
    // power of ten: 03h counts single Wh, so one count is 0.001 kWh.
    row("Wh count", QByteArray::fromHex("03"), "kWh", "", 0.001);
    row("kWh", QByteArray::fromHex("06"), "kWh", "", 1);
    row("mWh", QByteArray::fromHex("00"), "kWh", "", 1e-6);
    row("10 kWh", QByteArray::fromHex("07"), "kWh", "", 10);
    row("J", QByteArray::fromHex("08"), "kJ", "", 0.001);
    row("kJ", QByteArray::fromHex("0B"), "kJ", "", 1);
    row("100 kJ", QByteArray::fromHex("0D"), "kJ", "", 100);
    // The unit changes within a range to keep factors small: 0Dh is 100 kJ, and the next step is 1
    // MJ rather than 1000 kJ. Power does the same between 2Dh and 2Fh.
    row("MJ", QByteArray::fromHex("0E"), "MJ", "", 1);
    row("10 MJ", QByteArray::fromHex("0F"), "MJ", "", 10);
    row("litres", QByteArray::fromHex("13"), "m3", "", 0.001);
    // 93h is 13h with bit 7 set, and finds the same row. This does not hold for every VIF: F8h
    // finds nothing although 78h does, and FCh gives a different text from 7Ch.
    row("litres with extension bit", QByteArray::fromHex("93"), "m3", "", 0.001);
    row("10 m3", QByteArray::fromHex("17"), "m3", "", 10);
    row("mass has no row", QByteArray::fromHex("1B"), "Not supported", "", 1);
    row("on time hours", QByteArray::fromHex("22"), "On Time", "hours", 1);
    row("operating time seconds", QByteArray::fromHex("24"), "Operating Time", "seconds", 1);
    row("operating time days", QByteArray::fromHex("27"), "Operating Time", "days", 1);
    row("W", QByteArray::fromHex("2B"), "W", "", 1);
    row("100 W", QByteArray::fromHex("2D"), "W", "", 100);
    row("10 kW", QByteArray::fromHex("2F"), "kW", "", 10);
    row("kJ/h", QByteArray::fromHex("33"), "J/h", "", 1000);
    row("37 has no row", QByteArray::fromHex("37"), "Not supported", "", 1);
    row("l/h", QByteArray::fromHex("3B"), "l/h", "Debit", 1);
    row("volume per minute has no row", QByteArray::fromHex("40"), "Not supported", "", 1);
    row("flow temperature", QByteArray::fromHex("5A"), "deg. C", "Flow Temp.", 0.1);
    row("return temperature", QByteArray::fromHex("5E"), "deg. C", "Return Temp.", 0.1);
    row("temperature difference", QByteArray::fromHex("61"), "deg. K", "TDiff", 0.01);
    row("external temperature", QByteArray::fromHex("65"), "deg. C", "External Temperature", 0.01);
    row("100 mbar", QByteArray::fromHex("6A"), "mbar", "", 100);
    row("1 bar has no row", QByteArray::fromHex("6B"), "Not supported", "", 1);
    row("date", QByteArray::fromHex("6C"), "Time point", "Date (dd.mm.yyyy)", 1);
    row("date and time with extension bit", QByteArray::fromHex("ED"), "Time point", "Date and time (hh:mm, dd.mm.yyyy)", 1);
    row("H.C.A.", QByteArray::fromHex("6E"), "N/A", "", 1);
    row("average duration", QByteArray::fromHex("70"), "Average duration", "", 1);
    row("actuality duration", QByteArray::fromHex("74"), "Actuality Duration", "", 1);
    row("fabrication number", QByteArray::fromHex("78"), "Fabr. No.", "", 1);
    row("F8 finds no row", QByteArray::fromHex("F8"), "Not supported", "", 1);
    row("enhanced identification has no row", QByteArray::fromHex("79"), "Not supported", "", 1);
    row("readout", QByteArray::fromHex("7E"), "Readout - not supported for now", "", 1);
    row("readout with extension bit", QByteArray::fromHex("FE"), "Readout - not supported for now", "", 1);
    row("manufacturer specific", QByteArray::fromHex("7F"), "Manufacturer specific", "", 1);
    row("manufacturer specific FF", QByteArray::fromHex("FF"), "Manufacturer specific", "", 1);
    // Plain text comes last character first: shown in reading order.
    row("plain text", QByteArray::fromHex("7C03414243"), "CBA", "text", 1, 3);
    row("plain text of length 0", QByteArray::fromHex("7C00"), "Not supported", "", 1);
    // With the extension bit set, another byte stands between the length and the text, so the
    // characters start one byte later: 58 59 is shown as YX. That extra byte is not counted in
    // textLength.
    row("plain text with extension", QByteArray::fromHex("FC02005859"), "VIF is user ASCII string: YX", "text", 1, 2);
    // The length announces five characters but only two are there. Those two are shown, while
    // textLength keeps the announced 5, so it can exceed the bytes that remain.
    row("plain text cut by the frame end", QByteArray::fromHex("7C054142"), "BA", "text", 1, 5);
    // FD and FB redirect to tables of their own, and the byte that follows selects the row with
    // its bit 7 ignored: 88h is looked up as 08h, and 91h after FB as 11h.
    row("FD access number", QByteArray::fromHex("FD08"), "Access Number", "", 1);
    row("FD with the VIFE's bit 7 set", QByteArray::fromHex("FD88"), "Access Number", "", 1);
    row("FB GJ", QByteArray::fromHex("FB08"), "GJ", "", 0.1);
    row("FB m3 times 1000", QByteArray::fromHex("FB91"), "m3", "", 1000);
}

void TstDecodeTables::lookupVif()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, unit);
    QFETCH(QString, quantity);
    QFETCH(double, scale);
    QFETCH(int, textLength);
    const VifInfo info = LookupVif(bytes, 0);
    QCOMPARE(info.unit, unit);
    QCOMPARE(info.quantity, quantity);
    // QCOMPARE compares doubles with a small relative tolerance, so a factor computed as a power
    // of ten still matches its literal.
    QCOMPARE(info.scale, scale);
    QCOMPARE(info.textLength, textLength);
}

// This lookup returns text alone, so a power of ten appears inside the unit, not as a scale. For
// volts it is the low nibble minus 9: 40h gives -9, 46h gives -3 and 4Fh gives 6.
void TstDecodeTables::vifeFD_data()
{
    QTest::addColumn<int>("vife");
    QTest::addColumn<QString>("unit");
    QTest::newRow("00") << 0x00 << "Credit in currency units";
    QTest::newRow("07") << 0x07 << "Debit in currency units";
    QTest::newRow("09") << 0x09 << "Medium";
    QTest::newRow("0C") << 0x0C << "Model/Version";
    QTest::newRow("0F") << 0x0F << "Software version No.";
    // A code without a row gives a different text here than in LookupVif, and Reserved is a
    // separate answer from it.
    QTest::newRow("14") << 0x14 << "VIF not supported";
    QTest::newRow("17") << 0x17 << "Error flags";
    QTest::newRow("1A") << 0x1A << "Digitial Output (binary)";
    QTest::newRow("1C") << 0x1C << "Baudrate";
    QTest::newRow("1F") << 0x1F << "Reserved";
    QTest::newRow("20") << 0x20 << "VIF not supported";
    QTest::newRow("3A") << 0x3A << "Dimensionless";
    QTest::newRow("40") << 0x40 << "Volts, 10^-9";
    QTest::newRow("46") << 0x46 << "Volts, 10^-3";
    QTest::newRow("4F") << 0x4F << "Volts, 10^6";
    QTest::newRow("53") << 0x53 << "Ampers, 10^-9";
    QTest::newRow("55") << 0x55 << "Ampers, 10^-7";
    QTest::newRow("56") << 0x56 << "VIF not supported";
    QTest::newRow("7F") << 0x7F << "VIF not supported";
}

void TstDecodeTables::vifeFD()
{
    QFETCH(int, vife);
    QFETCH(QString, unit);
    QCOMPARE(LookupVifeFD(std::uint8_t(vife)), unit);
}

// Unlike the FD table, this one returns a scale as well. Reserved and unsupported codes keep the
// scale 1, so multiplying by it leaves the raw value unchanged.
void TstDecodeTables::vifeFB_data()
{
    QTest::addColumn<int>("vife");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<double>("scale");
    QTest::newRow("00") << 0x00 << "kWh" << 100.0;
    QTest::newRow("01") << 0x01 << "kWh" << 1000.0;
    QTest::newRow("05") << 0x05 << "Reserved" << 1.0;
    QTest::newRow("09") << 0x09 << "GJ" << 1.0;
    QTest::newRow("10") << 0x10 << "m3" << 100.0;
    QTest::newRow("12") << 0x12 << "VIF not supported" << 1.0;
    QTest::newRow("28") << 0x28 << "kW" << 100.0;
    QTest::newRow("29") << 0x29 << "kW" << 1000.0;
    QTest::newRow("2F") << 0x2F << "Reserved" << 1.0;
    // The low two bits of a temperature code set the power of ten, from 0.001 for 0 to 1 for 3.
    // 5Ah ends in binary 10, hence 0.1.
    QTest::newRow("5A") << 0x5A << "Flow Temperature, deg. F" << 0.1;
    QTest::newRow("5B") << 0x5B << "Flow Temperature, F" << 1.0;
    QTest::newRow("5C") << 0x5C << "Return Temperature, deg. F" << 0.001;
    QTest::newRow("5F") << 0x5F << "Return Temperature, deg. F" << 1.0;
    QTest::newRow("60") << 0x60 << "Temp. difference, deg. F" << 0.001;
    QTest::newRow("63") << 0x63 << "Temp. difference, F" << 1.0;
    QTest::newRow("67") << 0x67 << "External temperature, deg. F" << 1.0;
    QTest::newRow("6F") << 0x6F << "Reserved" << 1.0;
    QTest::newRow("70") << 0x70 << "VIF not supported" << 1.0;
}

void TstDecodeTables::vifeFB()
{
    QFETCH(int, vife);
    QFETCH(QString, unit);
    QFETCH(double, scale);
    const VifeFBInfo info = LookupVifeFB(std::uint8_t(vife));
    QCOMPARE(info.unit, unit);
    QCOMPARE(info.scale, scale);
}

// Generates a main without an application object, which suffices because no slot needs an event
// loop. The moc output is included after it because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_APPLESS_MAIN(TstDecodeTables)
#include "tst_decodetables.moc"
