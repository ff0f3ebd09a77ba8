// Whole responses: frame checks, the fixed header, the main value and meters as they answer.
#include <QTest>
#include "TelegramBuilder.h"
#include "protocol/decode/Telegram.h"
#include "protocol/link/HexDump.h"
#include "lib/Bus.h"
#include "lib/Meter.h"

using namespace ravset;
using namespace ravset::testing;

Q_DECLARE_METATYPE(ravset::testing::MeterHeader)

namespace {

DecodeOptions Options(bool fullRead = false, bool apator = false, const char *separator = ".")
{
    DecodeOptions options;
    options.fullRead = fullRead;
    options.decodeApator = apator;
    options.decimalSeparator = QString::fromLatin1(separator);
    return options;
}

QList<QStringList> AllFields(const QList<DecodedRecord> &records)
{
    QList<QStringList> rows;
    for (const DecodedRecord &r : records)
        rows << r.fields();
    return rows;
}

} // namespace

class TstTelegram : public QObject {
    Q_OBJECT
private slots:
    void rejected_data();
    void rejected();
    void smallestUsableResponse();
    void headerTexts_data();
    void headerTexts();
    void mainValue_data();
    void mainValue();
    void meters_data();
    void meters();
    void storageAndTariffChain();
    void fullReadReport();
    void zpaMeter();
    void localeSeparator();
    void logOrder();
    void simulatorModelText();
    void unusedPartsLeftOut_data();
    void unusedPartsLeftOut();
};

void TstTelegram::rejected_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("messages");
    const QByteArray good = Response("0413393000000F");
    QByteArray badSum = good;
    badSum[badSum.size() - 2] = char(badSum.at(badSum.size() - 2) + 1);
    QByteArray badSumAndStop = badSum;
    badSumAndStop[badSumAndStop.size() - 1] = '\x17';
    QByteArray badLength = good;
    badLength[1] = char(badLength.at(1) + 1);
    QTest::newRow("seven bytes, no check message") << good.left(7) << QStringList();
    QTest::newRow("empty") << QByteArray() << QStringList();
    QTest::newRow("wrong checksum") << badSum << QStringList{"Wrong CRC"};
    QTest::newRow("wrong checksum and stop byte") << badSumAndStop << QStringList{"Wrong CRC", "Wrong STOP byte"};
    QTest::newRow("wrong length") << badLength << QStringList{"Wrong length in the header"};
    QTest::newRow("cut off") << good.left(good.size() - 1)
                             << QStringList{"Wrong CRC", "Wrong STOP byte", "Wrong length in the header"};
    // Passes the three checks but the header would lie beyond the frame.
    QTest::newRow("header beyond the frame") << BuildLongFrame(0x08, 5, 0x72, Hex("78563412B409")) << QStringList{ShortHeaderMessage()};
    QTest::newRow("one byte short of a header") << BuildLongFrame(0x08, 5, 0x72, Hex("78563412B40915042A0000"))
                                                << QStringList{ShortHeaderMessage()};
}

void TstTelegram::rejected()
{
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, messages);
    for (const bool full : {false, true}) {
        const DecodedTelegram decoded = DecodeTelegram(frame, Options(full));
        QVERIFY(!decoded.usable);
        QCOMPARE(decoded.logLines, QStringList{QStringLiteral("Respond: ") + HexDump(frame)} + messages);
        QVERIFY(decoded.walk.records.isEmpty());
        QVERIFY(decoded.reportHeaderLines.isEmpty());
        QVERIFY(decoded.mainValue.isEmpty());
    }
}

void TstTelegram::smallestUsableResponse()
{
    const QByteArray frame = Response(QByteArray());
    QCOMPARE(frame.size(), MinimumResponseLength);
    const DecodedTelegram decoded = DecodeTelegram(frame, Options());
    QVERIFY(decoded.usable);
    QCOMPARE(decoded.header.id, QStringLiteral("12345678"));
    QVERIFY(decoded.walk.records.isEmpty());
    QVERIFY(decoded.mainValue.isEmpty());
    QCOMPARE(decoded.logLines.size(), 1);
}

