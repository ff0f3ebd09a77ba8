// ravset-decode run as a technician or a script runs it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <QTest>
#include "TelegramBuilder.h"
#include "protocol/decode/Telegram.h"
#include "protocol/link/HexDump.h"

using namespace ravset;
using namespace ravset::testing;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run Decode(const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess process;
    process.start(qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-decode"), args);
    Run run;
    if (!process.waitForStarted())
        return run;
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(30000))
        return run;
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString HexOf(const QByteArray &frame)
{
    return HexDump(frame).trimmed();
}

QByteArray WaterMeter()
{
    return Response("041339300000" "02FD170000" "05060000" "80BF" "1F0102", Meter("BMT", 0x07));
}

QByteArray WithWrongSum(QByteArray frame)
{
    frame[frame.size() - 2] = char(frame.at(frame.size() - 2) ^ 0x01);
    return frame;
}

const char *const WaterRecordList =
    "ID:12345678, Mfr: BMT, Main medium: Water\n"
    "Access counter: 42, Status: 00, Model: MB1/MB2\n"
    "1\t12.345\tm3\t\t04 \t13\t\n"
    "2\t0.000\tError flags\t\t02 \tFD\t17 \n"
    "3\t-1.00000\tkWh\t\t05 \t06\t\n"
    "4\t01 02 \t\tManf. secific\t\t\t\n"
    "Main value: 12.345\tm3\n";

} // namespace

class TstDecodeTool : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void accepted_data();
    void accepted();
    void rejected_data();
    void rejected();
    void standardInput();
    void linesAcrossReadBlocks();
    void overlongLines_data();
    void overlongLines();
    void answersEachLineAtOnce();
    void unreadableInput();
    void usage();
    void help();
    void radio_data();
    void radio();
    void radioJson();
    void radioKeyNeverEchoed();
};

void TstDecodeTool::initTestCase()
{
    QVERIFY2(QFile::exists(qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-decode")),
             "ravset-decode must be built");
}

void TstDecodeTool::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("out");
    QTest::newRow("one argument with spaces") << QStringList{HexOf(WaterMeter())} << QString::fromLatin1(WaterRecordList);
    QTest::newRow("bytes as separate arguments, lower case")
        << HexOf(WaterMeter()).toLower().split(' ') << QString::fromLatin1(WaterRecordList);
    QTest::newRow("a whole activity-log line") << QStringList{"Respond: " + HexDump(WaterMeter())}
                                               << QString::fromLatin1(WaterRecordList);
    QTest::newRow("full read prints the report lines")
        << QStringList{"--full", HexOf(WaterMeter())}
        << QStringLiteral("ID:12345678, Mfr: BMT, Main medium: Water\n"
                          "Access counter: 42, Status: 00, Model: VORN-5\n"
                          "DIF,DIFE=04 ; VIF, VIFE=13 ; Instantenous value , 12.345 m3, \n"
                          "DIF,DIFE=02 ; VIF, VIFE=FD 17 ; Instantenous value , 0.000 Error flags, \n"
                          "DIF,DIFE=05 ; VIF, VIFE=06 ; Instantenous value , -1.00000 kWh, \n"
                          "DIF:1F, Manufacturer specific: 01 02 \n"
                          "Main value: 12.345\tm3\n");

    const QByteArray apatorFrame = ApatorAnswer("39300000");
    const QString apator = HexOf(apatorFrame);
    // The block runs from index 41 (after its DIF) up to the checksum.
    const QString blockLine = QStringLiteral("1\t") + HexDump(apatorFrame.mid(41, apatorFrame.size() - 43))
                              + "\t\tManf. secific\t\t\t\n";
    QTest::newRow("Apator setting on") << QStringList{"--apator", apator}
        << QStringLiteral("ID:12345678, Mfr: APA, Main medium: Water\n"
                          "Access counter: 42, Status: 00, Model: VORN-5\n") + blockLine
               + QStringLiteral("2\t12.345\tm3\tApator\t\t\t\nMain value: 12.345\tm3\n");
    QTest::newRow("Apator setting off") << QStringList{apator}
        << QStringLiteral("ID:12345678, Mfr: APA, Main medium: Water\n"
                          "Access counter: 42, Status: 00, Model: VORN-5\n") + blockLine
               + QStringLiteral("Main value: \t\n");

    // Texts from the telegram with a tab, a line break and an escape: one line per record.
    QTest::newRow("control characters in texts")
        << QStringList{HexOf(Response("0DFD0C0341090A" "047C021B4210270000", Meter("ELV", 0x07)))}
        << QStringLiteral("ID:12345678, Mfr: ELV, Main medium: Water\n"
                          "Access counter: 42, Status: 00, Model: VORN-5\n"
                          "1\t..A\tModel/Version\t\t0D \tFD\t0C \n"
                          "2\t10000.000\tB.\ttext\t04 \t7C\t02 1B 42 \n"
                          "Main value: \t\n");
}

