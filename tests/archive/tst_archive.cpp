// The program's archive on its own thread: read-outs handed in are written and read back,
// every answer the decoder accepts during real runs on the simulated bus is kept with its
// frame, time and channel, and a file that cannot be an archive is refused with one line
// while the runs go on.
#include <QtTest>

#include <QSqlQuery>
#include <QTemporaryDir>

#include "archive/ArchiveFixtures.h"
#include "engine/archive/Archive.h"
#include "support/SimEngines.h"

using namespace ravset;
using namespace ravset::archive;
using namespace ravset::testing;

namespace {

constexpr qint64 T0 = 1767225600000; // 2026-01-01 00:00 UTC

QList<ArchivedReading> ReadBack(const Archive &archive)
{
    QString error;
    const auto reader = archive.openReader(&error);
    if (!reader) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    ReadingFilter all;
    all.withTelegrams = true;
    return reader->readings(all).value_or(QList<ArchivedReading>{});
}

int LinesStarting(const ActivityLog &log, const QString &prefix)
{
    int n = 0;
    for (const QString &line : log.lines())
        n += line.startsWith(prefix);
    return n;
}

} // namespace

class TstArchive : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private Q_SLOTS:
    void storedAndReadBack()
    {
        ActivityLog log;
        Archive archive(log);
        const QString file = m_dir.filePath(QStringLiteral("stored.sqlite"));
        archive.open(file);
        QVERIFY(archive.archiving());
        QSignalSpy written(&archive, &Archive::written);
        QList<ArchivedReading> handed;
        for (int k = 0; k < 50; ++k) {
            handed << HeatReading(QStringLiteral("21400001"), T0 + k * 1000, 100 + k);
            archive.Store(handed.last());
        }
        QVERIFY(archive.waitUntilWritten());
        QCOMPARE(ReadBack(archive), handed);
        // Handed in faster than written: taken in batches, one transaction each.
        int batches = 0, total = 0;
        QTRY_VERIFY((total = [&] { int n = 0; for (const auto &a : written) n += a.at(0).toInt(); return n; }()) == 50);
        batches = int(written.size());
        QVERIFY(batches >= 1 && batches <= 50);
        QCOMPARE(log.lineCount(), 0);
    }

    void refusedFile()
    {
        const QString file = m_dir.filePath(QStringLiteral("foreign.sqlite"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'z'));
        }
        ActivityLog log;
        Archive archive(log);
        QSignalSpy stopped(&archive, &Archive::stopped);
        archive.open(file);
        // The archive thread may stop before a wait could begin: count, do not wait for a new one.
        // Its log line reaches the log through this thread's events, after the signal.
        QTRY_COMPARE(stopped.count(), 1);
        QTRY_COMPARE(log.lines(), QStringList{QStringLiteral("Archive: %1 is not a readable archive: file is not a "
                                                         "database; readings are not archived")
                                              .arg(QDir::toNativeSeparators(file))});
        QVERIFY(!archive.archiving());
        archive.Store(HeatReading(QStringLiteral("21400001"), T0, 1)); // taken and dropped
        QVERIFY(archive.waitUntilWritten(1000));
        QCOMPARE(QFileInfo(file).size(), 2048);
        QCOMPARE(log.lineCount(), 1);
    }

    // A read of every meter and a scan on the demo bus: each answer the decoder takes is
    // kept whole, with the channel it came by and the time it was decoded.
    void everyDecodedAnswerIsKept()
    {
        SimEngines e(QByteArray(), 60, 0);
        Archive archive(e.log);
        const QString file = m_dir.filePath(QStringLiteral("runs.sqlite"));
        archive.open(file);
        const QDateTime stamp(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC);
        archive.setClock([stamp] { return stamp; });
        archive.listenTo(e.decoder, e.channel);
        QList<QByteArray> frames;
        QStringList ids;
        connect(&e.decoder, &ResponseDecoder::telegramDecoded, this,
                [&](const DecodedTelegram &t, const QByteArray &frame) {
                    frames << frame;
                    ids << t.header.id;
                });

        e.scan.Start(1, 14);
        QTRY_VERIFY_WITH_TIMEOUT(!e.scan.running(), 20000);
        QVERIFY(frames.size() >= 13);
        e.table.ClearRowFlags();
        e.table.SetRowSelected(1, true);
        e.table.SetRowSelected(2, true);
        e.singleRead.ReadSelected(); // two flags: the run over the selected rows
        QTRY_VERIFY_WITH_TIMEOUT(!e.selectedRows.running() && !e.singleRead.running(), 20000);
        QVERIFY(archive.waitUntilWritten());

        const QList<ArchivedReading> kept = ReadBack(archive);
        QCOMPARE(kept.size(), frames.size());
        const QString channel = QStringLiteral("the LAN adapter at 127.0.0.1:%1").arg(e.server->port());
        for (qsizetype k = 0; k < kept.size(); ++k) {
            QCOMPARE(kept[k].telegram, frames[k]);
            QCOMPARE(kept[k].meterId, ids[k]);
            QCOMPARE(kept[k].channel, channel);
            QCOMPARE(kept[k].timeMs, stamp.toMSecsSinceEpoch());
            QCOMPARE(kept[k].source, Source::Wired);
        }
        // The table's value of meter 1 is the archived main value.
        const auto first = std::find_if(kept.begin(), kept.end(), [](const ArchivedReading &r) {
            return r.meterId == QLatin1String("21400001");
        });
        QVERIFY(first != kept.end());
        QCOMPARE(first->mainValue, e.table.Cell(1, 4));
        QCOMPARE(first->address, std::optional<int>(1));
        QVERIFY(!first->records.isEmpty());
        QCOMPARE(LinesStarting(e.log, QStringLiteral("Archive")), 0);
    }

    // A refused archive stops nothing: the scan reads every meter as without it.
    void refusedArchiveLeavesTheRun()
    {
        SimEngines e(QByteArray(), 60, 0);
        const QString file = m_dir.filePath(QStringLiteral("foreign-run.sqlite"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery(db).exec(QStringLiteral("CREATE TABLE invoices (n INTEGER)"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        Archive archive(e.log);
        QSignalSpy stopped(&archive, &Archive::stopped);
        archive.open(file);
        archive.listenTo(e.decoder, e.channel);
        e.scan.Start(1, 5);
        QTRY_VERIFY_WITH_TIMEOUT(!e.scan.running(), 20000);
        for (const char *id : {"21400001", "21400002", "21400003", "31500004", "31500005"})
            QCOMPARE(e.rowsWithId(QLatin1String(id)), 1);
        QCOMPARE(stopped.size(), 1);
        QCOMPARE(LinesStarting(e.log, QStringLiteral("Archive: ")), 1);
        QVERIFY(e.log.lines().contains(QStringLiteral("Archive: %1 is not a Ravset archive (it holds other tables); "
                                                      "readings are not archived")
                                           .arg(QDir::toNativeSeparators(file))));
    }
};

QTEST_GUILESS_MAIN(TstArchive)
#include "tst_archive.moc"
