#include "Password.h"

#include <cstdio>
#include <cstring>
#include <openssl/crypto.h>

#include "Terminal.h"

namespace ravset::terminal {

namespace {

constexpr int LineMax = 256; // bytes of one password line, its end included

// One line of standard input without its line end; false at the end of input or for a line
// longer than LineMax. The buffer is wiped.
bool ReadLine(QString &line, QString &why)
{
    char buffer[LineMax + 1];
    std::memset(buffer, 0, sizeof buffer);
    const bool got = std::fgets(buffer, sizeof buffer, stdin) != nullptr;
    size_t length = got ? std::strlen(buffer) : 0;
    const bool ended = length > 0 && buffer[length - 1] == '\n';
    bool ok = got;
    if (!got) {
        why = QStringLiteral("no password on standard input");
    } else if (!ended && length == LineMax) {
        why = QStringLiteral("the password line is longer than %1 bytes").arg(LineMax);
        ok = false;
    }
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r'))
        --length;
    if (ok)
        line = QString::fromUtf8(buffer, qsizetype(length));
    OPENSSL_cleanse(buffer, sizeof buffer);
    return ok;
}

bool AskHidden(const QString &prompt, QString &answer, QString &why)
{
    // Echo goes off before the prompt shows: a password typed at once is never echoed.
    const EchoOff quiet;
    std::fputs(prompt.toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    return ReadLine(answer, why);
}

} // namespace

bool ReadPassword(const QString &prompt, bool confirm, QString &password, QString &why)
{
    if (!IsTerminal(StandardStream::Input))
        return ReadLine(password, why);
    if (!AskHidden(prompt, password, why))
        return false;
    if (!confirm)
        return true;
    QString again;
    if (!AskHidden(QStringLiteral("Re-type password: "), again, why))
        return false;
    if (password != again) {
        why = QStringLiteral("the passwords do not match");
        return false;
    }
    return true;
}

} // namespace ravset::terminal