void TstDecodeTool::accepted()
{
    QFETCH(QStringList, args);
    QFETCH(QString, out);
    const Run run = Decode(args);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, 0);
}

void TstDecodeTool::rejected_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("err");
    QByteArray badStop = WithWrongSum(WaterMeter());
    badStop[badStop.size() - 1] = '\x00';
    QTest::newRow("wrong checksum") << QStringList{HexOf(WithWrongSum(WaterMeter()))} << "Wrong CRC\n";
    QTest::newRow("wrong checksum and stop byte") << QStringList{HexOf(badStop)} << "Wrong CRC\nWrong STOP byte\n";
    QTest::newRow("seven bytes: silent") << QStringList{"68 03 03 68 08 05 72"} << "";
    QTest::newRow("header beyond the frame") << QStringList{HexOf(BuildLongFrame(0x08, 5, 0x72, Hex("0102")))}
                                             << ShortHeaderMessage() + "\n";
    QTest::newRow("not hex") << QStringList{"68 0G"} << "Not a telegram in hex digits: 68 0G\n";
    QTest::newRow("odd digit count") << QStringList{"68 0"} << "Not a telegram in hex digits: 68 0\n";
}

void TstDecodeTool::rejected()
{
    QFETCH(QStringList, args);
    QFETCH(QString, err);
    const Run run = Decode(args);
    QCOMPARE(run.out, QString());
    QCOMPARE(run.err, err);
    QCOMPARE(run.exitCode, 1);
}

void TstDecodeTool::standardInput()
{
    const QByteArray good = HexOf(WaterMeter()).toLatin1();
    const QByteArray bad = HexOf(WithWrongSum(WaterMeter())).toLatin1();
    const QString block = QString::fromLatin1(WaterRecordList) + "\n";

    const Run mixed = Decode({"-"}, good + "\n" + bad + "\n\n" + good.toLower() + "\r\n");
    QCOMPARE(mixed.out, block + block);
    QCOMPARE(mixed.err, QStringLiteral("Wrong CRC\n"));
    QCOMPARE(mixed.exitCode, 1);

    const Run allGood = Decode({"-"}, good + "\n" + good);
    QCOMPARE(allGood.out, block + block);
    QCOMPARE(allGood.exitCode, 0);

    const Run empty = Decode({"-"});
    QCOMPARE(empty.out, QString());
    QCOMPARE(empty.exitCode, 0);
}

void TstDecodeTool::linesAcrossReadBlocks()
{
    // More than the tool reads at once, in lines of every format: each telegram decodes whole.
    const QByteArray spaced = HexOf(WaterMeter()).toLatin1();
    const QByteArray lines[] = {spaced + "\n", spaced.toLower() + "\r\n", "Respond: " + spaced + " \n", "\n"};
    QByteArray input;
    int telegrams = 0;
    for (int k = 0; input.size() < 3 * 1024 * 1024; ++k) {
        input += lines[k % 4];
        telegrams += k % 4 != 3;
    }
    const Run run = Decode({"-"}, input);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.size(), telegrams * (qsizetype(qstrlen(WaterRecordList)) + 1));
    QCOMPARE(run.out, (QString::fromLatin1(WaterRecordList) + "\n").repeated(telegrams));
}

void TstDecodeTool::overlongLines_data()
{
    // A line longer than any telegram is reported without being kept, and the next one decodes.
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("decoded");
    const QByteArray good = HexOf(WaterMeter()).toLatin1() + "\n";
    const QByteArray overlong = QByteArray(70000, 'A');
    QTest::newRow("between two telegrams") << good + overlong + "\n" + good << 2;
    QTest::newRow("the last line, without a line end") << good + overlong << 1;
    QTest::newRow("longer than a read block") << QByteArray(3 * 1024 * 1024, ' ') + "\n" + good << 1;
}