void TstTelegram::headerTexts_data()
{
    QTest::addColumn<MeterHeader>("meter");
    // address, id, manufacturer, medium, access number, status, model, pulse width
    QTest::addColumn<QStringList>("texts");
    MeterHeader h;
    QTest::newRow("defaults") << h << QStringList{"5", "12345678", "BMT", "Heat (rt)", "42", "00", "VORN-5", ""};
    h.address = 0;
    h.id = 0x00000001;
    h.access = 7;
    h.status = 0x0A;
    h.medium = 0x16;
    QTest::newRow("leading zeros only in the ID") << h << QStringList{"0", "00000001", "BMT", "Cold water", "7", "0A", "VORN-5", ""};
    h.address = 255;
    h.id = 0xFFFFFFFF;
    h.access = 255;
    h.medium = 0x99;
    QTest::newRow("wildcard ID") << h << QStringList{"255", "FFFFFFFF", "BMT", "Unknown", "255", "0A", "VORN-5", ""};
    MeterHeader own = Meter("QVX", 0x07);
    own.status = 0x40;
    QTest::newRow("own device shows the pulse width") << own << QStringList{"5", "12345678", "QVX", "Water", "42", "40", "VORN-5", "10ms"};
    own.version = 0x47;
    QTest::newRow("own code, unknown model: no pulse width") << own << QStringList{"5", "12345678", "QVX", "Water", "42", "40", "Unknown", ""};
    MeterHeader other = Meter("ELV", 0x07);
    other.status = 0x40;
    QTest::newRow("other maker: model but no pulse width") << other << QStringList{"5", "12345678", "ELV", "Water", "42", "40", "VORN-5", ""};
}

void TstTelegram::headerTexts()
{
    QFETCH(MeterHeader, meter);
    QFETCH(QStringList, texts);
    const DecodedTelegram decoded = DecodeTelegram(Response("02FD170000", meter), Options());
    QVERIFY(decoded.usable);
    const ResponseHeader &h = decoded.header;
    QCOMPARE((QStringList{h.address, h.id, h.manufacturer, h.medium, h.accessNumber, h.status, h.model, h.pulseWidth}), texts);
    const MediumUnitTexts units = MediumUnits(h.medium);
    QCOMPARE((QStringList{h.units.u1, h.units.u2, h.units.u3}), (QStringList{units.u1, units.u2, units.u3}));
}

void TstTelegram::mainValue_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("fullRead");
    QTest::addColumn<bool>("apator");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("model");
    const auto row = [](const char *name, const QByteArray &frame, const char *value, const char *unit,
                        const char *model = "VORN-5", bool fullRead = false, bool apator = false) {
        QTest::newRow(name) << frame << fullRead << apator << QString::fromLatin1(value) << QString::fromLatin1(unit)
                            << QString::fromLatin1(model);
    };
    row("water: date record before the volume", Response("026C8F2C" "041339300000", Meter("ELV", 0x07)), "12.345", "m3");
    row("heat in GJ only: no main value", Response("04FB0810000000", Meter("ELV", 0x04)), "", "");
    row("heat in MJ", Response("0C0E34120000", Meter("ELV", 0x0C)), "1234.000", "MJ");
    row("first energy unit in telegram order wins", Response("040B0A000000" "04060B000000", Meter("ELV", 0x04)), "10.000", "kJ");
    row("electricity", Response("0413" "01000000" "04050A000000", Meter("ELV", 0x02)), "1.000", "kWh");
    row("heat cost allocator: first H.C.A. record", Response("026C8F2C" "0B6E560100" "4B6E120000", Meter("ELV", 0x08)), "156.000", "N/A");
    row("pressure", Response("02690A00", Meter("ELV", 0x18)), "100.000", "mbar");
    row("medium without units", Response("0413393000000406" "01000000", Meter("ELV", 0x05)), "", "");
    row("BMT water gets MB1/MB2", Response("041339300000", Meter("BMT", 0x07)), "12.345", "m3", "MB1/MB2");
    row("BMT gas gets MB1/MB2", Response("041339300000", Meter("BMT", 0x03)), "12.345", "m3", "MB1/MB2");
    row("BMT water without a volume keeps its model", Response("04060A000000", Meter("BMT", 0x07)), "", "", "VORN-5");
    row("BMT heat keeps its model", Response("04060A000000", Meter("BMT", 0x04)), "10.000", "kWh", "VORN-5");
    row("BMT water in full-read mode keeps its model", Response("041339300000", Meter("BMT", 0x07)), "12.345", "m3", "VORN-5", true);
    // The Apator line carries "m3", so it becomes a water meter's main value.
    row("Apator volume", ApatorAnswer("39300000"), "12.345", "m3", "VORN-5", false, true);
    row("Apator setting off", ApatorAnswer("39300000"), "", "", "VORN-5", false, false);
}

