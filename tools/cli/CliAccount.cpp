#include "CliAccount.h"

#include <QFileInfo>

#include "protocol/accounts/AccountFile.h"

namespace ravset::cli {

AccountCheck CheckAccount(const CliOptions &options, const QString &defaultAccountFile,
                          const PasswordReader &readPassword)
{
    AccountCheck check;
    if (!options.command || !options.command->changesMeters)
        return check;
    const bool named = !options.accountFile.isEmpty();
    const QString file = named ? options.accountFile : defaultAccountFile;
    const auto refuse = [&](AccountCheck::Outcome outcome, const QString &message) {
        check.outcome = outcome;
        check.rights = accounts::Rights::none();
        check.message = message;
        return check;
    };
    if (!named && !QFileInfo::exists(file))
        return check;
    const QString &name = options.userName;
    const QString command = options.command->name;
    if (name.isEmpty())
        return refuse(AccountCheck::Usage, QStringLiteral("%1 changes meters: give --user NAME of an account with the "
                                                          "device permission (accounts in %2)")
                                               .arg(command, file));
    QString password;
    QString why;
    if (!readPassword(QStringLiteral("Password for %1: ").arg(name), password, why))
        return refuse(AccountCheck::Usage, QStringLiteral("no password for %1: %2").arg(name, why));
    const accounts::LoginResult login = accounts::CheckLogin(file, name, password);
    password.fill(QLatin1Char('\0'));
    switch (login.outcome) {
    case accounts::LoginResult::MissingFile:
        return refuse(AccountCheck::Usage, QStringLiteral("cannot read the account file %1: it does not exist").arg(file));
    case accounts::LoginResult::Unreadable:
        return refuse(AccountCheck::Usage, QStringLiteral("cannot read the account file %1").arg(login.error));
    case accounts::LoginResult::EmptyFile:
        return refuse(AccountCheck::Refused, QStringLiteral("the account file %1 holds no account").arg(file));
    case accounts::LoginResult::WrongCredentials:
        check.wrongLogin = true;
        return refuse(AccountCheck::Refused, QStringLiteral("wrong user name or password for %1").arg(file));
    case accounts::LoginResult::Granted:
        break;
    }
    if (!login.rights.device)
        return refuse(AccountCheck::Refused, QStringLiteral("the account %1 has no device permission: %2 changes meters")
                                                 .arg(name, command));
    check.outcome = AccountCheck::Granted;
    check.rights = login.rights;
    return check;
}

} // namespace ravset::cli
