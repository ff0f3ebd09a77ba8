// The settings file store, the settings keys, the log's byte dump and printed page layout,
// and the writes that replace a file.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <sys/stat.h>

#include "protocol/link/HexDump.h"
#include "protocol/shell/FileWrite.h"
#include "protocol/shell/IniFile.h"
#include "protocol/shell/LogPrintLayout.h"
#include "protocol/shell/SettingsFile.h"
#include "protocol/shell/TextFile.h"
#include "support/ChildWrite.h"

using namespace ravset;

class TstShellFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readString_data();
    void readString();
    void readBoolAndInteger_data();
    void readBoolAndInteger();
    void writeKeepsEverythingElse();
    void garbageNeverBreaks();
    void linesKeepTheirBytes_data();
    void linesKeepTheirBytes();
    void dialogKeysRoundTrip();
    void defaultsOfAnEmptyFile();
    void windowValuesFromFile();
    void saveToUnwritablePathFails();
    void cutWriteKeepsTheOldFile_data();
    void cutWriteKeepsTheOldFile();
    void unwritableFolderKeepsTheFile_data();
    void unwritableFolderKeepsTheFile();
    void hexDump_data();
    void hexDump();
    void printLayout_data();
    void printLayout();
    void textLinesEndWithCrLf();
};

static const QString kMissing = QStringLiteral("<missing>");

void TstShellFiles::readString_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QByteArray basic = "[Com port]\r\nName=COM3\r\nSpeed=2400\r\n[Misc]\r\nRetry=4\r\n";
    QTest::newRow("as written") << basic << "Com port" << "Name" << "COM3";
    QTest::newRow("section and key in other case") << basic << "COM PORT" << "nAmE" << "COM3";
    QTest::newRow("file in other case") << QByteArray("[ETHERNET]\nPORT=1234\n") << "Ethernet" << "Port" << "1234";
    QTest::newRow("same key in two sections") << QByteArray("[Ethernet]\nPort=1\n[Plexa]\nPort=2\n")
                                              << "Plexa" << "Port" << "2";
    QTest::newRow("section repeated in other case") << QByteArray("[Misc]\nA=1\n[Other]\nB=2\n[MISC]\nRetry=5\n")
                                                    << "misc" << "Retry" << "5";
    QTest::newRow("missing key") << basic << "Com port" << "Parity" << kMissing;
    QTest::newRow("missing section") << basic << "Plexa" << "IP" << kMissing;
    QTest::newRow("spaces around") << QByteArray("  [ Misc ]  \n  Dir =  /tmp/x/  \n") << "Misc" << "Dir" << "/tmp/x/";
    QTest::newRow("equals sign in value") << QByteArray("[Plexa]\nNetNumber=a=b\n") << "Plexa" << "NetNumber" << "a=b";
    QTest::newRow("empty value") << QByteArray("[Plexa]\nNetNumber=\n") << "Plexa" << "NetNumber" << "";
    QTest::newRow("first of duplicated keys") << QByteArray("[Misc]\nRetry=1\nretry=2\n") << "Misc" << "Retry" << "1";
    QTest::newRow("key before any section") << QByteArray("Retry=3\n[Misc]\n") << "Misc" << "Retry" << kMissing;
    QTest::newRow("comment line") << QByteArray("[Misc]\n;Retry=3\n") << "Misc" << "Retry" << kMissing;
    QTest::newRow("unclosed header is not a section") << QByteArray("[Misc\nRetry=3\n") << "Misc" << "Retry" << kMissing;
    QTest::newRow("no final line break") << QByteArray("[Misc]\nRetry=7") << "Misc" << "Retry" << "7";
    QTest::newRow("utf-8 text") << QByteArray("[Misc]\nDir=/home/caf\xc3\xa9/\n") << "Misc" << "Dir"
                                << QString::fromUtf8("/home/caf\xc3\xa9/");
    QTest::newRow("8-bit text") << QByteArray("[Misc]\nDir=C:\\caf\xe9\\\n") << "Misc" << "Dir"
                                << QString::fromLatin1("C:\\caf\xe9\\");
    QTest::newRow("empty file") << QByteArray() << "Misc" << "Retry" << kMissing;
    QTest::newRow("binary") << QByteArray("\x00\xff\x01[\x00]=\x80\x81", 9) << "Misc" << "Retry" << kMissing;
}

void TstShellFiles::readString()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const IniFile ini = IniFile::fromBytes(content);
    QCOMPARE(ini.readString(section, key, kMissing), expected);
    QCOMPARE(ini.contains(section, key), expected != kMissing);
}

