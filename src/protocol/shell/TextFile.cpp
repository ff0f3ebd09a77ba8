#include "protocol/shell/TextFile.h"

#include "protocol/shell/FileWrite.h"

namespace ravset {

bool WriteTextLines(const QString &path, const QStringList &lines, QString *error)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += "\r\n";
    }
    return WriteWholeFile(path, bytes, error);
}

} // namespace ravset