void TstTelegram::mainValue()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, fullRead);
    QFETCH(bool, apator);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QFETCH(QString, model);
    const DecodedTelegram decoded = DecodeTelegram(frame, Options(fullRead, apator));
    QVERIFY(decoded.usable);
    QCOMPARE(decoded.mainValue, value);
    QCOMPARE(decoded.mainUnit, unit);
    QCOMPARE(decoded.header.model, model);
}

void TstTelegram::meters_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QList<QStringList>>("records");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("moreRecords");

    QTest::newRow("heat meter")
        << Response("040610270000" "041339300000" "022BE803" "023B7800" "025A8A02" "025EAC01" "0261AC08"
                    "046D05088F2C" "0422D2040000", Meter("ELV", 0x04))
        << QList<QStringList>{{"1", "10000.000", "kWh", "", "04 ", "06", ""},
                              {"2", "12.345", "m3", "", "04 ", "13", ""},
                              {"3", "1000.000", "W", "", "02 ", "2B", ""},
                              {"4", "120.000", "l/h", "Debit", "02 ", "3B", ""},
                              {"5", "65.000", "deg. C", "Flow Temp.", "02 ", "5A", ""},
                              {"6", "42.800", "deg. C", "Return Temp.", "02 ", "5E", ""},
                              {"7", "22.200", "deg. K", "TDiff", "02 ", "61", ""},
                              {"8", "8:05, 15.12.20", "Time point", "Date and time (hh:mm, dd.mm.yyyy)", "04 ", "6D", ""},
                              {"9", "1234.000", "On Time", "hours", "04 ", "22", ""}}
        << "10000.000" << "kWh" << false;

    QTest::newRow("water meter, date first")
        << Response("426C8F2C" "0C1378563412" "4C1356341200" "02FD170000", Meter("ELV", 0x07))
        << QList<QStringList>{{"1", "15.12.20", "Time point", "Date (dd.mm.yyyy)", "42 ", "6C", ""},
                              {"2", "12345.678", "m3", "", "0C ", "13", ""},
                              {"3", "123.456", "m3", "", "4C ", "13", ""},
                              {"4", "0.000", "Error flags", "", "02 ", "FD", "17 "}}
        << "12345.678" << "m3" << false;

    QTest::newRow("electricity meter with tariffs")
        << Response("0405E8030000" "8C100478563412" "8C200400000100" "02FD48E600" "022B2C01", Meter("ELV", 0x02))
        << QList<QStringList>{{"1", "100.000", "kWh", "", "04 ", "05", ""},
                              {"2", "123456.780", "kWh", "", "8C 10 ", "04", ""},
                              {"3", "100.000", "kWh", "", "8C 20 ", "04", ""},
                              {"4", "230.000", "Volts, 10^-1", "", "02 ", "FD", "48 "},
                              {"5", "300.000", "W", "", "02 ", "2B", ""}}
        << "100.000" << "kWh" << false;

    QTest::newRow("gas meter")
        << Response("0C1356341200" "0B3B001500" "0266F6FF", Meter("ELV", 0x03))
        << QList<QStringList>{{"1", "123.456", "m3", "", "0C ", "13", ""},
                              {"2", "1500.000", "l/h", "Debit", "0B ", "3B", ""},
                              {"3", "-1.000", "deg. C", "External Temperature", "02 ", "66", ""}}
        << "123.456" << "m3" << false;

    QTest::newRow("heat cost allocator")
        << Response("0B6E560100" "426C812C" "4B6E340100" "02FD1B0100", Meter("ELV", 0x08))
        << QList<QStringList>{{"1", "156.000", "N/A", "", "0B ", "6E", ""},
                              {"2", "1.12.20", "Time point", "Date (dd.mm.yyyy)", "42 ", "6C", ""},
                              {"3", "134.000", "N/A", "", "4B ", "6E", ""},
                              {"4", "1.000", "Digitial Input (binary)", "", "02 ", "FD", "1B "}}
        << "156.000" << "N/A" << false;

    QTest::newRow("water meter announcing more records")
        << Response("0413393000002F2F1FAABB", Meter("ELV", 0x07))
        << QList<QStringList>{{"1", "12.345", "m3", "", "04 ", "13", ""},
                              {"2", "AA BB ", "", "Manf. secific", "", "", ""}}
        << "12.345" << "m3" << true;

    QTest::newRow("plain-text unit")
        << Response("047C03615068F2030000" "02FD0C0300" "02690A00", Meter("ELV", 0x18))
        << QList<QStringList>{{"1", "1010.000", "hPa", "text", "04 ", "7C", "03 61 50 68 "},
                              {"2", "3.000", "Model/Version", "", "02 ", "FD", "0C "},
                              {"3", "100.000", "mbar", "", "02 ", "69", ""}}
        << "100.000" << "mbar" << false;
}