void TstShellFiles::readBoolAndInteger_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<int>("integer"); // with fallback 42
    QTest::addColumn<bool>("boolean"); // with fallback true

    QTest::newRow("0") << QByteArray("0") << 0 << false;
    QTest::newRow("1") << QByteArray("1") << 1 << true;
    QTest::newRow("any other number is true") << QByteArray("2") << 2 << true;
    QTest::newRow("negative") << QByteArray("-1") << -1 << true;
    QTest::newRow("padded") << QByteArray("  0  ") << 0 << false;
    QTest::newRow("text gives fallback") << QByteArray("yes") << 42 << true;
    QTest::newRow("empty gives fallback") << QByteArray("") << 42 << true;
    QTest::newRow("number with tail") << QByteArray("12ms") << 42 << true;
    QTest::newRow("too big") << QByteArray("99999999999") << 42 << true;
}

void TstShellFiles::readBoolAndInteger()
{
    QFETCH(QByteArray, value);
    QFETCH(int, integer);
    QFETCH(bool, boolean);
    const IniFile ini = IniFile::fromBytes("[Misc]\nKey=" + value + "\n");
    QCOMPARE(ini.readInteger(QStringLiteral("misc"), QStringLiteral("key"), 42), integer);
    QCOMPARE(ini.readBool(QStringLiteral("MISC"), QStringLiteral("KEY"), true), boolean);
}

void TstShellFiles::writeKeepsEverythingElse()
{
    IniFile ini = IniFile::fromBytes("; written by hand\n"
                                     "[misc]\n"
                                     "RETRY=3\n"
                                     "Colour=blue\n"
                                     "this line means nothing\n"
                                     "\n"
                                     "[Other program]\n"
                                     "Key=value\n");
    ini.writeInteger(QStringLiteral("Misc"), QStringLiteral("Retry"), 5);
    ini.writeBool(QStringLiteral("Misc"), QStringLiteral("UsePlexa"), true);
    ini.writeBool(QStringLiteral("Com port"), QStringLiteral("RTS"), false);
    ini.writeString(QStringLiteral("Plexa"), QStringLiteral("NetNumber"), QStringLiteral("1.2\r\n[Evil]\nX=1"));
    QCOMPARE(QString::fromUtf8(ini.toBytes()),
             QStringLiteral("; written by hand\r\n"
                            "[misc]\r\n"
                            "RETRY=5\r\n"
                            "Colour=blue\r\n"
                            "this line means nothing\r\n"
                            "UsePlexa=1\r\n"
                            "\r\n"
                            "[Other program]\r\n"
                            "Key=value\r\n"
                            "[Com port]\r\n"
                            "RTS=0\r\n"
                            "[Plexa]\r\n"
                            "NetNumber=1.2  [Evil] X=1\r\n"));
    // A value with line breaks stays one value and plants no section.
    const IniFile again = IniFile::fromBytes(ini.toBytes());
    QVERIFY(!again.contains(QStringLiteral("Evil"), QStringLiteral("X")));
    QCOMPARE(again.readInteger(QStringLiteral("Misc"), QStringLiteral("Retry"), 0), 5);
}

void TstShellFiles::garbageNeverBreaks()
{
    // Every byte value, repeated in shifting patterns: reading, writing and reading again
    // must neither crash nor invent the keys that were written.
    QByteArray bytes;
    for (int round = 0; round < 64; ++round)
        for (int b = 0; b < 256; ++b)
            bytes.append(char((b * (round + 1) + round) & 0xFF));
    IniFile ini = IniFile::fromBytes(bytes);
    ini.writeInteger(QStringLiteral("Mbus"), QStringLiteral("Timeout"), 700);
    const IniFile again = IniFile::fromBytes(ini.toBytes());
    QCOMPARE(again.readInteger(QStringLiteral("Mbus"), QStringLiteral("Timeout"), 0), 700);
    // No line of the garbage names a key of the dialog: every value is its default, and
    // the window's values too, but the one written.
    QCOMPARE(ReadDialogSettings(again), DialogSettings());
    WindowSettings expected;
    expected.timeout = 700;
    expected.dir = QStringLiteral("/opt/");
    QCOMPARE(ReadWindowSettings(again, QStringLiteral("/opt/")), expected);
}

