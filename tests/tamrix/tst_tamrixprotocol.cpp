// The Tamrix commands byte for byte, the radio frame cutter and telegram columns, and the
// radio table's file.
#include <QTest>

#include "protocol/tamrix/RadioTableCsv.h"
#include "protocol/tamrix/RadioTelegram.h"
#include "protocol/tamrix/TamrixCommands.h"

using namespace ravset;
using namespace ravset::tamrix;

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A radio frame: 68h L C M(2) ID(4, LSB first) version device CI data 16h.
QByteArray radioFrame(const QByteArray &afterL)
{
    return char(0x68) + QByteArray(1, char(afterL.size())) + afterL + char(0x16);
}
const QByteArray Header = hex("44" "2D2C" "78563412" "01" "07"); // C, "KAM", 12345678, v1, water

RowFields row(QString id, QString address, QString mfr = "KAM", QString ver = "1", QString dev = "7")
{
    return RowFields{id, address, mfr, ver, dev};
}

QByteArray key16() { return hex("00112233445566778899AABBCCDDEEFF"); }

} // namespace

Q_DECLARE_METATYPE(ravset::tamrix::Command)

class TstTamrixProtocol : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingCommands_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<QString>("log");
        auto add = [](const char *name, const Command &c, const char *expected) {
            QTest::newRow(name) << c.bytes() << QByteArray(expected) << c.logLine;
        };
        add("date 5 March 2024", DateCommand(QDate(2024, 3, 5)), "set date=05/03/24");
        add("date two-digit year", DateCommand(QDate(99, 12, 31)), "set date=31/12/99");
        add("time", TimeCommand(QTime(7, 4, 9)), "set time=07:04:09");
        add("readout 240", ReadoutCommand(240), "set pito=240");
        add("T1+C", RadioModeCommand("T1+C"), "set wmod=10");
        add("T2+C", RadioModeCommand("T2+C"), "set wmod=11");
        add("S2", RadioModeCommand("S2"), "set wmod=0");
        add("R", RadioModeCommand("R"), "set wmod=4");
        add("typed mode", RadioModeCommand("X"), "set wmod=1");
        add("repeater", *RoleCommand("Repeater"), "set nrol=2");
        add("slave", *RoleCommand("Slave"), "set nrol=0");
        add("accept all", *WorkModeCommand("Accept All"), "set wwrk=2");
        add("install typed", *WorkModeCommand("Install"), "set wwrk=1");
        add("RSSI on", *OnOffCommand("RSSI", true), "set rssi=1");
        add("master key off", *OnOffCommand("Master Key", false), "set mast=0");
        add("secondary id", *OnOffCommand("Secondary ID", true), "set ambr=1");
        add("info", InfoCommand(), "get serv");
        add("radio status", RadioStatusCommand(), "get wsta");
        add("radio output", RadioOutputCommand(true), "set rtra=1");
        add("activate", ActivateCommand(12, "00012345"), "set entr=12,00012345");
        add("unit", UnitCommand(3, 16), "set unit=3,16");
        add("delete", DeleteCommand(463), "del entr=463");
    }
    void settingCommands()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, expected);
        QCOMPARE(bytes, expected);
    }

    // The lines a reply must hold before it is complete: one per command, none to count on
    // when a query's reply is among them.
    void replyLines_data()
    {
        QTest::addColumn<QList<Command>>("commands");
        QTest::addColumn<int>("lines");
        QTest::newRow("one setting") << QList<Command>{RadioModeCommand("T1")} << 1;
        QTest::newRow("two commands") << QList<Command>{UnitCommand(3, 16), DeleteCommand(3)} << 2;
        QTest::newRow("a query") << QList<Command>{InfoCommand()} << 0;
        QTest::newRow("a setting and a query") << QList<Command>{DateCommand(QDate(2024, 3, 5)), RadioStatusCommand()}
                                               << 0;
    }
    void replyLines()
    {
        QFETCH(QList<Command>, commands);
        QFETCH(int, lines);
        QCOMPARE(ReplyLines(commands), lines);
    }

    void logLines()
    {
        QCOMPARE(DateCommand(QDate(2024, 3, 5)).bytes().size(), 17);
        QCOMPARE(OnOffCommand("Min/Hours", true)->logLine, QStringLiteral("Setting Min/Hours of Tamrix..."));
        QCOMPARE(ActivateCommand(5, "12345678").logLine, QStringLiteral("Activating device 5/12345678..."));
        QCOMPARE(DeleteCommand(5).logLine, QStringLiteral("Deleting device 5..."));
        QVERIFY(!RoleCommand("Boss"));
        QVERIFY(!WorkModeCommand(""));
        QVERIFY(!OnOffCommand("Volume", true));
    }

    void bindRecord()
    {
        // ID in packed BCD LSB first, "KAM" = 2C2Dh low first, version, device.
        QCOMPARE(TamrixBindRecord("12345678", "KAM", "1", "7"), hex("78563412" "2D2C" "01" "07"));
        QCOMPARE(TamrixBindRecord("ABCDEF01", "KAM", "255", "0"), hex("01EFCDAB" "2D2C" "FF" "00"));
    }

    void bindRefusals_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QStringList>("fields"); // id, address, mfr, version, device
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QByteArray>("sent");
        const QByteArray record = hex("78563412" "2D2C" "01" "07");
        auto add = [](const char *name, bool selected, QStringList f, QString refusal, QByteArray sent) {
            QTest::newRow(name) << selected << f << refusal << sent;
        };
        add("bound", true, {"12345678", "5", "KAM", "1", "7"}, {}, "set bind=5," + record);
        add("no row", false, {}, NoRowSelected, {});
        add("short id", true, {"1234567", "5", "KAM", "1", "7"}, WrongId, {});
        add("id not hex", true, {"1234567G", "5", "KAM", "1", "7"}, WrongId, {});
        add("no address: silent", true, {"12345678", "", "KAM", "1", "7"}, {}, {});
        add("address 65", true, {"12345678", "65", "KAM", "1", "7"}, "Max primary address for de-binding is 64...", {});
        add("address text", true, {"12345678", "x", "KAM", "1", "7"}, "Max primary address for de-binding is 64...", {});
        add("negative address", true, {"12345678", "-3", "KAM", "1", "7"}, "Max primary address for de-binding is 64...", {});
        add("no device", true, {"12345678", "5", "KAM", "1", ""}, "Must have MFR, VER and Device to bind...", {});
        add("two letters", true, {"12345678", "5", "KA", "1", "7"}, "Wrong manufacturer code, must be 3-letters...", {});
        add("version 254: silent", true, {"12345678", "5", "KAM", "254", "7"}, {}, {});
        add("version 300: silent", true, {"12345678", "5", "KAM", "300", "7"}, {}, {});
        add("device text: silent", true, {"12345678", "5", "KAM", "1", "seven"}, {}, {});
    }
    void bindRefusals()
    {
        QFETCH(bool, selected);
        QFETCH(QStringList, fields);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, sent);
        std::optional<RowFields> r;
        if (selected)
            r = row(fields[0], fields[1], fields[2], fields[3], fields[4]);
        const Checked c = BindCommand(r, "Address 5");
        QCOMPARE(c.refusal, refusal);
        QCOMPARE(c.commands.isEmpty() ? QByteArray() : c.commands.first().bytes(), sent);
        if (!sent.isEmpty())
            QCOMPARE(c.commands.first().logLine, QStringLiteral("Binding device with Address 5"));
    }

    void unbind_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("unbound") << "64" << QString() << QByteArray("del bind=64");
        QTest::newRow("empty") << "" << WrongAddress << QByteArray();
        QTest::newRow("65") << "65" << "Max primary address for de-binding is 64..." << QByteArray();
    }
    void unbind()
    {
        QFETCH(QString, address);
        QFETCH(QString, refusal);
        QFETCH(QByteArray, sent);
        const Checked c = UnbindCommand(row("12345678", address), "Address 64");
        QCOMPARE(c.refusal, refusal);
        QCOMPARE(c.commands.isEmpty() ? QByteArray() : c.commands.first().bytes(), sent);
        QCOMPARE(UnbindCommand(std::nullopt, {}).refusal, NoRowSelected);
    }

    void keyCommands_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("keyText");
        QTest::addColumn<bool>("ascii");
        QTest::addColumn<bool>("byAddress");
        QTest::addColumn<bool>("byId");
        QTest::addColumn<bool>("oneKeyAll");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QList<QByteArray>>("sent");
        const QString hexKey = "00112233445566778899AABBCCDDEEFF";
        using L = QList<QByteArray>;
        QTest::newRow("by address") << "12345678" << "7" << hexKey << false << true << false << false << QString()
                                    << L{"set encr=7," + key16()};
        QTest::newRow("by id") << "12345678" << "7" << hexKey << false << false << true << false << QString()
                               << L{"set akey=12345678," + key16()};
        QTest::newRow("both, address first") << "12345678" << "7" << hexKey << false << true << true << false << QString()
                                             << L{"set encr=7," + key16(), "set akey=12345678," + key16()};
        QTest::newRow("one key all, both") << "12345678" << "7" << hexKey << false << true << true << true << QString()
                                           << L{"set encr=0," + key16(), "set akey=00000000," + key16()};
        QTest::newRow("ascii key") << "12345678" << "7" << "abcdefghijklmnop" << true << true << false << false
                                   << QString() << L{"set encr=7,abcdefghijklmnop"};
        QTest::newRow("neither box") << "12345678" << "7" << hexKey << false << false << false << false << QString() << L{};
        QTest::newRow("address 200") << "12345678" << "200" << hexKey << false << true << false << false
                                     << "Max primary address for AES-128 key is 128" << L{};
        QTest::newRow("address text") << "12345678" << "a" << hexKey << false << true << false << false
                                      << "Max primary address for AES-128 key is 128" << L{};
        QTest::newRow("no address") << "12345678" << "" << hexKey << false << true << false << false << WrongAddress << L{};
        QTest::newRow("hex too short") << "12345678" << "7" << hexKey.left(30) << false << true << false << false << KeyLength << L{};
        QTest::newRow("hex lower case") << "12345678" << "7" << hexKey.toLower() << false << true << false << false << WrongHexKey << L{};
        QTest::newRow("ascii 15") << "12345678" << "7" << "abcdefghijklmno" << true << true << false << false << KeyLength << L{};
        QTest::newRow("ascii not latin-1") << "12345678" << "7" << QString::fromUtf8("abcdefghijklmno\u20ac") << true << true
                                           << false << false << KeyLength << L{};
        // A per-meter key must not land on the master key's address or ID.
        QTest::newRow("address 0 per row") << "12345678" << "0" << hexKey << false << true << false << false << WrongAddress << L{};
        QTest::newRow("address 0 one key all") << "12345678" << "0" << hexKey << false << true << false << true << QString()
                                               << L{"set encr=0," + key16()};
        QTest::newRow("id of zeros") << "00000000" << "7" << hexKey << false << false << true << false << WrongId << L{};
        QTest::newRow("id short, both: nothing sent") << "1234" << "7" << hexKey << false << true << true << false << WrongId << L{};
    }
    void keyCommands()
    {
        QFETCH(QString, id);
        QFETCH(QString, address);
        QFETCH(QString, keyText);
        QFETCH(bool, ascii);
        QFETCH(bool, byAddress);
        QFETCH(bool, byId);
        QFETCH(bool, oneKeyAll);
        QFETCH(QString, refusal);
        QFETCH(QList<QByteArray>, sent);
        const Checked c = KeyCommands(row(id, address), KeyOptions{keyText, ascii, byAddress, byId, oneKeyAll});
        QCOMPARE(c.refusal, refusal);
        QList<QByteArray> bytes;
        for (const Command &command : c.commands)
            bytes += command.bytes();
        QCOMPARE(bytes, sent);
        if (oneKeyAll)
            for (const Command &command : c.commands)
                QCOMPARE(command.logLine, MasterKeyLog);
    }

    void keyWithoutRow()
    {
        QCOMPARE(KeyCommands(std::nullopt, KeyOptions{}).refusal, NoRowSelected);
        QCOMPARE(KeyCommands(row("12345678", "9"), KeyOptions{key16().toHex().toUpper(), false, true, false, false})
                     .commands.first().logLine,
                 QStringLiteral("Setting encryption key of 9"));
    }

    void normaliseId_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("short") << "12345" << "00012345";
        QTest::newRow("one") << "7" << "00000007";
        QTest::newRow("long") << "1234567890" << "12345678";
        QTest::newRow("exact") << "ABCDEF01" << "ABCDEF01";
        QTest::newRow("empty") << "" << "";
    }
    void normaliseId()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(NormaliseId(in), out);
    }

    void unitCodes_data()
    {
        QTest::addColumn<QString>("medium");
        QTest::addColumn<int>("code");
        QTest::newRow("Heat") << "Heat" << 12;
        QTest::newRow("Cold water") << "Cold water" << 16;
        QTest::newRow("Bus") << "Bus" << 14;
        QTest::newRow("Other") << "Other" << 0;
        QTest::newRow("unknown text") << "Lava" << 15;
        QTest::newRow("empty") << "" << 15;
        // The meter table's names, for rows copied from it.
        QTest::newRow("Heat (rt)") << "Heat (rt)" << 12;
        QTest::newRow("Heat (ft)") << "Heat (ft)" << 12;
        QTest::newRow("Heat C.A.") << "Heat C.A." << 8;
        QTest::newRow("Cooling, rt") << "Cooling, rt" << 10;
        QTest::newRow("Cooling, ft") << "Cooling, ft" << 11;
        QTest::newRow("H/C load meter") << "H/C load meter" << 13;
        QTest::newRow("Bus/System") << "Bus/System" << 14;
        QTest::newRow("Compr. Air") << "Compr. Air" << 9;
    }
    void unitCodes()
    {
        QFETCH(QString, medium);
        QFETCH(int, code);
        QCOMPARE(UnitCode(medium), code);
    }

    // --- radio frames ---
    void cutter_data()
    {
        QTest::addColumn<QList<QByteArray>>("reads");
        QTest::addColumn<QList<QByteArray>>("frames");
        QTest::addColumn<QByteArray>("held");
        using L = QList<QByteArray>;
        const QByteArray a = radioFrame(Header + hex("7A" "0102"));
        const QByteArray b = radioFrame(hex("44" "2D2C" "11111111" "02" "16" "72" "44332211" "00"));
        QTest::newRow("one") << L{a} << L{a} << QByteArray();
        QTest::newRow("two in one read") << L{a + b} << L{a, b} << QByteArray();
        QTest::newRow("split across reads") << L{a.left(7), a.mid(7)} << L{a} << QByteArray();
        QTest::newRow("split then next") << L{a + b.left(3), b.mid(3)} << L{a, b} << QByteArray();
        QTest::newRow("Done line before") << L{"Done!\n" + a} << L{a} << QByteArray();
        QTest::newRow("Done line alone") << L{"Done!\n"} << L{} << QByteArray();
        QTest::newRow("lone 68h is held") << L{hex("68")} << L{} << hex("68");
        QTest::newRow("garbage") << L{hex("0102FF16")} << L{} << QByteArray();
        QTest::newRow("68h that starts no frame") << L{hex("6803010203FF") + a} << L{a} << QByteArray();
        QTest::newRow("text with h before frame") << L{"hi\n" + a} << L{a} << QByteArray();
        QTest::newRow("incomplete tail kept") << L{a + b.left(10)} << L{a} << b.left(10);
        // "TCH" packs as 5068h: a 68h inside the manufacturer field.
        const QByteArray tch = radioFrame(hex("44" "6850" "21436587" "02" "08" "7A" "68"));
        QTest::newRow("68h inside a frame") << L{tch + a} << L{tch, a} << QByteArray();
        QTest::newRow("16h in the data") << L{radioFrame(Header + hex("7A16" "16"))} << L{radioFrame(Header + hex("7A16" "16"))}
                                         << QByteArray();
    }
    void cutter()
    {
        QFETCH(QList<QByteArray>, reads);
        QFETCH(QList<QByteArray>, frames);
        QFETCH(QByteArray, held);
        RadioFrameCutter cutter;
        QList<QByteArray> got;
        for (const QByteArray &r : reads)
            for (const RadioFrame &f : cutter.feed(r))
                got += f.frame;
        QCOMPARE(got, frames);
        QCOMPARE(cutter.held(), held);
    }

    // What the receiver adds after a telegram, and CRCs left in it: the telegram is cut at
    // its true end and the added bytes are read apart.
    void cutterAddedBytes_data()
    {
        QTest::addColumn<QByteArray>("read");
        QTest::addColumn<QByteArray>("telegram"); // from L, as received
        QTest::addColumn<QByteArray>("bare");     // from L, without CRCs
        QTest::addColumn<int>("rssi");            // -1: none
        QTest::addColumn<qint64>("timestamp");    // -1: none
        const QByteArray t = Header + hex("7A" "01020304");
        const QByteArray l = char(t.size()) + t;
        // The OMS annex's telegram with the CRCs of format A, and without them.
        const QByteArray withCrcs = hex("2E44931578563412330333637A2A0020255923C95AAA26D1B2E7493BC2AD013EC4A6F6D3529B5"
                                        "20EDFF0EA6DEFC955B29D6D69EBF3EC8A");
        const QByteArray bare = hex("2E449315785634123303" "7A2A0020255923C95AAA26D1B2E7493B013EC4A6F6D3529B520E"
                                    "DFF0EA6DEFC99D6D69EBF3");
        QTest::newRow("nothing added") << radioFrame(t) << l << l << -1 << qint64(-1);
        QTest::newRow("signal byte") << hex("68") + l + hex("B4" "16") << l << l << 0xB4 << qint64(-1);
        QTest::newRow("signal byte 16h") << hex("68") + l + hex("16" "16") << l << l << 0x16 << qint64(-1);
        QTest::newRow("clock") << hex("68") + l + hex("00E1F565" "16") << l << l << -1 << qint64(0x65F5E100);
        QTest::newRow("signal byte and clock") << hex("68") + l + hex("B4" "00E1F565" "16") << l << l << 0xB4
                                               << qint64(0x65F5E100);
        QTest::newRow("CRCs of format A") << hex("68") + withCrcs + hex("16") << withCrcs << bare << -1 << qint64(-1);
        QTest::newRow("CRCs and the signal byte") << hex("68") + withCrcs + hex("C8" "16") << withCrcs << bare << 0xC8
                                                  << qint64(-1);
    }
    void cutterAddedBytes()
    {
        QFETCH(QByteArray, read);
        QFETCH(QByteArray, telegram);
        QFETCH(QByteArray, bare);
        QFETCH(int, rssi);
        QFETCH(qint64, timestamp);
        const QByteArray next = radioFrame(Header + hex("7A0506"));
        // Alone, followed by another telegram, and cut in two reads.
        for (const QList<QByteArray> &reads : {QList<QByteArray>{read}, QList<QByteArray>{read + next},
                                               QList<QByteArray>{read.left(9), read.mid(9)}}) {
            RadioFrameCutter cutter;
            QList<RadioFrame> got;
            for (const QByteArray &r : reads)
                got += cutter.feed(r);
            QVERIFY(got.size() >= 1);
            QCOMPARE(got.first().received, read);
            QCOMPARE(got.first().telegram, telegram);
            QCOMPARE(got.first().frame, hex("68") + bare + hex("16"));
            QCOMPARE(got.first().rssi, rssi < 0 ? std::optional<quint8>() : std::optional<quint8>(quint8(rssi)));
            QCOMPARE(got.first().timestamp, timestamp < 0 ? std::optional<quint32>() : std::optional<quint32>(quint32(timestamp)));
            QCOMPARE(got.size(), reads.first().endsWith(next) ? 2 : 1);
            QVERIFY(cutter.takeDropped().isEmpty());
        }
        QVERIFY(ParseRadioTelegram(hex("68") + bare + hex("16")));
    }

    // A 68h and an L field with no 16h where an end could be: dropped, and kept for the log.
    void cutterReportsWhatItCannotCut()
    {
        RadioFrameCutter cutter;
        const QByteArray a = radioFrame(Header + hex("7A0102"));
        const QByteArray broken = hex("680C") + Header + hex("7A0102" "0000000000" "00"); // no 16h anywhere near
        QCOMPARE(cutter.feed(broken + a).size(), 1);
        const QList<QByteArray> dropped = cutter.takeDropped();
        QCOMPARE(dropped.size(), 1);
        QCOMPARE(dropped.first(), broken.left(14));
        QVERIFY(cutter.takeDropped().isEmpty());
    }

    void cutterStaysBounded()
    {
        RadioFrameCutter cutter;
        QByteArray noise;
        for (int i = 0; i < 5000; ++i)
            noise += char(i * 37);
        cutter.feed(noise);
        QVERIFY(cutter.held().size() < RadioFrameCutter::MaxFrame);
    }

    void telegramColumns()
    {
        const QByteArray frame = radioFrame(Header + hex("7A" "0102"));
        const std::optional<RadioRow> r = ParseRadioTelegram(frame);
        QVERIFY(r);
        QCOMPARE(r->id, QStringLiteral("12345678"));
        QCOMPARE(r->manufacturer, QStringLiteral("KAM"));
        QCOMPARE(r->version, QStringLiteral("1"));
        QCOMPARE(r->device, QStringLiteral("7"));
        QCOMPARE(r->medium, std::optional<QString>(QStringLiteral("Water")));
        QCOMPARE(r->note, QStringLiteral("L=0x0C, C=0x44"));
        QCOMPARE(r->auxiliaryId, QString());
        QCOMPARE(r->telegram, QStringLiteral("7A 01 02 16 "));
    }

    void auxiliaryId_data()
    {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("aux");
        QTest::newRow("72h long header") << radioFrame(Header + hex("72" "04030201" "2D2C")) << "01020304";
        QTest::newRow("7Ah short header") << radioFrame(Header + hex("7A" "04030201")) << "";
        QTest::newRow("72h under 16 bytes") << radioFrame(Header + hex("72" "0403")) << "";
    }
    void auxiliaryId()
    {
        QFETCH(QByteArray, frame);
        QFETCH(QString, aux);
        QCOMPARE(ParseRadioTelegram(frame)->auxiliaryId, aux);
    }

    void shortFrameMakesNoRow()
    {
        QVERIFY(!ParseRadioTelegram(hex("68094402")));
        QVERIFY(!ParseRadioTelegram(radioFrame(hex("44" "2D2C" "78563412"))));
        QVERIFY(ParseRadioTelegram(hex("680944" "2D2C" "78563412" "0107" "16")));
    }

    void mediumByDeviceType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text"); // empty: the column is left alone
        QTest::newRow("0") << 0 << "Other";
        QTest::newRow("4") << 4 << "Heat";
        QTest::newRow("8") << 8 << "H.C.A";
        QTest::newRow("12") << 12 << "Heat";
        QTest::newRow("15") << 15 << "Unknown";
        QTest::newRow("16 has no name") << 16 << "";
        QTest::newRow("22 is cold water") << 22 << "Cold water";
        QTest::newRow("255") << 255 << "";
    }
    void mediumByDeviceType()
    {
        QFETCH(int, type);
        QFETCH(QString, text);
        QCOMPARE(RadioMediumText(type).value_or(QString()), text);
    }

    // --- the file ---
    void exportedFileImportsBack()
    {
        QStringList full;
        for (int c = 0; c < RadioColumns; ++c)
            full << QStringLiteral("c%1").arg(c);
        full[TelegramColumn] = QString(300, QLatin1Char('A'));
        full[RawTelegramColumn] = QString(MaxTelegramField, QLatin1Char('B'));
        const QVector<QStringList> rows{full, QStringList(RadioColumns, QString())};
        const QByteArray text = ExportRadioTableText(rows, ";");
        QVERIFY(text.startsWith("c0;c1;"));
        QCOMPARE(text.count(';'), 2 * RadioColumns);
        const metercsv::ImportResult back = ParseRadioTableText(text, ";");
        QVERIFY(!back.tooManyFields);
        QCOMPARE(back.rows, rows);
    }

    void importLimits_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("tooMany");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QStringList>("firstRow");
        QTest::newRow("seven fields") << QByteArray("1;2;3;4;5;6;7;") << false << 1 << QStringList{"1", "2", "3", "4", "5", "6", "7"};
        QTest::newRow("text after last separator dropped") << QByteArray("1;2;tail") << false << 1 << QStringList{"1", "2"};
        QTest::newRow("nineteenth separator") << QByteArray("a;\r\n1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;") << true
                                              << 1 << QStringList{"a"};
        QTest::newRow("ten fields, as before the decoder's columns")
            << QByteArray("12345678;5;KAM;27;22;Cold water;L=0x1E, C=0x44;;7A 01 ;10:00:00, 1.1.25;") << false << 1
            << QStringList{"12345678", "5", "KAM", "27", "22", "Cold water", "L=0x1E, C=0x44", "", "7A 01 ", "10:00:00, 1.1.25"};
        QTest::newRow("field cut to 64") << QByteArray(70, 'x') + ";" << false << 1 << QStringList{QString(64, 'x')};
        QTest::newRow("binary") << QByteArray("\x00\x01\xff\x68;\x00", 6) << false << 1
                                << QStringList{QString::fromLatin1("\x00\x01\xff\x68", 4)};
    }
    void importLimits()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, tooMany);
        QFETCH(int, rows);
        QFETCH(QStringList, firstRow);
        const metercsv::ImportResult r = ParseRadioTableText(file, ";");
        QCOMPARE(r.tooManyFields, tooMany);
        QCOMPARE(int(r.rows.size()), rows);
        QCOMPARE(r.rows.first(), firstRow);
    }

    void importReadsAtMost126Lines()
    {
        QByteArray file;
        for (int i = 0; i < 200; ++i)
            file += QByteArray::number(i) + ";\n";
        const metercsv::ImportResult r = ParseRadioTableText(file, ";");
        QCOMPARE(int(r.rows.size()), MaxRadioImportRows);
        QCOMPARE(r.rows.last().first(), QStringLiteral("125"));
    }
};

QTEST_APPLESS_MAIN(TstTamrixProtocol)
#include "tst_tamrixprotocol.moc"