void TstTelegram::meters()
{
    QFETCH(QByteArray, frame);
    QFETCH(QList<QStringList>, records);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    QFETCH(bool, moreRecords);
    const DecodedTelegram decoded = DecodeTelegram(frame, Options());
    QVERIFY(decoded.usable);
    const QList<QStringList> got = AllFields(decoded.walk.records);
    QCOMPARE(got.size(), records.size());
    for (qsizetype k = 0; k < records.size(); ++k)
        QCOMPARE(got.at(k), records.at(k));
    QCOMPARE(decoded.mainValue, value);
    QCOMPARE(decoded.mainUnit, unit);
    QCOMPARE(decoded.walk.moreRecordsFollow, moreRecords);
}

void TstTelegram::storageAndTariffChain()
{
    // Current value, a stored value by the DIF's storage bit, then DIFE chains for tariff
    // and storage: only the first DIFE is named, the whole chain is shown in field 4.
    const QByteArray frame = Response("040610270000" "440620270000" "84100630270000" "C4810106" "40270000"
                                      "9420065A000000", Meter("ELV", 0x04));
    const DecodedTelegram decoded = DecodeTelegram(frame, Options());
    QCOMPARE(decoded.walk.records.size(), 5);
    const QStringList fields4{"04 ", "44 ", "84 10 ", "C4 81 01 ", "94 20 "};
    const QStringList values{"10000.000", "10016.000", "10032.000", "10048.000", "90.000"};
    const QStringList functions{
        "Instantenous value ",
        "Storage number, Instantenous value ",
        "Instantenous value, Extension Storage is: 0, Tariff is: 1 ",
        "Storage number, Instantenous value, Extension Storage is: 1, Tariff is: 0 ",
        "Maximum value, Extension Storage is: 0, Tariff is: 2 "};
    for (int k = 0; k < 5; ++k) {
        QCOMPARE(decoded.walk.records.at(k).difBytes, fields4.at(k));
        QCOMPARE(decoded.walk.records.at(k).value, values.at(k));
        QCOMPARE(decoded.walk.reportRows.at(k).at(0), functions.at(k));
    }
    QCOMPARE(decoded.mainValue, QStringLiteral("10000.000"));
}

