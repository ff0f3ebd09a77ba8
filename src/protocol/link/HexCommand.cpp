#include "protocol/link/HexCommand.h"

#include <QStringList>

namespace ravset {

namespace {
bool isHexDigit(QChar ch)
{
    return (ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('F'));
}
} // namespace

HexCommand ParseHexCommand(const QString &text)
{
    HexCommand command;
    if (text.size() == 1) {
        command.error = QStringLiteral("Wrong custom hex command, 2 symbols at least...");
        return command;
    }
    for (const QChar ch : text) {
        if (ch != QLatin1Char(' ') && !isHexDigit(ch)) {
            command.error = QStringLiteral("Wrong custom hex command, 0..F uppercase allowed");
            return command;
        }
    }
    const QStringList tokens = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &token : tokens) {
        const QString digits = token.size() == 1 ? QLatin1Char('0') + token : token.left(2);
        command.bytes.append(char(digits.toUInt(nullptr, 16)));
    }
    command.ok = true;
    return command;
}

} // namespace ravset
