#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

namespace ravset::accounts {

// The account file "users.dat" in the folder "files" beside the program: records of 104 bytes
// without a header, read in file order. User name and access level are stored one Latin-1
// byte per character, each XOR the name mask; the password is kept only as a salted
// PBKDF2-HMAC-SHA-256 digest.
inline constexpr int RecordSize = 104;
inline constexpr std::uint8_t NameMask = 0xA5;
inline constexpr int NameMax = 10;
inline constexpr int LevelMax = 15;
inline constexpr int DateMax = 15;
inline constexpr int SaltSize = 16;
inline constexpr int DigestSize = 32;
inline constexpr int DigestIterations = 600000;
// A file larger than this is refused unread: ten thousand accounts are far beyond any site.
inline constexpr qint64 MaxFileSize = qint64(RecordSize) * 10000;

inline const QString Administrator = QStringLiteral("Administrator");
inline const QString Setup = QStringLiteral("Setup");
inline const QString Operator = QStringLiteral("Operator");

struct AccountRecord {
    QString userName;
    QByteArray salt;   // SaltSize bytes
    QByteArray digest; // DigestSize bytes
    QString accessLevel;
    QString registrationDate;
    bool device = false;
    bool communication = false;
    bool display = false;
};

// True when every character has a Latin-1 byte (the only characters names and levels hold).
bool IsLatin1(const QString &text);

// The 104 bytes of one record. Texts are cut to their fields; the caller checks IsLatin1
// first (a character without a Latin-1 byte would be stored as "?").
QByteArray EncodeRecord(const AccountRecord &record);
// One record from 104 bytes. A length byte above its field reads the whole field, never more.
AccountRecord DecodeRecord(const char *bytes);

// Every complete record of a file's content in file order; a trailing partial record is
// ignored.
QList<AccountRecord> DecodeRecords(const QByteArray &content);
// The whole content of a file holding `records`, complete records only.
QByteArray EncodeRecords(const QList<AccountRecord> &records);

// Where the program keeps the file: `dataFolder` (the program's folder, or the user's data
// folder when installed: ResolveProgramFolders) + "files/users.dat".
QString AccountFilePath(const QString &dataFolder);
// Makes the account file's folder when it is missing, readable by its owner only (0700);
// a folder that exists is left as it is. False when it could not be made.
bool MakeAccountFolder(const QString &folder);

// Reading the file for the login and the users dialog.
struct FileRead {
    enum Status { Ok, Missing, Unreadable };
    Status status = Missing;
    QList<AccountRecord> records;
    QString error; // the system's reason when Unreadable
};
// `forWriting` also requires the file to open for writing (the users dialog changes it).
// The file is never created here.
FileRead ReadAccountFile(const QString &path, bool forWriting = false);
// Rewrites the whole file with `records`, readable by its owner only (0600); on failure it
// stays as it was and `error` says why ("Cannot save PATH: the folder is not writable").
bool WriteAccountFile(const QString &path, const QList<AccountRecord> &records, QString *error);

// PBKDF2-HMAC-SHA-256 of the password's UTF-8 bytes; the bytes are wiped after use.
QByteArray PasswordDigest(const QString &password, const QByteArray &salt, int iterations = DigestIterations);
// True when `password` gives the record's digest (compared in constant time).
bool PasswordMatches(const AccountRecord &record, const QString &password);
// Random bytes for a salt; empty when the random source fails.
using RandomSource = bool (*)(unsigned char *buffer, int size);
bool SystemRandom(unsigned char *buffer, int size);
// Sets a new salt and the password's digest. False (record unchanged) when no salt could be drawn.
bool SetPassword(AccountRecord &record, const QString &password, RandomSource random = SystemRandom);

// First record whose user name is exactly `userName` (case-sensitive), or -1.
int FindAccount(const QList<AccountRecord> &records, const QString &userName);

// What Add/Change sets. Texts longer than their fields are cut.
struct AccountChange {
    QString userName;
    QString password;
    QString accessLevel;
    QString date; // registration date of a new account
    bool device = false;
    bool communication = false;
    bool display = false;
};
// Today's date in the user's short date format, cut to its field: a new account's
// registration date.
QString RegistrationDateToday();

enum class ChangeResult { Added, Changed, NoSalt };
// Changes the first account of that name (its name and registration date stay) or appends a
// new one.
ChangeResult AddOrChange(QList<AccountRecord> &records, const AccountChange &change,
                         RandomSource random = SystemRandom);
// Removes the first account of that name, but only while the list holds an "Administrator".
// True when one was removed.
bool DeleteAccount(QList<AccountRecord> &records, const QString &userName);

} // namespace ravset::accounts