void TstTelegram::fullReadReport()
{
    MeterHeader h = Meter("QVX", 0x07);
    h.status = 0x20;
    const QByteArray frame = Response("0413393000002F0F0102", h);
    const DecodedTelegram decoded = DecodeTelegram(frame, Options(true));
    QVERIFY(decoded.usable);
    QCOMPARE(decoded.reportHeaderLines,
             (QStringList{"ID:12345678, Mfr: QVX, Main medium: Water", "Access counter: 42, Status: 20, Model: VORN-5"}));
    QCOMPARE(decoded.reportHeaderRow,
             (QStringList{"ID:12345678", "Mfr:QVX", "Main medium: Water", "Access Counter: 42, Status: 20, Model: VORN-5"}));
    QCOMPARE(decoded.walk.reportLines,
             (QStringList{"DIF,DIFE=04 ; VIF, VIFE=13 ; Instantenous value , 12.345 m3, ",
                          "DIF:2F, Idle filtering, skipping...",
                          "DIF:0F, Manufacturer specific: 01 02 "}));
    QCOMPARE(decoded.walk.reportRows.size(), 2);
    QCOMPARE(decoded.header.pulseWidth, QStringLiteral("5ms"));

    const QDateTime when(QDate(2026, 12, 21), QTime(0, 5, 9));
    const QLocale c = QLocale::c();
    QCOMPARE(DecodedAtText(when, c), QStringLiteral("Decoded at ") + c.toString(when.time(), QLocale::LongFormat)
                                          + ", " + c.toString(when.date(), QLocale::ShortFormat));
}

void TstTelegram::zpaMeter()
{
    const QByteArray frame = Response("04000300102700000000" "04000300204E0000", Meter("ZPA", 0x02));
    const DecodedTelegram normal = DecodeTelegram(frame, Options());
    QVERIFY(normal.usable);
    QCOMPARE(normal.mainValue, QStringLiteral("30.000"));
    QCOMPARE(normal.mainUnit, QStringLiteral("kWh"));
    QVERIFY(normal.walk.records.isEmpty()); // a ZPA meter's records are not walked
    QVERIFY(normal.walk.reportRows.isEmpty());

    // A full read walks the records like any other meter's and leaves the register rule out.
    const DecodedTelegram full = DecodeTelegram(frame, Options(true));
    QVERIFY(!full.walk.records.isEmpty());
    QCOMPARE(full.walk.reportLines.size(), full.walk.records.size());

    const QByteArray unsupportedFirst = Response("0D000300102700000000" "04000300204E0000", Meter("ZPA", 0x02));
    const DecodedTelegram unsupported = DecodeTelegram(unsupportedFirst, Options());
    QCOMPARE(unsupported.mainValue, QStringLiteral("20.000"));
    QCOMPARE(unsupported.logLines.mid(1), QStringList{"Unrecognizable DIF value - not decoded, 1..."});
    QCOMPARE(DecodeTelegram(unsupportedFirst, Options(true)).logLines.size(), 1);
}

void TstTelegram::localeSeparator()
{
    const QByteArray frame = Response("041339300000" "050600509A44", Meter("ELV", 0x07));
    const DecodedTelegram decoded = DecodeTelegram(frame, Options(false, false, ","));
    QCOMPARE(decoded.walk.records.at(0).value, QStringLiteral("12,345"));
    QCOMPARE(decoded.walk.records.at(1).value, QStringLiteral("1234,50000"));
    QCOMPARE(decoded.mainValue, QStringLiteral("12,345"));
    const DecodedTelegram zpa = DecodeTelegram(Response("04000300102700000000" "04000300214E0000", Meter("ZPA", 0x02)),
                                               Options(false, false, ","));
    QCOMPARE(zpa.mainValue, QStringLiteral("30,001"));
}

