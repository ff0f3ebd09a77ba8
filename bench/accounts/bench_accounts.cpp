// Figures of the login, one "name: value" line each:
//   login_ms  one login check against an account file of 50 accounts whose match is the last
//             record (median of 5): names are compared first, so it costs one digest of
//             600,000 PBKDF2 iterations, not fifty.
//   login_unknown_name_ms  the same check for a name no record holds (median of 5): it
//             spends the same digest, so the time does not tell whether a name exists.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "protocol/accounts/AccountFile.h"
#include "protocol/accounts/Login.h"

using namespace ravset::accounts;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    QList<AccountRecord> records;
    for (int i = 0; i < 49; ++i) {
        AccountRecord other;
        other.userName = QStringLiteral("user%1").arg(i);
        other.accessLevel = Operator;
        // Another name never gets a digest computed, so any salt and digest do here.
        other.salt = QByteArray(SaltSize, char(i));
        other.digest = QByteArray(DigestSize, char(i));
        records.append(other);
    }
    AccountRecord last;
    last.userName = QStringLiteral("last");
    last.accessLevel = Administrator;
    if (!SetPassword(last, QStringLiteral("lastpw"))) {
        std::fputs("bench-accounts: no salt from the random source\n", stderr);
        return 1;
    }
    records.append(last);
    QDir(folder.path()).mkpath(QStringLiteral("files"));
    const QString path = AccountFilePath(folder.path());
    QString error;
    if (!WriteAccountFile(path, records, &error)) {
        std::fprintf(stderr, "bench-accounts: %s\n", qPrintable(error));
        return 1;
    }

    // The median of five checks of `name`; negative when the outcome is not `expected`.
    const auto medianMs = [&](const QString &name, const QString &password, LoginResult::Outcome expected) {
        std::vector<double> times;
        for (int run = 0; run < 5; ++run) {
            QElapsedTimer timer;
            timer.start();
            const LoginResult result = CheckLogin(path, name, password);
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            if (result.outcome != expected)
                return -1.0;
        }
        std::sort(times.begin(), times.end());
        return times[times.size() / 2];
    };
    const double known = medianMs(QStringLiteral("last"), QStringLiteral("lastpw"), LoginResult::Granted);
    const double unknown = medianMs(QStringLiteral("stranger"), QStringLiteral("lastpw"), LoginResult::WrongCredentials);
    if (known < 0 || unknown < 0) {
        std::fputs("bench-accounts: a login check did not give its outcome\n", stderr);
        return 1;
    }
    std::printf("login_ms: %.1f\n", known);
    std::printf("login_unknown_name_ms: %.1f\n", unknown);
    return 0;
}
