#pragma once
#include <QString>
#include <functional>

#include "CliOptions.h"
#include "protocol/accounts/Login.h"

namespace ravset::cli {

// Who may run a command that changes meters. Where the account file exists (the program's
// own, or the one --users names), such a command needs --user NAME of an account with the
// device permission, and that account's password, which `readPassword` gives (the terminal
// with the echo off, or one line of standard input). Without an account file every command
// is open, as the program's commands are for the one who set it up.
struct AccountCheck {
    enum Outcome { Open, Granted, Refused, Usage };
    Outcome outcome = Open;
    accounts::Rights rights = accounts::Rights::all(); // what the engines may then do
    QString message;                                    // the one line of a refusal
    bool wrongLogin = false;                            // the name or the password was wrong
};
using PasswordReader = std::function<bool(const QString &prompt, QString &password, QString &why)>;
AccountCheck CheckAccount(const CliOptions &options, const QString &defaultAccountFile,
                          const PasswordReader &readPassword);

} // namespace ravset::cli
