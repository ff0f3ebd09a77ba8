#pragma once
#include <QByteArray>
#include <QString>

namespace ravset {

// Writes `bytes` as the whole new content of `path`. Only a complete write counts: a failure
// (no rights, a full disk, a missing folder) returns false with the reason in `error`, and
// an existing file is then left as it was where the file system allows it.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace ravset
