#include "protocol/accounts/Login.h"

#include <algorithm>

namespace ravset::accounts {

Rights RightsOf(const AccountRecord &record)
{
    Rights rights;
    rights.users = record.accessLevel == Administrator;
    rights.settings = rights.users || record.accessLevel == Setup;
    rights.device = record.device;
    rights.communication = record.communication;
    rights.display = record.display;
    return rights;
}

LoginResult CheckLogin(const QString &path, const QString &userName, const QString &password)
{
    LoginResult result;
    const FileRead file = ReadAccountFile(path);
    switch (file.status) {
    case FileRead::Missing:
        result.outcome = LoginResult::MissingFile;
        return result;
    case FileRead::Unreadable:
        result.outcome = LoginResult::Unreadable;
        result.error = file.error;
        return result;
    case FileRead::Ok:
        break;
    }
    if (file.records.isEmpty()) {
        result.outcome = LoginResult::EmptyFile;
        return result;
    }
    for (const AccountRecord &record : file.records) {
        if (record.userName != userName)
            continue;
        ++result.digests;
        if (!PasswordMatches(record, password))
            continue;
        result.outcome = LoginResult::Granted;
        result.rights = RightsOf(record);
        result.userName = record.userName;
        return result;
    }
    if (result.digests == 0) {
        // The same work as a record of that name would cost; its result is not looked at.
        static const QByteArray standInSalt(SaltSize, '\x5A');
        PasswordDigest(password, standInSalt);
        ++result.digests;
    }
    result.outcome = LoginResult::WrongCredentials;
    return result;
}

int WrongLoginPauseMs(int wrongInRow)
{
    if (wrongInRow <= 0)
        return 0;
    // Past five doublings the cap holds; the shift never overflows.
    const int doublings = std::min(wrongInRow - 1, 5);
    return std::min(WrongLoginFirstPauseMs << doublings, WrongLoginPauseMaxMs);
}

} // namespace ravset::accounts
