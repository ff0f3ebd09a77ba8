#pragma once
#include <QString>
#include <QStringList>

namespace ravset {

// Writes `lines` to `path` as UTF-8 text, each line ended by CR LF. False when the file
// cannot be written; an existing file is then left as it was.
bool WriteTextLines(const QString &path, const QStringList &lines);

} // namespace ravset
