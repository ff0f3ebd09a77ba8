#include "protocol/accounts/AccountFile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "protocol/shell/FileWrite.h"

namespace ravset::accounts {

namespace {

// Field offsets of a record.
constexpr int NameLengthAt = 0;
constexpr int NameAt = 1;
constexpr int SaltAt = 11;
constexpr int DigestAt = 27;
constexpr int LevelLengthAt = 59;
constexpr int LevelAt = 60;
constexpr int DateLengthAt = 75;
constexpr int DateAt = 76;
constexpr int DeviceAt = 91;
constexpr int CommunicationAt = 95;
constexpr int DisplayAt = 99;
constexpr int MarkerLength = 3;

struct Markers {
    const char *granted;
    const char *denied;
};
constexpr Markers DeviceMarkers{"DV1", "DV0"};
constexpr Markers CommunicationMarkers{"CM1", "CM0"};
constexpr Markers DisplayMarkers{"DS1", "DS0"};

// A length byte and its text; `mask` is XORed into every stored character byte.
void PutText(char *record, int lengthAt, int at, int max, const QString &text, std::uint8_t mask)
{
    const QByteArray bytes = text.left(max).toLatin1();
    record[lengthAt] = char(bytes.size());
    for (int i = 0; i < bytes.size(); ++i)
        record[at + i] = char(std::uint8_t(bytes[i]) ^ mask);
}

QString GetText(const char *record, int lengthAt, int at, int max, std::uint8_t mask)
{
    const int length = qMin(int(std::uint8_t(record[lengthAt])), max);
    QByteArray bytes(record + at, length);
    for (char &c : bytes)
        c = char(std::uint8_t(c) ^ mask);
    return QString::fromLatin1(bytes);
}

void PutPermission(char *record, int at, bool granted, const Markers &markers)
{
    record[at] = char(MarkerLength);
    memcpy(record + at + 1, granted ? markers.granted : markers.denied, MarkerLength);
}

bool GetPermission(const char *record, int at, const Markers &markers)
{
    return record[at] == char(MarkerLength) && memcmp(record + at + 1, markers.granted, MarkerLength) == 0;
}

void Wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    bytes.clear();
}

} // namespace

bool IsLatin1(const QString &text)
{
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return false;
    return true;
}

QByteArray EncodeRecord(const AccountRecord &record)
{
    QByteArray bytes(RecordSize, '\0');
    char *r = bytes.data();
    PutText(r, NameLengthAt, NameAt, NameMax, record.userName, NameMask);
    memcpy(r + SaltAt, record.salt.left(SaltSize).constData(), size_t(qMin(qsizetype(SaltSize), record.salt.size())));
    memcpy(r + DigestAt, record.digest.left(DigestSize).constData(),
           size_t(qMin(qsizetype(DigestSize), record.digest.size())));
    PutText(r, LevelLengthAt, LevelAt, LevelMax, record.accessLevel, NameMask);
    PutText(r, DateLengthAt, DateAt, DateMax, record.registrationDate, 0);
    PutPermission(r, DeviceAt, record.device, DeviceMarkers);
    PutPermission(r, CommunicationAt, record.communication, CommunicationMarkers);
    PutPermission(r, DisplayAt, record.display, DisplayMarkers);
    // The spare last byte stays 0: a later change of the record's layout can use it as a marker.
    return bytes;
}

AccountRecord DecodeRecord(const char *r)
{
    AccountRecord record;
    record.userName = GetText(r, NameLengthAt, NameAt, NameMax, NameMask);
    record.salt = QByteArray(r + SaltAt, SaltSize);
    record.digest = QByteArray(r + DigestAt, DigestSize);
    record.accessLevel = GetText(r, LevelLengthAt, LevelAt, LevelMax, NameMask);
    record.registrationDate = GetText(r, DateLengthAt, DateAt, DateMax, 0);
    record.device = GetPermission(r, DeviceAt, DeviceMarkers);
    record.communication = GetPermission(r, CommunicationAt, CommunicationMarkers);
    record.display = GetPermission(r, DisplayAt, DisplayMarkers);
    return record;
}

QList<AccountRecord> DecodeRecords(const QByteArray &content)
{
    QList<AccountRecord> records;
    for (qsizetype at = 0; at + RecordSize <= content.size(); at += RecordSize)
        records.append(DecodeRecord(content.constData() + at));
    return records;
}

QByteArray EncodeRecords(const QList<AccountRecord> &records)
{
    QByteArray content;
    content.reserve(records.size() * RecordSize);
    for (const AccountRecord &record : records)
        content += EncodeRecord(record);
    return content;
}

QString AccountFilePath(const QString &dataFolder)
{
    QString folder = dataFolder;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("files/users.dat");
}

