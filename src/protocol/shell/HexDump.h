#pragma once
#include <QByteArray>
#include <QString>

namespace ravset {

// The log's way of showing bytes: two upper-case hex digits and a space per byte.
// Ten bytes give thirty characters; an empty string gives an empty text.
QString HexDump(const QByteArray &bytes);

} // namespace ravset