void TstDecodeTool::overlongLines()
{
    QFETCH(QByteArray, input);
    QFETCH(int, decoded);
    const Run run = Decode({"-"}, input);
    QCOMPARE(run.err, QStringLiteral("Not a telegram in hex digits: a line of more than 65536 characters\n"));
    QCOMPARE(run.out, (QString::fromLatin1(WaterRecordList) + "\n").repeated(decoded));
    QCOMPARE(run.exitCode, 1);
}

void TstDecodeTool::answersEachLineAtOnce()
{
    // Typed or piped line by line: each telegram's output comes before the next line is sent.
    QProcess process;
    process.start(qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-decode"), {"-"});
    QVERIFY(process.waitForStarted());
    const QByteArray expected = QByteArray(WaterRecordList) + "\n";
    QByteArray out;
    for (int k = 0; k < 2; ++k) {
        process.write(HexOf(WaterMeter()).toLatin1() + "\n");
        while (out.size() < (k + 1) * expected.size() && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        QCOMPARE(out, expected.repeated(k + 1));
    }
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
}

void TstDecodeTool::unreadableInput()
{
    // Standard input that cannot be read (a folder): the reason is reported, not success.
    QProcess process;
    process.setChildProcessModifier([] {
        const int folder = ::open("/", O_RDONLY | O_DIRECTORY);
        if (folder >= 0)
            ::dup2(folder, STDIN_FILENO);
    });
    process.start(qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-decode"), {"-"});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(QString::fromUtf8(process.readAllStandardError()),
             QStringLiteral("Cannot read standard input: ") + QString::fromLocal8Bit(std::strerror(EISDIR)) + "\n");
    QCOMPARE(process.readAllStandardOutput(), QByteArray());
    QCOMPARE(process.exitCode(), 1);
}

void TstDecodeTool::usage()
{
    for (const QStringList &args : {QStringList(), QStringList{"--bogus", "68"}, QStringList{"-", "68"}}) {
        const Run run = Decode(args);
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(run.out, QString());
        QVERIFY(run.err.startsWith(QStringLiteral("usage: ravset-decode")));
    }
}

void TstDecodeTool::help()
{
    for (const char *option : {"--help", "-h"}) {
        const Run run = Decode({QString::fromLatin1(option)});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.err, QString());
        QVERIFY(run.out.startsWith(QStringLiteral("usage: ravset-decode")));
        QVERIFY(run.out.endsWith(QStringLiteral("command line.\n")));
        // Every option and the standard-input form are explained on a line of their own.
        for (const char *explained : {"\n  --apator ", "\n  --full ", "\n  - ", "\n  HEX... "})
            QVERIFY2(run.out.contains(QString::fromLatin1(explained)), explained);
    }
}

namespace {
// OMS Vol. 2 Annex N.2.1 (mode 5, frame format A) and its key.
const char *const OmsTelegram = "2E44931578563412330333637A2A0020255923C95AAA26D1B2E7493BC2AD013EC4A6F6D3529B520EDFF0E"
                                "A6DEFC955B29D6D69EBF3EC8A";
const char *const OmsKey = "0102030405060708090A0B0C0D0E0F11";

// A key file in `dir` holding `line`.
QString KeyFile(const QTemporaryDir &dir, const QByteArray &line)
{
    QFile keys(dir.filePath(QStringLiteral("keys.txt")));
    if (!keys.open(QIODevice::WriteOnly))
        return {};
    keys.write(line + "\n");
    return keys.fileName();
}
const char *const OmsHeader = "ID:12345678, Mfr: ELS, Version: 51, Device: Gas (03h)\n"
                              "C field: 44h (SND_NR), L field: 46, frame format A, CRCs checked\n"
                              "CI: 7Ah (short transport layer header), Access number: 42, Status: 00h, "
                              "Configuration: 2520h\n";
} // namespace

void TstDecodeTool::radio_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    const QString decoded = QString::fromLatin1(OmsHeader) + QStringLiteral(
        "Security: mode 5 (AES-128-CBC), decrypted\n"
        "1\t28504.270\tm3\t\t0C \t14\t\n"
        "2\t23:50, 31.5.8\tTime point\tDate and time (hh:mm, dd.mm.yyyy)\t04 \t6D\t\n"
        "3\t0.000\tError flags\t\t02 \tFD\t17 \n"
        "Main value: 28504.270\tm3\n");
    QTest::newRow("key") << QStringList{"--radio", "--key", OmsKey, OmsTelegram} << QByteArray() << 0 << decoded << "";
    QTest::newRow("bytes typed apart") << (QStringList{"--radio", "--key", OmsKey} + QString::fromLatin1(OmsTelegram)
                                                                                          .replace(QRegularExpression("(..)"), "\\1 ")
                                                                                          .trimmed()
                                                                                          .split(u' '))
                                       << QByteArray() << 0 << decoded << "";
    QTest::newRow("no key") << QStringList{"--radio", OmsTelegram} << QByteArray() << 1
                            << QString::fromLatin1(OmsHeader) + "Security: mode 5 (AES-128-CBC), no key\n"
                            << "Not decoded: encrypted, mode 5, no key for 12345678\n";
    QTest::newRow("standard input, two telegrams")
        << QStringList{"--radio", "--key", OmsKey, "-"} << (QByteArray(OmsTelegram) + "\n\n" + OmsTelegram + "\n") << 0
        << decoded + "\n" + decoded + "\n" << "";
    QTest::newRow("lying L field") << QStringList{"--radio", "3044931578563412330333"} << QByteArray() << 1 << ""
                                   << "Not decoded: L field 48 does not fit 11 bytes (49 without CRCs, 57 in frame format A)\n";
}