bool MakeAccountFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    return QDir().mkpath(folder)
        && QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

FileRead ReadAccountFile(const QString &path, bool forWriting)
{
    FileRead read;
    const QFileInfo info(path);
    if (!info.exists()) {
        read.status = FileRead::Missing;
        return read;
    }
    read.status = FileRead::Unreadable;
    if (info.isDir()) {
        read.error = QStringLiteral("%1 is a folder, not a file").arg(path);
        return read;
    }
    QFile file(path);
    // ExistingOnly: the account file is never created here, not even by opening it to write.
    const QIODevice::OpenMode mode = (forWriting ? QIODevice::ReadWrite : QIODevice::ReadOnly) | QIODevice::ExistingOnly;
    if (!file.open(mode)) {
        read.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return read;
    }
    if (file.size() > MaxFileSize) {
        read.error = QStringLiteral("%1: the file is larger than %2 bytes").arg(path).arg(MaxFileSize);
        return read;
    }
    const QByteArray content = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        read.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return read;
    }
    if (content.size() > MaxFileSize) {
        read.error = QStringLiteral("%1: the file is larger than %2 bytes").arg(path).arg(MaxFileSize);
        return read;
    }
    read.records = DecodeRecords(content);
    read.status = FileRead::Ok;
    return read;
}

bool WriteAccountFile(const QString &path, const QList<AccountRecord> &records, QString *error)
{
    QString reason;
    // Salts and digests are for the owner's eyes only, whatever the umask made of the file.
    if (WriteWholeFile(path, EncodeRecords(records), &reason, FileAccess::OwnerOnly))
        return true;
    if (error)
        *error = QStringLiteral("Cannot save %1: %2").arg(path, reason);
    return false;
}

QByteArray PasswordDigest(const QString &password, const QByteArray &salt, int iterations)
{
    QByteArray bytes = password.toUtf8();
    QByteArray digest(DigestSize, '\0');
    const int ok = PKCS5_PBKDF2_HMAC(bytes.constData(), int(bytes.size()),
                                     reinterpret_cast<const unsigned char *>(salt.constData()), int(salt.size()),
                                     iterations, EVP_sha256(), DigestSize,
                                     reinterpret_cast<unsigned char *>(digest.data()));
    Wipe(bytes);
    if (ok != 1)
        return {};
    return digest;
}

bool PasswordMatches(const AccountRecord &record, const QString &password)
{
    if (record.digest.size() != DigestSize)
        return false;
    const QByteArray digest = PasswordDigest(password, record.salt);
    return digest.size() == DigestSize && CRYPTO_memcmp(digest.constData(), record.digest.constData(), DigestSize) == 0;
}

bool SystemRandom(unsigned char *buffer, int size)
{
    return RAND_bytes(buffer, size) == 1;
}

bool SetPassword(AccountRecord &record, const QString &password, RandomSource random)
{
    QByteArray salt(SaltSize, '\0');
    if (!random(reinterpret_cast<unsigned char *>(salt.data()), SaltSize))
        return false;
    QByteArray digest = PasswordDigest(password, salt);
    if (digest.size() != DigestSize)
        return false;
    record.salt = salt;
    record.digest = digest;
    return true;
}

int FindAccount(const QList<AccountRecord> &records, const QString &userName)
{
    for (int i = 0; i < records.size(); ++i)
        if (records[i].userName == userName)
            return i;
    return -1;
}

QString RegistrationDateToday()
{
    return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat).left(DateMax);
}

ChangeResult AddOrChange(QList<AccountRecord> &records, const AccountChange &change, RandomSource random)
{
    const int found = FindAccount(records, change.userName.left(NameMax));
    AccountRecord record = found >= 0 ? records[found] : AccountRecord{};
    if (!SetPassword(record, change.password, random))
        return ChangeResult::NoSalt;
    if (found < 0) {
        record.userName = change.userName.left(NameMax);
        record.registrationDate = change.date.left(DateMax);
    }
    record.accessLevel = change.accessLevel.left(LevelMax);
    record.device = change.device;
    record.communication = change.communication;
    record.display = change.display;
    if (found >= 0) {
        records[found] = record;
        return ChangeResult::Changed;
    }
    records.append(record);
    return ChangeResult::Added;
}

bool DeleteAccount(QList<AccountRecord> &records, const QString &userName)
{
    const bool anyAdministrator = std::any_of(records.cbegin(), records.cend(), [](const AccountRecord &r) {
        return r.accessLevel == Administrator;
    });
    if (!anyAdministrator)
        return false;
    const int found = FindAccount(records, userName);
    if (found < 0)
        return false;
    records.removeAt(found);
    return true;
}

} // namespace ravset::accounts
