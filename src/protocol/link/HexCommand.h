#pragma once
#include <QByteArray>
#include <QString>

namespace ravset {

// A custom command typed in hex: bytes separated by spaces. A one-digit token is one byte
// (5 -> 05h), of a longer token only the first two digits count (ABC -> ABh), runs of
// spaces are one separator. Only spaces and 0..9, A..F are allowed.
struct HexCommand {
    bool ok = false;
    QByteArray bytes;
    QString error; // the log line when the text is refused
};
HexCommand ParseHexCommand(const QString &text);

} // namespace ravset