void TstTelegram::logOrder()
{
    // An Apator block whose value bytes lie past the end of the frame.
    const QByteArray frame = Response("0413393000001F01", Meter("APA", 0x07));
    const DecodedTelegram decoded = DecodeTelegram(frame, Options(false, true));
    QVERIFY(decoded.usable);
    QCOMPARE(decoded.logLines.size(), 2);
    QVERIFY(decoded.logLines.at(0).startsWith(QStringLiteral("Respond: 68 ")));
    QVERIFY(decoded.logLines.at(1).startsWith(QStringLiteral("Exception Apator - ")));
    QVERIFY(!decoded.walk.moreRecordsFollow);
    QCOMPARE(decoded.mainValue, QStringLiteral("12.345"));
}

void TstTelegram::simulatorModelText()
{
    // The demo bus's meter 13 sends its model as meters do, last character first; its third
    // telegram shows the model as the bus description writes it.
    const std::unique_ptr<sim::Bus> bus = sim::Bus::demo();
    const QList<sim::Meter *> meters = bus->meters();
    const auto meter13 = std::find_if(meters.begin(), meters.end(), [](sim::Meter *m) { return m->address == 13; });
    QVERIFY(meter13 != meters.end());
    sim::Progress progress;
    progress.frozen = true;
    progress.now = QDateTime(QDate(2026, 1, 2), QTime(3, 4));
    const DecodedTelegram decoded = DecodeTelegram((*meter13)->buildAnswer(progress, 2), Options());
    QVERIFY(decoded.usable);
    QCOMPARE(decoded.walk.records.at(0).unit, QStringLiteral("Model/Version"));
    QCOMPARE(decoded.walk.records.at(0).value, QStringLiteral("RV3T"));
}

void TstTelegram::unusedPartsLeftOut_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("fullRead");
    QTest::newRow("records with DIFEs and a block")
        << Response("8C1013563412008493001300000000" "0DFD0C03434241" "2F" "1F0102") << false;
    QTest::newRow("full read") << Response("8C1013563412002F0F0102") << true;
    QTest::newRow("Apator message") << Response("0413393000001F01", Meter("APA", 0x07)) << false;
    QTest::newRow("ZPA registers") << Response("04000300102700000000" "04000300204E0000", Meter("ZPA", 0x02))
                                   << false;
    QTest::newRow("rejected") << QByteArray::fromHex("6803036808057299") << false;
}

void TstTelegram::unusedPartsLeftOut()
{
    // A caller without use for the echo line and the report rows gets everything else as
    // before, and neither of them.
    QFETCH(QByteArray, frame);
    QFETCH(bool, fullRead);
    const DecodedTelegram whole = DecodeTelegram(frame, Options(fullRead, true));
    DecodeOptions lean = Options(fullRead, true);
    lean.echoResponse = false;
    lean.reportRows = false;
    const DecodedTelegram part = DecodeTelegram(frame, lean);
    QCOMPARE(part.usable, whole.usable);
    QCOMPARE(part.logLines, whole.logLines.mid(1));
    QCOMPARE(part.header.id, whole.header.id);
    QCOMPARE(part.header.model, whole.header.model);
    QCOMPARE(part.walk.records, whole.walk.records);
    QCOMPARE(part.walk.reportLines, whole.walk.reportLines);
    QCOMPARE(part.walk.moreRecordsFollow, whole.walk.moreRecordsFollow);
    QCOMPARE(part.mainValue, whole.mainValue);
    QCOMPARE(part.mainUnit, whole.mainUnit);
    QCOMPARE(part.reportHeaderLines, whole.reportHeaderLines);
    QVERIFY(part.walk.reportRows.isEmpty());
    QCOMPARE(whole.walk.reportRows.isEmpty(), !whole.usable || whole.walk.records.isEmpty());
}

QTEST_APPLESS_MAIN(TstTelegram)
#include "tst_telegram.moc"
