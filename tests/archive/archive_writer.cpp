// tst_archive_writer FILE COUNT BATCH ID [--as-nobody]: a program of its own that hands COUNT
// read-outs of meter ID to the archive in FILE, waiting for them to be written after every
// BATCH, as a run does. It prints the activity log's lines and "stored N" (the read-outs it
// handed in) and exits 0 while it is still archiving at the end, 1 when archiving stopped.
// Started by root with --as-nobody it becomes the user nobody once it runs, so the file's
// rights apply to it although its own folder may be closed to that user.
#include <QCoreApplication>
#include <QDateTime>
#include <QTextStream>
#include <unistd.h>

#include "archive/ArchiveFixtures.h"
#include "engine/archive/Archive.h"
#include "engine/shell/ActivityLog.h"

using namespace ravset;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QTextStream out(stdout);
    const bool asNobody = args.size() == 6 && args[5] == QLatin1String("--as-nobody");
    if (args.size() != 5 && !asNobody) {
        out << "usage: tst_archive_writer FILE COUNT BATCH ID [--as-nobody]\n";
        return 2;
    }
    if (asNobody && (setgid(65534) != 0 || setuid(65534) != 0))
        return 99;
    const int count = args[2].toInt();
    const int batch = qMax(1, args[3].toInt());
    ActivityLog log;
    Archive archive(log);
    archive.open(args[1]);
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    int stored = 0;
    for (int k = 0; k < count; ++k) {
        archive.Store(testing::HeatReading(args[4], start + k, quint32(k), quint32(10 * k)));
        ++stored;
        if (stored % batch == 0)
            archive.waitUntilWritten();
    }
    archive.waitUntilWritten();
    const bool archiving = archive.archiving();
    archive.close();
    QCoreApplication::processEvents(); // the log's lines from the archive's thread
    for (const QString &line : log.lines())
        out << line << '\n';
    out << "stored " << stored << '\n';
    return archiving ? 0 : 1;
}
