// The account file: the 104-byte record, reading in file order, whole rewrites, the salted
// digest, Add/Change and Delete on the list, the rights of a level and the login check.
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

#include "accounts/FileFixtures.h"
#include "support/ChildWrite.h"
#include "protocol/accounts/AccountFile.h"
#include "protocol/accounts/Login.h"

using namespace ravset;
using namespace ravset::accounts;
using testing::Account;
using testing::FileBytes;
using testing::PutAccountFile;

namespace {

bool NoRandom(unsigned char *, int)
{
    return false;
}

// A record of raw bytes with the given name, level and date fields (length byte and text,
// name and level masked) and the three permission fields as raw 4-byte texts.
QByteArray RawRecord(quint8 nameLength, const QByteArray &name, quint8 levelLength, const QByteArray &level,
                     quint8 dateLength = 0, const QByteArray &date = {}, const QByteArray &device = "\x03" "DV0",
                     const QByteArray &comm = "\x03" "CM0", const QByteArray &display = "\x03" "DS0")
{
    QByteArray r(RecordSize, '\0');
    r[0] = char(nameLength);
    for (int i = 0; i < name.size() && i < 10; ++i)
        r[1 + i] = char(quint8(name[i]) ^ NameMask);
    r[59] = char(levelLength);
    for (int i = 0; i < level.size() && i < 15; ++i)
        r[60 + i] = char(quint8(level[i]) ^ NameMask);
    r[75] = char(dateLength);
    r.replace(76, qMin(date.size(), qsizetype(15)), date.left(15));
    r.replace(91, 4, device.left(4));
    r.replace(95, 4, comm.left(4));
    r.replace(99, 4, display.left(4));
    return r;
}

} // namespace

class TstAccountFile : public QObject {
    Q_OBJECT

    AccountRecord m_admin;    // "admin" / "secret", Administrator with every permission
    AccountRecord m_operator; // "op" / "pw1", Operator with none

private Q_SLOTS:
    void initTestCase()
    {
        m_admin = Account(QStringLiteral("admin"), QStringLiteral("secret"), Administrator, true, true, true);
        m_operator = Account(QStringLiteral("op"), QStringLiteral("pw1"), Operator);
    }

    void recordLayout()
    {
        AccountRecord record = m_admin;
        record.communication = false;
        record.registrationDate = QStringLiteral("01.02.2026");
        const QByteArray bytes = EncodeRecord(record);
        QCOMPARE(bytes.size(), 104);
        QCOMPARE(quint8(bytes[0]), 5);
        QByteArray masked("admin");
        for (char &c : masked)
            c = char(quint8(c) ^ 0xA5);
        QCOMPARE(bytes.mid(1, 5), masked);
        QCOMPARE(bytes.mid(6, 5), QByteArray(5, '\0')); // beyond the length: 0, not the mask
        QCOMPARE(bytes.mid(11, 16), record.salt);
        QCOMPARE(bytes.mid(27, 32), record.digest);
        QCOMPARE(quint8(bytes[59]), 13);
        QCOMPARE(char(quint8(bytes[60]) ^ 0xA5), 'A');
        QCOMPARE(bytes.mid(73, 2), QByteArray(2, '\0'));
        QCOMPARE(quint8(bytes[75]), 10);
        QCOMPARE(bytes.mid(76, 10), QByteArray("01.02.2026")); // the date is stored plain
        QCOMPARE(bytes.mid(91, 4), QByteArray("\x03" "DV1"));
        QCOMPARE(bytes.mid(95, 4), QByteArray("\x03" "CM0"));
        QCOMPARE(bytes.mid(99, 4), QByteArray("\x03" "DS1"));
        QCOMPARE(bytes[103], '\0');
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("date");
        QTest::newRow("empty texts") << "" << "" << "";
        QTest::newRow("longest texts") << "abcdefghij" << "Administrator12" << "123456789012345";
        QTest::newRow("Latin-1 letters") << QString::fromUtf8("Jérôme") << QString::fromUtf8("Opérateur") << "3/4/26";
        QTest::newRow("bytes that mask to 0 and FFh") << QString(QChar(0xA5)) + QChar(0x5A) << QString(QChar(0xFF)) << "";
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(QString, level);
        QFETCH(QString, date);
        AccountRecord record = m_operator;
        record.userName = name;
        record.accessLevel = level;
        record.registrationDate = date;
        record.display = true;
        const AccountRecord back = DecodeRecord(EncodeRecord(record).constData());
        QCOMPARE(back.userName, name);
        QCOMPARE(back.accessLevel, level);
        QCOMPARE(back.registrationDate, date);
        QCOMPARE(back.salt, record.salt);
        QCOMPARE(back.digest, record.digest);
        QCOMPARE(back.device, false);
        QCOMPARE(back.communication, false);
        QCOMPARE(back.display, true);
    }

