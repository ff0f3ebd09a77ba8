#pragma once
#include <QByteArray>
#include <QString>

namespace ravset {

// Who may read the file once it is written: as before (the old file's permissions, a new
// file's from the umask), or its owner only (0600, whatever it was: the account file).
enum class FileAccess { AsBefore, OwnerOnly };

// Writes `bytes` as the whole new content of `path`: the one way the program replaces a
// file (table export, report, settings, log, accounts). The bytes go to a temporary file
// beside the target, unbuffered, and every write is checked; only a complete write is
// renamed over the old file. Nothing is ever written in place: a folder where no temporary
// file can be made refuses the save ("the folder is not writable"), since a cut write in
// place would destroy the good file. Any failure (no rights, a full disk, a file-size
// limit, a missing folder) returns false with the reason in `error`, and the old file
// stays as it was.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error = nullptr,
                    FileAccess access = FileAccess::AsBefore);

// Whether WriteWholeFile could replace `path` now (a temporary file can be made beside it),
// asked without touching the file: false with the reason in `error`.
bool CanWriteWholeFile(const QString &path, QString *error = nullptr);

} // namespace ravset
