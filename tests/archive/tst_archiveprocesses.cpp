// The archive file under other programs and the system: two programs writing one file at
// once lose nothing, a disk that fills up (a file-size limit the system enforces) and a file
// the program may not write stop archiving with one line while the program goes on, and
// what was written before stays readable.
#include <QtTest>

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

#include "archive/ArchiveFixtures.h"
#include "engine/archive/ArchiveDatabase.h"

using namespace ravset;
using namespace ravset::archive;
using namespace ravset::testing;

namespace {

struct Outcome {
    int exitCode = -1;
    QStringList lines;
};

// Runs the writer program to its end; `modifier` runs in the child before it starts.
Outcome RunWriter(QProcess &process, const QStringList &args)
{
    process.setProgram(QStringLiteral(ARCHIVE_WRITER));
    process.setArguments(args);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start();
    Outcome outcome;
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return outcome;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    outcome.lines = QString::fromUtf8(process.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return outcome;
}

QStringList Starting(const QStringList &lines, const QString &prefix)
{
    QStringList found;
    for (const QString &line : lines)
        if (line.startsWith(prefix))
            found << line;
    return found;
}

// The archive as a later start of the program finds it.
QList<ArchivedReading> Reopened(const QString &file)
{
    ArchiveDatabase db;
    if (!db.openFile(file)) {
        qWarning("%s", qPrintable(db.error()));
        return {};
    }
    return db.readings({}).value_or(QList<ArchivedReading>{});
}

// Every read-out with all four records of the writer's answers.
bool AllWhole(const QList<ArchivedReading> &readings)
{
    return std::all_of(readings.begin(), readings.end(), [](const ArchivedReading &r) { return r.records.size() == 4; });
}

} // namespace

class TstArchiveProcesses : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(QStringLiteral(ARCHIVE_WRITER)));
        // Other users (the read-only case as root) reach the files.
        QVERIFY(QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777)));
    }

    // Both programs start on a missing file: one makes the archive, both write into it.
    void twoProgramsOneFile()
    {
        const QString file = m_dir.filePath(QStringLiteral("shared.sqlite"));
        QProcess a, b;
        const int count = 400;
        a.setProgram(QStringLiteral(ARCHIVE_WRITER));
        a.setArguments({file, QString::number(count), QStringLiteral("3"), QStringLiteral("11111111")});
        b.setProgram(QStringLiteral(ARCHIVE_WRITER));
        b.setArguments({file, QString::number(count), QStringLiteral("3"), QStringLiteral("22222222")});
        a.start();
        b.start();
        QVERIFY(a.waitForFinished(120000));
        QVERIFY(b.waitForFinished(120000));
        for (QProcess *p : {&a, &b}) {
            const QString output = QString::fromUtf8(p->readAllStandardOutput());
            QVERIFY2(p->exitCode() == 0, qPrintable(output));
            QCOMPARE(output, QStringLiteral("stored %1\n").arg(count)); // no line about the archive
        }
        const QList<ArchivedReading> kept = Reopened(file);
        QCOMPARE(kept.size(), 2 * count);
        QCOMPARE(std::count_if(kept.begin(), kept.end(),
                               [](const ArchivedReading &r) { return r.meterId == QLatin1String("11111111"); }),
                 count);
        QVERIFY(AllWhole(kept));
    }

    // The disk fills up while the program writes (the system's file-size limit stands for
    // it): one line, the program stores on, and the file keeps what was committed.
    void fullDisk()
    {
        const QString file = m_dir.filePath(QStringLiteral("full.sqlite"));
        {
            ArchiveDatabase db;
            QVERIFY(db.openFile(file));
            QVERIFY(db.insert({HeatReading(QStringLiteral("33333333"), 0, 1)}));
        }
        const qint64 limit = QFileInfo(file).size() + 48 * 1024;
        QProcess writer;
        writer.setChildProcessModifier([limit] {
            std::signal(SIGXFSZ, SIG_IGN); // a write past the limit fails, as on a full disk
            const rlimit size{rlim_t(limit), rlim_t(limit)};
            setrlimit(RLIMIT_FSIZE, &size);
        });
        const Outcome outcome = RunWriter(writer, {file, QStringLiteral("3000"), QStringLiteral("10"),
                                                   QStringLiteral("33333333")});
        QCOMPARE(outcome.exitCode, 1);
        const QStringList archiveLines = Starting(outcome.lines, QStringLiteral("Archive: "));
        QCOMPARE(archiveLines.size(), 1);
        QVERIFY2(archiveLines[0].startsWith(QStringLiteral("Archive: %1 cannot be written: ")
                                                .arg(QDir::toNativeSeparators(file))),
                 qPrintable(archiveLines[0]));
        QVERIFY(archiveLines[0].endsWith(QLatin1String("; archiving stopped")));
        QCOMPARE(outcome.lines.last(), QStringLiteral("stored 3000"));

        const QList<ArchivedReading> kept = Reopened(file);
        QVERIFY2(kept.size() > 1 && kept.size() < 3001, qPrintable(QString::number(kept.size())));
        QVERIFY(AllWhole(kept));
    }

    // A file the program may not write (its rights; as root, the program runs as nobody).
    void readOnlyFile()
    {
        const QString folder = m_dir.filePath(QStringLiteral("ro"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(0x7777)));
        const QString file = QDir(folder).filePath(QStringLiteral("readonly.sqlite"));
        {
            ArchiveDatabase db;
            QVERIFY(db.openFile(file));
            QVERIFY(db.insert({HeatReading(QStringLiteral("44444444"), 0, 1)}));
        }
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        QProcess writer;
        QStringList args{file, QStringLiteral("20"), QStringLiteral("5"), QStringLiteral("44444444")};
        if (geteuid() == 0)
            args << QStringLiteral("--as-nobody"); // after its start: the build tree may be closed to nobody
        const Outcome outcome = RunWriter(writer, args);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(Starting(outcome.lines, QStringLiteral("Archive: ")),
                 QStringList{QStringLiteral("Archive: %1 cannot be written: attempt to write a readonly database; "
                                            "readings are not archived")
                                 .arg(QDir::toNativeSeparators(file))});
        QCOMPARE(outcome.lines.last(), QStringLiteral("stored 20"));
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QCOMPARE(Reopened(file).size(), 1);
    }
};

QTEST_GUILESS_MAIN(TstArchiveProcesses)
#include "tst_archiveprocesses.moc"
