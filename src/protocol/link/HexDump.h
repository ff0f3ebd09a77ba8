#pragma once
#include <QByteArray>
#include <QString>

namespace ravset {

// Longest dump of one log line: more bytes than this show as the first HexDumpMaxBytes
// followed by "... (N bytes)", so one line stays short enough to lay out.
inline constexpr int HexDumpMaxBytes = 1024;

// The log's way of showing bytes: two upper-case hex digits and a space per byte.
// Ten bytes give thirty characters; an empty string gives an empty text.
QString HexDump(const QByteArray &bytes);

} // namespace ravset
