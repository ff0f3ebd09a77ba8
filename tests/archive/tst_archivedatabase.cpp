// One connection to an SQLite archive: what goes in comes out whole, read-outs are found by
// meter and time, a read-out is stored once, the file's layout is checked and brought up to
// date step by step, foreign, damaged and later files are refused without being touched, a
// full disk loses the whole transaction and nothing else, and the server's outbox works.
#include <QtTest>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "archive/ArchiveFixtures.h"
#include "engine/archive/ArchiveDatabase.h"
#include "engine/archive/ArchiveSchema.h"

using namespace ravset;
using namespace ravset::archive;
using namespace ravset::testing;

namespace {

constexpr qint64 T0 = 1767225600000; // 2026-01-01 00:00 UTC
constexpr qint64 Hour = 3600000;

QByteArray FileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs statements on a plain SQLite connection of its own (a file made by "someone else").
void WithSqlite(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("fixture-%1").arg(quintptr(&path));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        for (const QString &s : statements) {
            QSqlQuery q(db);
            QVERIFY2(q.exec(s), qPrintable(q.lastError().text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

QStringList Uids(const QList<ArchivedReading> &readings)
{
    QStringList uids;
    for (const ArchivedReading &r : readings)
        uids << r.uid;
    return uids;
}

int SchemaVersionOf(ArchiveDatabase &db)
{
    QSqlQuery q(db.database());
    if (!q.exec(QStringLiteral("SELECT value FROM archive_info WHERE name = 'schema'")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

} // namespace

class TstArchiveDatabase : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    void roundTrip()
    {
        ArchiveDatabase db;
        QVERIFY2(db.openFile(path("round.sqlite")), qPrintable(db.error()));
        QCOMPARE(SchemaVersionOf(db), CurrentSchemaVersion());

        ArchivedReading wired = HeatReading(QStringLiteral("21400001"), T0, 12345, 98765);
        ArchivedReading radio;
        radio.uid = NewReadingUid();
        radio.timeMs = T0 + Hour;
        radio.source = Source::Radio;
        radio.channel = QStringLiteral("LAN adapter 127.0.0.1:10001");
        radio.meterId = QStringLiteral("12345678");
        radio.manufacturer = QStringLiteral("KAM");
        radio.medium = QStringLiteral("Cold water");
        radio.telegram = QByteArray::fromHex("1E44");
        radio.mainValue = QStringLiteral("No value"); // no number, no address, no records
        QVERIFY(!wired.records.isEmpty());
        QVERIFY(!wired.records.last().storage.has_value()); // the manufacturer block's nulls too
        QVERIFY2(db.insert({wired, radio}), qPrintable(db.error()));

        ReadingFilter all;
        all.withTelegrams = true;
        const auto back = db.readings(all);
        QVERIFY(back.has_value());
        QCOMPARE(back->size(), 2);
        QCOMPARE(back->at(0), wired);
        QCOMPARE(back->at(1), radio);

        // The history leaves the frames out.
        const auto light = db.readings({});
        QVERIFY(light && light->size() == 2);
        QVERIFY(light->at(0).telegram.isEmpty());
        QCOMPARE(light->at(0).records, wired.records);
        QCOMPARE(db.meterIds(), std::optional<QStringList>({QStringLiteral("12345678"), QStringLiteral("21400001")}));
    }

    void storedOnce()
    {
        ArchiveDatabase db;
        QVERIFY(db.openFile(path("once.sqlite")));
        const ArchivedReading r = HeatReading(QStringLiteral("21400001"), T0, 1);
        QVERIFY(db.insert({r}));
        QVERIFY(db.insert({r, HeatReading(QStringLiteral("21400001"), T0 + Hour, 2)}));
        const auto back = db.readings({});
        QCOMPARE(back->size(), 2);
        QCOMPARE(back->at(0).records.size(), r.records.size()); // its records were not added twice
    }

    void filters_data()
    {
        QTest::addColumn<QString>("meter");
        QTest::addColumn<int>("fromHour"); // -1: none
        QTest::addColumn<int>("toHour");
        QTest::addColumn<QList<int>>("expected"); // indexes of the stored read-outs, in time order
        QTest::newRow("everything") << "" << -1 << -1 << QList<int>{0, 3, 1, 2};
        QTest::newRow("one meter") << "21400001" << -1 << -1 << QList<int>{0, 1};
        QTest::newRow("from, included") << "" << 2 << -1 << QList<int>{1, 2};
        QTest::newRow("to, included") << "" << -1 << 1 << QList<int>{0, 3};
        QTest::newRow("meter and window") << "21400002" << 1 << 3 << QList<int>{3, 2};
        QTest::newRow("unknown meter") << "99999999" << -1 << -1 << QList<int>{};
    }
    void filters()
    {
        QFETCH(QString, meter);
        QFETCH(int, fromHour);
        QFETCH(int, toHour);
        QFETCH(QList<int>, expected);
        ArchiveDatabase db;
        QVERIFY(db.openFile(path("filters.sqlite")));
        // Stored out of time order: the archive sorts by time.
        const QList<ArchivedReading> stored{HeatReading(QStringLiteral("21400001"), T0, 1),
                                            HeatReading(QStringLiteral("21400001"), T0 + 2 * Hour, 2),
                                            HeatReading(QStringLiteral("21400002"), T0 + 3 * Hour, 3),
                                            HeatReading(QStringLiteral("21400002"), T0 + 1 * Hour, 4)};
        if (db.readings({})->isEmpty())
            QVERIFY(db.insert(stored));
        ReadingFilter filter;
        filter.meterId = meter;
        if (fromHour >= 0)
            filter.fromMs = T0 + fromHour * Hour;
        if (toHour >= 0)
            filter.toMs = T0 + toHour * Hour;
        const QList<ArchivedReading> all = *db.readings({});
        QStringList want;
        for (int k : expected)
            want << all[std::distance(all.begin(), std::find_if(all.begin(), all.end(), [&](const ArchivedReading &r) {
                              return r.timeMs == stored[k].timeMs && r.meterId == stored[k].meterId;
                          }))].uid;
        QCOMPARE(Uids(*db.readings(filter)), want);
    }

    void refused_data()
    {
        QTest::addColumn<QByteArray>("content");     // the file's bytes before; empty: made by SQL
        QTest::addColumn<QStringList>("statements"); // run on it first
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged") << QByteArray("SQLite format 3\0 but nothing after it is a database page", 57)
                                 << QStringList{} << "is not a readable archive: file is not a database";
        QTest::newRow("text file") << QByteArray(4096, 'x') << QStringList{}
                                   << "is not a readable archive: file is not a database";
        QTest::newRow("another program's database")
            << QByteArray() << QStringList{QStringLiteral("CREATE TABLE contacts (name TEXT)")}
            << "is not a Ravset archive (it holds other tables)";
        QTest::newRow("another format's info")
            << QByteArray()
            << QStringList{QStringLiteral("CREATE TABLE archive_info (name TEXT, value TEXT)"),
                           QStringLiteral("INSERT INTO archive_info VALUES ('format', 'Photo album')"),
                           QStringLiteral("INSERT INTO archive_info VALUES ('schema', '1')")}
            << "is not a Ravset archive (its archive_info names another format)";
        QTest::newRow("a later version")
            << QByteArray()
            << QStringList{QStringLiteral("CREATE TABLE archive_info (name TEXT, value TEXT)"),
                           QStringLiteral("INSERT INTO archive_info VALUES ('format', 'Ravset archive')"),
                           QStringLiteral("INSERT INTO archive_info VALUES ('schema', '99')")}
            << QStringLiteral("was written by a later version of the program (archive version 99, this one knows "
                              "up to %1)")
                   .arg(CurrentSchemaVersion());
    }
    void refused()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, statements);
        QFETCH(QString, reason);
        const QString file = m_dir.filePath(QStringLiteral("refused-%1.sqlite").arg(QTest::currentDataTag()));
        if (!content.isEmpty()) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
        } else {
            WithSqlite(file, statements);
        }
        const QByteArray before = FileBytes(file);
        ArchiveDatabase db;
        QVERIFY(!db.openFile(file));
        QCOMPARE(db.error(), QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath()) + QLatin1Char(' ') + reason);
        db.close();
        QCOMPARE(FileBytes(file), before); // refused and left as it was
    }

    void unopenable_data()
    {
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a folder") << "." << "cannot be opened: it is a folder";
        QTest::newRow("missing folder") << "no/such/folder/a.sqlite" << "cannot be opened";
    }
    void unopenable()
    {
        QFETCH(QString, relative);
        QFETCH(QString, reason);
        ArchiveDatabase db;
        QVERIFY(!db.openFile(m_dir.filePath(relative)));
        QVERIFY2(db.error().contains(reason), qPrintable(db.error()));
    }

    // A later program appends a step: an archive of the first layout gets it, keeps its
    // read-outs and is stamped with the new version; a step that fails changes nothing.
    void upgrade()
    {
        const QString file = path("upgrade.sqlite");
        const SchemaStep first = ArchiveSchemaSteps().first();
        const SchemaStep notes{{QStringLiteral("CREATE TABLE notes (reading_id BIGINT, text TEXT)"),
                                QStringLiteral("ALTER TABLE readings ADD COLUMN checked INTEGER NOT NULL DEFAULT 7")}};
        const SchemaStep broken{{QStringLiteral("CREATE TABLE extra (x TEXT)"), QStringLiteral("ALTER TABLE nowhere")}};
        const ArchivedReading kept = HeatReading(QStringLiteral("21400001"), T0, 5);
        {
            ArchiveDatabase db;
            QVERIFY(db.openFile(file)); // the program's own layout: the first step
            QVERIFY(db.insert({kept}));
        }
        ArchiveDatabase db;
        QVERIFY(db.openFile(file));
        QString error;
        QVERIFY(!PrepareSchema(db.database(), Dialect::Sqlite, {first, broken}, &error));
        QVERIFY2(error.startsWith(QLatin1String("cannot be prepared: ")), qPrintable(error));
        QCOMPARE(SchemaVersionOf(db), 1);
        QSqlQuery extra(db.database());
        QVERIFY(!extra.exec(QStringLiteral("SELECT * FROM extra"))); // rolled back whole

        QVERIFY2(PrepareSchema(db.database(), Dialect::Sqlite, {first, notes}, &error), qPrintable(error));
        QCOMPARE(SchemaVersionOf(db), 2);
        QSqlQuery q(db.database());
        QVERIFY(q.exec(QStringLiteral("SELECT checked FROM readings")) && q.next());
        QCOMPARE(q.value(0).toInt(), 7);
        QCOMPARE(db.readings({})->value(0).uid, kept.uid);
        // Version 2 is now a later version for this program.
        QVERIFY(!PrepareSchema(db.database(), Dialect::Sqlite, {first}, &error));
        QVERIFY(error.startsWith(QLatin1String("was written by a later version")));
    }

    // A disk that fills in the middle of a run's read-outs: the transaction fails whole,
    // the read-outs written before stay.
    void fullDisk()
    {
        ArchiveDatabase db;
        QVERIFY(db.openFile(path("full.sqlite")));
        const ArchivedReading first = HeatReading(QStringLiteral("21400001"), T0, 1);
        QVERIFY(db.insert({first}));
        QSqlQuery pages(db.database());
        QVERIFY(pages.exec(QStringLiteral("PRAGMA page_count")) && pages.next());
        QSqlQuery limit(db.database());
        QVERIFY(limit.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(pages.value(0).toInt() + 1)));
        QList<ArchivedReading> many;
        for (int k = 0; k < 500; ++k)
            many << HeatReading(QStringLiteral("21400001"), T0 + k, k);
        QVERIFY(!db.insert(many));
        QVERIFY2(db.error().endsWith(QLatin1String("cannot be written: database or disk is full")), qPrintable(db.error()));
        QCOMPARE(Uids(*db.readings({})), QStringList{first.uid});
    }

    void outbox()
    {
        ArchiveDatabase db;
        QVERIFY(db.openFile(path("outbox.sqlite")));
        const QList<ArchivedReading> waiting{HeatReading(QStringLiteral("21400001"), T0 + 2, 1),
                                             HeatReading(QStringLiteral("21400001"), T0 + 1, 2),
                                             HeatReading(QStringLiteral("21400002"), T0, 3)};
        QVERIFY(db.insert({HeatReading(QStringLiteral("21400003"), T0, 4)})); // sent already
        QVERIFY(db.insert(waiting, true));
        QCOMPARE(db.pendingCount(), std::optional<int>(3));
        const auto batch = db.pending(2);
        QVERIFY(batch.has_value());
        QCOMPARE(batch->readings.size(), 2);
        QCOMPARE(batch->readings[0], waiting[0]); // in the order stored, whole, with the frame
        QCOMPARE(batch->readings[1], waiting[1]);
        QVERIFY(db.markSent(batch->ids));
        QCOMPARE(db.pendingCount(), std::optional<int>(1));
        QCOMPARE(db.pending(10)->readings.value(0).uid, waiting[2].uid);
    }
};

QTEST_GUILESS_MAIN(TstArchiveDatabase)
#include "tst_archivedatabase.moc"