void TstShellFiles::linesKeepTheirBytes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("written");

    // "°" in UTF-8 and a lone 8-bit byte (0xB0, "°" in Latin-1) in the same file: each line
    // keeps the bytes it came with, the changed key alone is written anew.
    const QByteArray mixed = "; unit \xC2\xB0" "C\r\n"
                             "[Misc]\r\n"
                             "Note=20 \xC2\xB0" "C\r\n"
                             "Dir=C:\\caf\xE9\\\r\n"
                             "Retry=1\r\n"
                             "[Other]\r\n"
                             "Label=\xB0" "F\r\n";
    QTest::newRow("utf-8 and 8-bit lines") << mixed
        << QByteArray("; unit \xC2\xB0" "C\r\n[Misc]\r\nNote=20 \xC2\xB0" "C\r\nDir=C:\\caf\xE9\\\r\nRetry=4\r\n"
                      "[Other]\r\nLabel=\xB0" "F\r\n");
    QTest::newRow("spaces and case kept on unchanged lines")
        << QByteArray("  [ misc ]  \r\n  dir  =  /tmp/  \r\nretry=1\r\n")
        << QByteArray("  [ misc ]  \r\n  dir  =  /tmp/  \r\nretry=4\r\n");
    QTest::newRow("byte-order mark kept")
        << QByteArray("\xEF\xBB\xBF[Misc]\r\nRetry=1\r\n") << QByteArray("\xEF\xBB\xBF[Misc]\r\nRetry=4\r\n");
    // A section met twice stays in two places; its keys are read from both.
    QTest::newRow("repeated section stays where it was")
        << QByteArray("[Misc]\r\nA=1\r\n[Other]\r\nB=2\r\n[MISC]\r\nRetry=1\r\n")
        << QByteArray("[Misc]\r\nA=1\r\n[Other]\r\nB=2\r\n[MISC]\r\nRetry=4\r\n");
}

void TstShellFiles::linesKeepTheirBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, written);
    IniFile ini = IniFile::fromBytes(content);
    QCOMPARE(ini.readInteger(QStringLiteral("Misc"), QStringLiteral("Retry"), 0), 1);
    // Writing a key its own value changes no byte, whatever code page its line is in.
    ini.writeInteger(QStringLiteral("Misc"), QStringLiteral("Retry"), 1);
    const QString dir = ini.readString(QStringLiteral("Misc"), QStringLiteral("Dir"), QString());
    if (!dir.isEmpty())
        ini.writeString(QStringLiteral("Misc"), QStringLiteral("Dir"), dir);
    QCOMPARE(ini.toBytes(), content);
    const IniFile copy = ini;
    ini.writeInteger(QStringLiteral("Misc"), QStringLiteral("Retry"), 4);
    QCOMPARE(ini.toBytes(), written);
    QCOMPARE(copy.toBytes(), content); // a copy keeps its own lines
}

void TstShellFiles::dialogKeysRoundTrip()
{
    DialogSettings v;
    v.comName = QStringLiteral("COM7");
    v.comSpeed = QStringLiteral("9600");
    v.comParity = QStringLiteral("None");
    v.rts = v.dtr = true;
    v.exportSeparator = QStringLiteral(",");
    v.decimalSeparator = QStringLiteral(",");
    v.retries = 3;
    v.useTolvarServer = true;
    v.use5B = v.globalInit = v.multiTelegram = v.decodeApator = v.decodeTechem = true;
    v.earlyAnswer = true;
    v.msbSearch = false;
    v.lsbSearch = true;
    v.listenPort = QStringLiteral("6000");
    v.listenAddress = QStringLiteral("127.0.0.1");
    v.allowFrom = QStringLiteral("127.0.0.5, 127.1.0.0/16");
    v.autoOpen = false;
    v.autoSecondary = true;
    v.keepAlive = false;
    v.timerReload = 4;
    v.remoteIp = QStringLiteral("127.0.0.1");
    v.remotePort = QStringLiteral("2000");
    v.netNumber = QStringLiteral("1.2.3.4");
    v.ethTimeout = 120;
    v.closeTcp = true;

    IniFile ini;
    WriteDialogSettings(ini, v);
    const QByteArray text = ini.toBytes();
    QCOMPARE(ReadDialogSettings(IniFile::fromBytes(text)), v);
    // Both "Port" keys live in their own sections; booleans are written 1/0.
    QVERIFY(text.contains("[Ethernet]\r\nPort=6000\r\n"));
    QVERIFY(text.contains("[Plexa]\r\nIP=127.0.0.1\r\nPort=2000\r\n"));
    QVERIFY(text.contains("UseTolvarServ=1\r\n"));
    QVERIFY(text.contains("UseEthernet=0\r\n"));
    QVERIFY(text.contains("AllowFrom=127.0.0.5, 127.1.0.0/16\r\n"));
    QVERIFY(text.contains("[Misc]\r\n") && text.contains("EarlyAnswer=1\r\n"));
}

