#pragma once
// No AES key reaches a log line. Whatever bytes a line shows (a telegram sent, a gateway
// packet, an answer taken, a command typed), they are searched by their content for every
// key they may carry, wherever it sits and whenever it comes:
//   - the Ravelin key write: 0Fh FFh 0Ah 14h, four ID bytes, the 16 key bytes;
//   - the Ravelin key reply: 0Fh FFh 9Ah 10h, the 16 key bytes;
//   - the Tamrix key commands and their echoes: "set encr=" or "set akey=" (any letter
//     case), the target up to its comma, the 16 key bytes.
// A key cut short by the end of the bytes is hidden as far as it goes. Hiding a look-alike
// costs a few bytes of a line; showing a key would cost the meter's security.
#include <QByteArray>
#include <QList>
#include <QString>

namespace ravset {

// One flag per byte of `bytes`: true where a key byte sits.
QList<bool> KeyBytePositions(const QByteArray &bytes);

// HexDump (within its HexDumpMaxBytes) with every key byte shown as "**".
QString KeySafeHexDump(const QByteArray &bytes);

// The bytes as Latin-1 text, every key byte shown as "*" (text answers and commands).
QString KeySafeText(const QByteArray &bytes);

} // namespace ravset