    void overlongTextsAreCut()
    {
        AccountRecord record = m_operator;
        record.userName = QStringLiteral("twelve-chars");
        record.accessLevel = QStringLiteral("A level of twenty chars");
        const AccountRecord back = DecodeRecord(EncodeRecord(record).constData());
        QCOMPARE(back.userName, QStringLiteral("twelve-cha"));
        QCOMPARE(back.accessLevel, QStringLiteral("A level of twen"));
    }

    void badFields_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("communication");
        QTest::addColumn<bool>("display");
        const QByteArray ten = "abcdefghij";
        const QByteArray fifteen = "Operator-levels";
        QTest::newRow("name length 200 reads the field only")
            << RawRecord(200, ten, 8, "Operator") << "abcdefghij" << "Operator" << "" << false << false << false;
        QTest::newRow("level length 255 reads the field only")
            << RawRecord(2, "ab", 255, fifteen) << "ab" << "Operator-levels" << "" << false << false << false;
        QTest::newRow("date length 99 reads the field only")
            << RawRecord(1, "a", 0, "", 99, "123456789012345") << "a" << "" << "123456789012345" << false << false
            << false;
        QTest::newRow("granted markers") << RawRecord(1, "a", 0, "", 0, "", "\x03" "DV1", "\x03" "CM1", "\x03" "DS1")
                                         << "a" << "" << "" << true << true << true;
        QTest::newRow("another field's marker") << RawRecord(1, "a", 0, "", 0, "", "\x03" "CM1", "\x03" "DV1", "\x03" "DV1")
                                                << "a" << "" << "" << false << false << false;
        QTest::newRow("marker with a wrong length byte")
            << RawRecord(1, "a", 0, "", 0, "", "\x04" "DV1", "\x02" "CM1", QByteArray("\0DS1", 4)) << "a" << "" << ""
            << false << false << false;
        QTest::newRow("marker in lower case") << RawRecord(1, "a", 0, "", 0, "", "\x03" "dv1", "\x03" "cm1", "\x03" "ds1")
                                              << "a" << "" << "" << false << false << false;
    }
    void badFields()
    {
        QFETCH(QByteArray, record);
        const AccountRecord r = DecodeRecord(record.constData());
        QTEST(r.userName, "name");
        QTEST(r.accessLevel, "level");
        QTEST(r.registrationDate, "date");
        QTEST(r.device, "device");
        QTEST(r.communication, "communication");
        QTEST(r.display, "display");
    }

    void completeRecordsOnly_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("records");
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("one byte short of a record") << 103 << 0;
        QTest::newRow("one record") << 104 << 1;
        QTest::newRow("150 bytes") << 150 << 1;
        QTest::newRow("two records") << 208 << 2;
        QTest::newRow("two and a part") << 300 << 2;
    }
    void completeRecordsOnly()
    {
        QFETCH(int, size);
        QByteArray content = EncodeRecords({m_admin, m_operator, m_admin});
        content.resize(size);
        const QList<AccountRecord> records = DecodeRecords(content);
        QTEST(int(records.size()), "records");
        if (!records.isEmpty())
            QCOMPARE(records[0].userName, QStringLiteral("admin"));
        if (records.size() > 1)
            QCOMPARE(records[1].userName, QStringLiteral("op"));
    }

    void garbageNeverBreaks()
    {
        QByteArray garbage(104 * 40 + 17, '\0');
        quint32 x = 12345;
        for (char &c : garbage) {
            x = x * 1103515245 + 12345;
            c = char(x >> 24);
        }
        const QList<AccountRecord> records = DecodeRecords(garbage);
        QCOMPARE(records.size(), 40);
        for (const AccountRecord &r : records) {
            QVERIFY(r.userName.size() <= 10);
            QVERIFY(r.accessLevel.size() <= 15);
            QVERIFY(r.registrationDate.size() <= 15);
            QCOMPARE(r.salt.size(), 16);
            QCOMPARE(r.digest.size(), 32);
        }
        QVERIFY(!PasswordMatches(records[0], QString())); // a garbage digest is no password's
    }

    void latin1Check_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("latin1");
        QTest::newRow("ASCII") << "Operator" << true;
        QTest::newRow("accented letters") << QString::fromUtf8("àèéìòù ÿ") << true;
        QTest::newRow("euro sign") << QString::fromUtf8("10€") << false;
        QTest::newRow("Greek letter") << QString::fromUtf8("αdmin") << false;
        QTest::newRow("emoji") << QString::fromUtf8("x\xF0\x9F\x98\x80") << false;
    }
    void latin1Check()
    {
        QFETCH(QString, text);
        QTEST(IsLatin1(text), "latin1");
    }

    // Known PBKDF2-HMAC-SHA-256 values of "password" with the salt "salt".
    void digestVectors_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("iterations");
        QTest::addColumn<QByteArray>("digest");
        QTest::newRow("1 iteration") << "password" << 1
                                     << QByteArray::fromHex("120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b");
        QTest::newRow("2 iterations") << "password" << 2
                                      << QByteArray::fromHex("ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43");
        QTest::newRow("4096 iterations") << "password" << 4096
                                         << QByteArray::fromHex("c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a");
        QTest::newRow("UTF-8 bytes of the text") << QString::fromUtf8("é") << 1
                                                 << QByteArray::fromHex("4cd20bd84fa718e51b66e551c92755565f5283d9196563b0362a3623fcf4a460");
    }
    void digestVectors()
    {
        QFETCH(QString, password);
        QFETCH(int, iterations);
        QTEST(PasswordDigest(password, QByteArrayLiteral("salt"), iterations), "digest");
    }

    // Every stored digest is 600,000 rounds: a record made with that count elsewhere logs in,
    // and a new password is stored with it.
    void digestRoundsArePinned()
    {
        QCOMPARE(DigestIterations, 600000);
        AccountRecord record;
        for (int i = 0; i < SaltSize; ++i)
            record.salt.append(char(i));
        record.digest = QByteArray::fromHex("40595f52de533962fe67dfc916702017baa23908e1e26ea122766e9215bcd403");
        QVERIFY(PasswordMatches(record, QStringLiteral("secret")));
        QCOMPARE(m_admin.digest, PasswordDigest(QStringLiteral("secret"), m_admin.salt, 600000));
    }

    void passwordCheck_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("matches");
        QTest::newRow("the password") << "secret" << true;
        QTest::newRow("other case") << "Secret" << false;
        QTest::newRow("one more character") << "secret " << false;
        QTest::newRow("empty") << "" << false;
    }
    void passwordCheck()
    {
        QFETCH(QString, typed);
        QTEST(PasswordMatches(m_admin, typed), "matches");
    }

    void newSaltEachTime()
    {
        AccountRecord a = m_operator;
        AccountRecord b = m_operator;
        QVERIFY(SetPassword(b, QStringLiteral("pw1")));
        QCOMPARE(b.salt.size(), 16);
        QVERIFY(a.salt != b.salt);
        QVERIFY(a.digest != b.digest);
        QVERIFY(PasswordMatches(b, QStringLiteral("pw1")));
    }

    void failedRandomSourceChangesNothing()
    {
        AccountRecord record = m_operator;
        QVERIFY(!SetPassword(record, QStringLiteral("new"), NoRandom));
        QCOMPARE(record.salt, m_operator.salt);
        QCOMPARE(record.digest, m_operator.digest);

        QList<AccountRecord> records{m_admin};
        AccountChange change{QStringLiteral("new"), QStringLiteral("pw"), Operator, QStringLiteral("1/1/26")};
        QCOMPARE(AddOrChange(records, change, NoRandom), ChangeResult::NoSalt);
        QCOMPARE(records.size(), 1);
        change.userName = QStringLiteral("admin");
        QCOMPARE(AddOrChange(records, change, NoRandom), ChangeResult::NoSalt);
        QCOMPARE(records[0].accessLevel, Administrator);
    }

    void addAppends()
    {
        QList<AccountRecord> records{m_admin, m_operator};
        const AccountChange change{QStringLiteral("new"), QStringLiteral("pw"), QStringLiteral("A typed level longer"),
                                   QStringLiteral("21/12/2026"), true, false, true};
        QCOMPARE(AddOrChange(records, change), ChangeResult::Added);
        QCOMPARE(records.size(), 3);
        const AccountRecord &added = records[2];
        QCOMPARE(added.userName, QStringLiteral("new"));
        QCOMPARE(added.accessLevel, QStringLiteral("A typed level l")); // stored as typed, cut to 15
        QCOMPARE(added.registrationDate, QStringLiteral("21/12/2026"));
        QVERIFY(added.device && !added.communication && added.display);
        QVERIFY(PasswordMatches(added, QStringLiteral("pw")));
    }

    void changeKeepsNameAndDate()
    {
        AccountRecord second = m_operator;
        second.accessLevel = Setup;
        QList<AccountRecord> records{m_admin, m_operator, second};
        const AccountChange change{QStringLiteral("op"), QStringLiteral("changed"), Administrator,
                                   QStringLiteral("another day"), false, true, false};
        QCOMPARE(AddOrChange(records, change), ChangeResult::Changed);
        QCOMPARE(records.size(), 3);
        QCOMPARE(records[1].userName, QStringLiteral("op"));
        QCOMPARE(records[1].registrationDate, m_operator.registrationDate);
        QCOMPARE(records[1].accessLevel, Administrator);
        QVERIFY(!records[1].device && records[1].communication && !records[1].display);
        QVERIFY(PasswordMatches(records[1], QStringLiteral("changed")));
        QCOMPARE(records[2].accessLevel, Setup); // only the first of that name changes
        QCOMPARE(records[2].digest, m_operator.digest);
    }

    void deleteAccount_data()
    {
        QTest::addColumn<QStringList>("levels"); // of the accounts u0, u1, ...
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("left");
        const QStringList five{Administrator, Operator, Setup, Operator, Operator};
        QTest::newRow("third of five") << five << "u2" << QStringList{"u0", "u1", "u3", "u4"};
        QTest::newRow("the only administrator") << five << "u0" << QStringList{"u1", "u2", "u3", "u4"};
        QTest::newRow("no such name") << five << "u9" << QStringList{"u0", "u1", "u2", "u3", "u4"};
        QTest::newRow("other case") << five << "U2" << QStringList{"u0", "u1", "u2", "u3", "u4"};
        QTest::newRow("no administrator in the file") << QStringList{Setup, Operator, QStringLiteral("administrator")}
                                                      << "u1" << QStringList{"u0", "u1", "u2"};
    }
    void deleteAccount()
    {
        QFETCH(QStringList, levels);
        QFETCH(QString, name);
        QFETCH(QStringList, left);
        QList<AccountRecord> records;
        for (int i = 0; i < levels.size(); ++i) {
            AccountRecord r = m_operator;
            r.userName = QStringLiteral("u%1").arg(i);
            r.accessLevel = levels[i];
            records.append(r);
        }
        QCOMPARE(DeleteAccount(records, name), left.size() < levels.size());
        QStringList names;
        for (const AccountRecord &r : records)
            names << r.userName;
        QCOMPARE(names, left);
    }

    void rightsOfLevels_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("users");
        QTest::addColumn<bool>("settings");
        QTest::newRow("Administrator") << "Administrator" << true << true;
        QTest::newRow("Setup") << "Setup" << false << true;
        QTest::newRow("Operator") << "Operator" << false << false;
        QTest::newRow("typed level in other case") << "administrator" << false << false;
        QTest::newRow("any other text") << "Supervisor" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void rightsOfLevels()
    {
        QFETCH(QString, level);
        AccountRecord record = m_operator;
        record.accessLevel = level;
        record.device = true;
        record.display = true;
        const Rights rights = RightsOf(record);
        QTEST(rights.users, "users");
        QTEST(rights.settings, "settings");
        QVERIFY(rights.device && !rights.communication && rights.display);
    }

    void readFile()
    {
        QTemporaryDir dir;
        const QString path = AccountFilePath(dir.path());
        QCOMPARE(path, dir.path() + QStringLiteral("/files/users.dat"));
        QCOMPARE(ReadAccountFile(path).status, FileRead::Missing);
        QCOMPARE(ReadAccountFile(path, true).status, FileRead::Missing);
        QVERIFY(!QFile::exists(path)); // never created, not even when opened to write

        PutAccountFile(dir.path(), EncodeRecords({m_admin, m_operator}) + "tail");
        const FileRead read = ReadAccountFile(path, true);
        QCOMPARE(read.status, FileRead::Ok);
        QCOMPARE(read.records.size(), 2);
        QCOMPARE(read.records[1].userName, QStringLiteral("op"));
    }

    void unreadableFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a folder") << "folder";
        QTest::newRow("larger than ten thousand records") << "huge";
    }
    void unreadableFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString path = AccountFilePath(dir.path());
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("files/users.dat")));
        } else {
            PutAccountFile(dir.path(), {});
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.resize(MaxFileSize + 1));
        }
        const FileRead read = ReadAccountFile(path);
        QCOMPARE(read.status, FileRead::Unreadable);
        QVERIFY2(read.error.contains(path), qPrintable(read.error));
        const LoginResult login = CheckLogin(path, QStringLiteral("admin"), QStringLiteral("secret"));
        QCOMPARE(login.outcome, LoginResult::Unreadable);
        QCOMPARE(login.error, read.error);
    }

    void writeWholeFile()
    {
        QTemporaryDir dir;
        const QString path = PutAccountFile(dir.path(), EncodeRecords({m_admin}) + QByteArray(46, 'x'));
        QString error;
        QVERIFY(WriteAccountFile(path, {m_admin, m_operator}, &error));
        // The partial tail is gone: the file holds complete records only.
        QCOMPARE(FileBytes(path), EncodeRecords({m_admin, m_operator}));
    }

    void failedWriteKeepsTheFile()
    {
        QTemporaryDir dir;
        const QByteArray before = EncodeRecords({m_admin});
        const QString path = PutAccountFile(dir.path(), before);
        QString error;
        {
            testing::FileSizeLimit limit(150);
            QVERIFY(!WriteAccountFile(path, {m_admin, m_operator}, &error));
        }
        const QString prefix = QStringLiteral("Cannot save ") + path + QStringLiteral(": ");
        QVERIFY2(error.startsWith(prefix) && error.size() > prefix.size(), qPrintable(error));
        QCOMPARE(FileBytes(path), before);
        QVERIFY(!WriteAccountFile(dir.filePath(QStringLiteral("no/such/folder/users.dat")), {m_admin}, &error));
    }

    // A folder where no new file can be made (the file itself writable): the save is refused
    // with its reason and the accounts stay, also when a write would have been cut short.
    void unwritableFolderKeepsTheFile_data()
    {
        QTest::addColumn<int>("sizeLimit");
        QTest::newRow("no limit") << 0;
        QTest::newRow("at most 100 bytes") << 100;
    }
    void unwritableFolderKeepsTheFile()
    {
        QFETCH(int, sizeLimit);
        QTemporaryDir dir;
        const QByteArray before = EncodeRecords({m_admin, m_operator});
        const QString path = PutAccountFile(dir.path(), before);
        QVERIFY(testing::GiveToChildUser(dir.path()));
        QCOMPARE(::chmod(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), 0555), 0);
        const QByteArray report = testing::RunInChild({rlim_t(sizeLimit), true}, [&] {
            QString error;
            const bool ok = WriteAccountFile(path, {m_admin, m_operator, m_admin}, &error);
            return testing::WriteReport(ok, error);
        });
        QCOMPARE(QString::fromUtf8(report), QStringLiteral("failed:Cannot save %1: the folder is not writable").arg(path));
        QCOMPARE(FileBytes(path), before);
        QCOMPARE(CheckLogin(path, QStringLiteral("op"), QStringLiteral("pw1")).outcome, LoginResult::Granted);
    }

    // Salts and digests are for the owner's eyes only: a new file and a rewritten one are 0600.
    void fileIsTheOwnersOnly_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::newRow("new file") << false;
        QTest::newRow("file that was 0644") << true;
    }
    void fileIsTheOwnersOnly()
    {
        QFETCH(bool, existing);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("files")));
        const QString path = AccountFilePath(dir.path());
        if (existing) {
            PutAccountFile(dir.path(), EncodeRecords({m_operator}));
            QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        }
        const mode_t mask = ::umask(022);
        QString error;
        const bool written = WriteAccountFile(path, {m_admin}, &error);
        ::umask(mask);
        QVERIFY2(written, qPrintable(error));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    void login_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("level"); // whose rights come back
        AccountRecord twinOp = Account(QStringLiteral("twin"), QStringLiteral("one"), Operator);
        AccountRecord twinSetup = Account(QStringLiteral("twin"), QStringLiteral("two"), Setup, true);
        const QByteArray file = EncodeRecords({m_admin, m_operator, twinOp, twinSetup});
        QTest::newRow("administrator") << file << "admin" << "secret" << int(LoginResult::Granted) << "Administrator";
        QTest::newRow("operator") << file << "op" << "pw1" << int(LoginResult::Granted) << "Operator";
        QTest::newRow("wrong password") << file << "admin" << "pw1" << int(LoginResult::WrongCredentials) << "";
        QTest::newRow("name in other case") << file << "Admin" << "secret" << int(LoginResult::WrongCredentials) << "";
        QTest::newRow("name with a space") << file << "admin " << "secret" << int(LoginResult::WrongCredentials) << "";
        QTest::newRow("name longer than the field") << file << "admin-longer" << "secret"
                                                    << int(LoginResult::WrongCredentials) << "";
        QTest::newRow("first of two names") << file << "twin" << "one" << int(LoginResult::Granted) << "Operator";
        QTest::newRow("second of two names") << file << "twin" << "two" << int(LoginResult::Granted) << "Setup";
        QTest::newRow("150-byte file") << EncodeRecords({m_operator}) + QByteArray(46, '\x5a') << "op" << "pw1"
                                       << int(LoginResult::Granted) << "Operator";
        QTest::newRow("empty file") << QByteArray() << "op" << "pw1" << int(LoginResult::EmptyFile) << "";
        QTest::newRow("no complete record") << EncodeRecords({m_operator}).left(103) << "op" << "pw1"
                                            << int(LoginResult::EmptyFile) << "";
    }
    void login()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, level);
        QTemporaryDir dir;
        const LoginResult result = CheckLogin(PutAccountFile(dir.path(), content), name, password);
        QTEST(int(result.outcome), "outcome");
        if (result.outcome != LoginResult::Granted)
            return;
        AccountRecord expected;
        expected.accessLevel = level;
        expected.device = level == Setup; // the second "twin" has the device permission
        expected.communication = expected.display = level == Administrator;
        expected.device = expected.device || level == Administrator;
        QCOMPARE(result.rights, RightsOf(expected));
        QCOMPARE(result.userName, name);
    }

    // A wrong login costs one digest whether the name exists or not, so its time does not tell
    // which names there are; a right one costs one too, and a name held twice one per record.
    void loginSpendsADigestForAnyName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("digests");
        QTest::newRow("unknown name") << "nobody" << "secret" << 1;
        QTest::newRow("known name, wrong password") << "admin" << "wrong" << 1;
        QTest::newRow("right password") << "op" << "pw1" << 1;
        QTest::newRow("name held twice, neither password") << "twin" << "wrong" << 2;
        QTest::newRow("empty name") << "" << "" << 1;
    }
    void loginSpendsADigestForAnyName()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QTemporaryDir dir;
        const QByteArray file = EncodeRecords({m_admin, m_operator, Account(QStringLiteral("twin"), QStringLiteral("one"), Operator),
                                               Account(QStringLiteral("twin"), QStringLiteral("two"), Operator)});
        const LoginResult result = CheckLogin(PutAccountFile(dir.path(), file), name, password);
        QTEST(result.digests, "digests");
    }

    // The pause before the next try after wrong logins in a row.
    void wrongLoginPause_data()
    {
        QTest::addColumn<int>("wrongInRow");
        QTest::addColumn<int>("ms");
        QTest::newRow("none yet") << 0 << 0;
        QTest::newRow("first") << 1 << 1000;
        QTest::newRow("second") << 2 << 2000;
        QTest::newRow("third") << 3 << 4000;
        QTest::newRow("fifth") << 5 << 16000;
        QTest::newRow("sixth reaches the cap") << 6 << 30000;
        QTest::newRow("many") << 1000000 << 30000;
    }
    void wrongLoginPause()
    {
        QFETCH(int, wrongInRow);
        QTEST(WrongLoginPauseMs(wrongInRow), "ms");
    }

    void loginWithoutFile()
    {
        QTemporaryDir dir;
        const LoginResult result = CheckLogin(AccountFilePath(dir.path()), QStringLiteral("a"), QStringLiteral("b"));
        QCOMPARE(result.outcome, LoginResult::MissingFile);
    }
};

QTEST_GUILESS_MAIN(TstAccountFile)
#include "tst_accountfile.moc"