void TstDecodeTool::radio()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const Run run = Decode(args, input);
    QCOMPARE(run.err, err);
    QCOMPARE(run.out, out);
    QCOMPARE(run.exitCode, exitCode);
}

void TstDecodeTool::radioJson()
{
    QTemporaryDir dir;
    const Run run = Decode({"--radio", "--format", "json", "--keys", KeyFile(dir, QByteArray("12345678 ") + OmsKey),
                            OmsTelegram, "2E44"});
    QCOMPARE(run.exitCode, 1);
    const QJsonArray all = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(all.size(), 2);
    const QJsonObject t = all.at(0).toObject();
    QCOMPARE(t.value("manufacturer").toString(), QStringLiteral("ELS"));
    QCOMPARE(t.value("id").toString(), QStringLiteral("12345678"));
    QCOMPARE(t.value("version").toInt(), 51);
    QCOMPARE(t.value("deviceType").toInt(), 3);
    QCOMPARE(t.value("ci").toInt(), 0x7A);
    QCOMPARE(t.value("security").toString(), QStringLiteral("mode 5 (AES-128-CBC), decrypted"));
    QCOMPARE(t.value("accessNumber").toInt(), 42);
    QCOMPARE(t.value("status").toString(), QStringLiteral("00"));
    QVERIFY(!t.contains("error"));
    QVERIFY(!t.contains("longHeader"));
    const QJsonObject volume = t.value("records").toArray().at(0).toObject();
    QCOMPARE(volume.value("value").toString(), QStringLiteral("28504.270"));
    QCOMPARE(volume.value("unit").toString(), QStringLiteral("m3"));
    QCOMPARE(volume.value("storage").toInt(), 0);
    QCOMPARE(volume.value("tariff").toInt(), 0);
    QCOMPARE(volume.value("function").toString(), QStringLiteral("instantaneous"));
    QCOMPARE(volume.value("dif").toString(), QStringLiteral("0C"));
    QCOMPARE(volume.value("vif").toString(), QStringLiteral("14"));
    QCOMPARE(all.at(1).toObject().value("error").toString(),
             QStringLiteral("L field 46 does not fit 2 bytes (47 without CRCs, 55 in frame format A)"));
}

// A key on the command line, in a key file or typed wrong is never printed back.
void TstDecodeTool::radioKeyNeverEchoed()
{
    QTemporaryDir dir;
    const QString keys = KeyFile(dir, QByteArray("1234567 ") + OmsKey);
    for (const QStringList &args : {QStringList{"--radio", "--key", "0102030405060708090A0B0C0D0E0F1", OmsTelegram},
                                    QStringList{"--radio", "--keys", keys, OmsTelegram},
                                    QStringList{"--key", OmsKey, OmsTelegram}}) {
        const Run run = Decode(args);
        QVERIFY(run.exitCode != 0);
        QVERIFY2(!(run.out + run.err).contains(QStringLiteral("0102030405060708090A0B0C0D0E0F")), qPrintable(run.err));
    }
}

QTEST_GUILESS_MAIN(TstDecodeTool)
#include "tst_decodetool.moc"
