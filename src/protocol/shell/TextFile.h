#pragma once
#include <QString>
#include <QStringList>

namespace ravset {

// Writes `lines` to `path` as UTF-8 text, each line ended by CR LF (WriteWholeFile). False,
// with the system's reason in `error`, when the file was not written completely; an
// existing file is then left as it was.
bool WriteTextLines(const QString &path, const QStringList &lines, QString *error = nullptr);

} // namespace ravset
