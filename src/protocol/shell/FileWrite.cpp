#include "protocol/shell/FileWrite.h"

#include <QFileInfo>
#include <QSaveFile>

namespace ravset {

namespace {

// Why no temporary file could be made beside `path`: the folder's state when it explains
// the failure, else the system's own reason.
QString openFailure(const QString &path, const QString &systemReason)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.exists())
        return QStringLiteral("the folder does not exist");
    if (!folder.isDir())
        return QStringLiteral("%1 is not a folder").arg(folder.filePath());
    if (!folder.isWritable())
        return QStringLiteral("the folder is not writable");
    return systemReason;
}

} // namespace

bool CanWriteWholeFile(const QString &path, QString *error)
{
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        file.cancelWriting(); // the temporary file goes, the target was never touched
        return true;
    }
    if (error)
        *error = openFailure(path, file.errorString());
    return false;
}

bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *error, FileAccess access)
{
    QSaveFile file(path);
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = reason.isEmpty() ? QStringLiteral("Unknown error") : reason;
        file.cancelWriting();
        return false;
    };
    // Unbuffered: a buffered write would only fail in commit()'s final flush, which Qt 6.4
    // does not check, and the cut file would replace the good one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(openFailure(path, file.errorString()));
    if (access == FileAccess::OwnerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail(file.errorString());
    qint64 done = 0;
    while (done < bytes.size()) {
        // A short write (a file-size limit, a disk filling up) returns what fit; the next
        // write then fails with the system's reason.
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return fail(file.errorString());
        done += n;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString().isEmpty() ? QStringLiteral("Unknown error") : file.errorString();
        return false;
    }
    return true;
}

} // namespace ravset