void TstShellFiles::defaultsOfAnEmptyFile()
{
    QCOMPARE(ReadDialogSettings(IniFile()), DialogSettings());
    const WindowSettings w = ReadWindowSettings(IniFile(), QStringLiteral("/opt/ravset/"));
    QCOMPARE(w.searchFrom, 0);
    QCOMPARE(w.searchTo, 0);
    QCOMPARE(w.timeout, 500);
    QCOMPARE(w.dir, QStringLiteral("/opt/ravset/"));
    QCOMPARE(int(w.language), 1);
    QCOMPARE(w.logLines, 100000);
    QCOMPARE(w.extraColumnCount, 0);
    QCOMPARE(w.extraColumnTitles, QStringList(15, QString()));
    QCOMPARE(w.ravelinSecondary, QStringLiteral("00000001"));
    QCOMPARE(w.ravelinPrimary, QStringLiteral("0"));
}

void TstShellFiles::windowValuesFromFile()
{
    const IniFile ini = IniFile::fromBytes("[MBUS]\nsearchfrom=5\nSearchTo=20\nTimeout=1200\n"
                                           "[Misc]\nDir=/data/\nLanguage=2\nLogLines=5000\n"
                                           "[Titles]\nCount=2\nTitle1=Flow temperature\nTitle2=Return\n"
                                           "[Ravelin]\nSecondary=12345678\nPrimary=7\n");
    const WindowSettings w = ReadWindowSettings(ini, QStringLiteral("/opt/"));
    QCOMPARE(w.searchFrom, 5);
    QCOMPARE(w.searchTo, 20);
    QCOMPARE(w.timeout, 1200);
    QCOMPARE(w.dir, QStringLiteral("/data/"));
    QCOMPARE(int(w.language), 2);
    QCOMPARE(w.logLines, 5000);
    QCOMPARE(w.extraColumnCount, 2);
    QCOMPARE(w.extraColumnTitles.at(0), QStringLiteral("Flow temperatur")); // cut to 15
    QCOMPARE(w.extraColumnTitles.at(1), QStringLiteral("Return"));
    QCOMPARE(w.ravelinSecondary, QStringLiteral("12345678"));
    QCOMPARE(w.ravelinPrimary, QStringLiteral("7"));

    // The titles are read only: writing the window's values leaves them as they were.
    IniFile copy = ini;
    WriteWindowSettings(copy, w);
    QVERIFY(copy.toBytes().contains("Count=2\r\nTitle1=Flow temperature\r\n"));

    QCOMPARE(ReadWindowSettings(IniFile::fromBytes("[Titles]\nCount=100000\n"), {}).extraColumnCount, 15);
    QCOMPARE(ReadWindowSettings(IniFile::fromBytes("[Titles]\nCount=-3\n"), {}).extraColumnCount, 0);
    QCOMPARE(ReadWindowSettings(IniFile::fromBytes("[Misc]\nLogLines=3\n"), {}).logLines, 1000);
    QCOMPARE(ReadWindowSettings(IniFile::fromBytes("[Misc]\nLogLines=999999999\n"), {}).logLines, 10000000);
}

void TstShellFiles::saveToUnwritablePathFails()
{
    QTemporaryDir dir;
    const QString blocker = dir.filePath(QStringLiteral("plain-file"));
    QVERIFY(WriteTextLines(blocker, {QStringLiteral("x")}));
    IniFile ini;
    ini.writeInteger(QStringLiteral("Misc"), QStringLiteral("Retry"), 1);
    // A path below a regular file cannot be created, not even by root.
    QVERIFY(!ini.save(blocker + QStringLiteral("/ravset.ini")));
    QVERIFY(ini.save(dir.filePath(QStringLiteral("ravset.ini"))));
    QCOMPARE(IniFile::load(dir.filePath(QStringLiteral("ravset.ini"))).readInteger(QStringLiteral("misc"),
                                                                                  QStringLiteral("retry"), 0), 1);
    QVERIFY(!IniFile::load(dir.filePath(QStringLiteral("absent.ini"))).contains(QStringLiteral("Misc"),
                                                                              QStringLiteral("Retry")));
}

// The three writers that replace a file, each given about 6,000 bytes, and the question
// whether the first could (which writes nothing).
enum class Writer { wholeFile, settings, textLines, probe };
Q_DECLARE_METATYPE(Writer)

