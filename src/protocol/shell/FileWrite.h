#pragma once
#include <QByteArray>
#include <QString>

namespace ravset {

// Writes `bytes` as the whole new content of `path`: the one way the program replaces a
// file (table export, report, settings, log). The bytes go to a temporary file beside the
// target, unbuffered, and every write is checked; only a complete write is renamed over
// the old file. Any failure (no rights, a full disk, a file-size limit, a missing folder)
// returns false with the system's reason in `error`, and the old file stays as it was.
// A folder where no temporary file can be made still gets the file written in place.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr);

} // namespace ravset