static bool RunWriter(Writer writer, const QString &path, QString *error)
{
    switch (writer) {
    case Writer::wholeFile:
        return WriteWholeFile(path, QByteArray(6000, 'n'), error);
    case Writer::settings: {
        IniFile ini;
        for (int i = 0; i < 450; ++i)
            ini.writeInteger(QStringLiteral("Misc"), QStringLiteral("Key%1").arg(i), 123456);
        return ini.save(path, error);
    }
    case Writer::textLines:
        return WriteTextLines(path, QStringList(100, QString(58, QLatin1Char('l'))), error);
    case Writer::probe:
        return CanWriteWholeFile(path, error);
    }
    return false;
}

void TstShellFiles::cutWriteKeepsTheOldFile_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::newRow("WriteWholeFile") << Writer::wholeFile;
    QTest::newRow("IniFile::save") << Writer::settings;
    QTest::newRow("WriteTextLines") << Writer::textLines;
}

void TstShellFiles::cutWriteKeepsTheOldFile()
{
    QFETCH(Writer, writer);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("target"));
    const QByteArray old = "[Misc]\r\nRetry=3\r\n" + QByteArray(1000, 'o');
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), old.size());
    }
    const QByteArray report = testing::RunInChild({4096, false}, [&] {
        QString error;
        const bool ok = RunWriter(writer, path, &error);
        return testing::WriteReport(ok, error);
    });
    QCOMPARE(QString::fromUtf8(report), QStringLiteral("failed:") + QString::fromLocal8Bit(strerror(EFBIG)));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    // No cut temporary file is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("target")});

    // Without the limit the same write replaces the file.
    QString error;
    QVERIFY(RunWriter(writer, path, &error));
    QVERIFY(QFileInfo(path).size() >= 6000);
}

void TstShellFiles::unwritableFolderKeepsTheFile_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<int>("sizeLimit"); // a short write would also cut a file written in place
    QTest::newRow("WriteWholeFile") << Writer::wholeFile << 0;
    QTest::newRow("IniFile::save") << Writer::settings << 0;
    QTest::newRow("WriteTextLines") << Writer::textLines << 0;
    QTest::newRow("WriteWholeFile, 100 bytes at most") << Writer::wholeFile << 100;
    QTest::newRow("CanWriteWholeFile") << Writer::probe << 0;
}

// A folder where no new file can be made, holding a file that may be written: the writers
// refuse, name the reason, and never write over the good file in place.
void TstShellFiles::unwritableFolderKeepsTheFile()
{
    QFETCH(Writer, writer);
    QFETCH(int, sizeLimit);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("files"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/target");
    const QByteArray old = "[Misc]\r\nRetry=3\r\n" + QByteArray(190, 'o');
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(old), old.size());
    }
    QVERIFY(testing::GiveToChildUser(dir.path()));
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0555), 0);
    const QByteArray report = testing::RunInChild({rlim_t(sizeLimit), true}, [&] {
        QString error;
        const bool ok = RunWriter(writer, path, &error);
        return testing::WriteReport(ok, error);
    });
    QCOMPARE(QString::fromUtf8(report), QStringLiteral("failed:the folder is not writable"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("target")});
}

void TstShellFiles::hexDump_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("short frame") << QByteArray("\x10\x5B\xFE\x59\x16") << "10 5B FE 59 16 ";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("extremes") << QByteArray("\x00\xFF", 2) << "00 FF ";
}

void TstShellFiles::hexDump()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(HexDump(bytes), text);
}

void TstShellFiles::printLayout_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row");
    QTest::newRow("first") << 0 << 0 << 0;
    QTest::newRow("last of first page") << 35 << 0 << 35;
    QTest::newRow("first of second page") << 36 << 1 << 1;
    QTest::newRow("last of second page") << 70 << 1 << 35;
    QTest::newRow("first of third page") << 71 << 2 << 1;
}

void TstShellFiles::printLayout()
{
    QFETCH(int, line);
    QFETCH(int, page);
    QFETCH(int, row);
    const PrintedLine at = LogPrintPosition(line);
    QCOMPARE(at.page, page);
    QCOMPARE(at.row, row);
    // A log that ends on this line needs exactly the pages up to this one.
    QCOMPARE(LogPrintPageCount(line + 1), page + 1);
}

void TstShellFiles::textLinesEndWithCrLf()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.txt"));
    QVERIFY(WriteTextLines(path, {QStringLiteral("Sent: 10 5B FE 59 16 "), QString(), QStringLiteral("end")}));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("Sent: 10 5B FE 59 16 \r\n\r\nend\r\n"));
}

QTEST_GUILESS_MAIN(TstShellFiles)
#include "tst_shellfiles.moc"
