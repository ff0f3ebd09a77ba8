// ravset-cli and the archive, as real processes against ravset-sim on a pseudo-terminal:
// scans and reads fill the archive the command line or the settings name, history prints a
// meter's read-outs in text, CSV and JSON within a window of time, archive export writes
// every record for the office, --no-archive keeps nothing, and a foreign archive or a full
// disk costs one line and never the scan.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

#include "support/SimProcess.h"
#include "support/ToolRun.h"

using namespace ravset;
using ravset::testing::SimProcess;

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// One run of ravset-cli to its end; `prepare` runs in the child before it starts.
Run Cli(const QStringList &args, const std::function<void()> &prepare = {})
{
    const testing::ToolRun run = testing::RunToolProcess(
        qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-cli"), args, {}, prepare);
    return {run.status, QString::fromUtf8(run.out), QString::fromUtf8(run.err)};
}

QStringList Lines(const QString &text)
{
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QString Today(int days = 0)
{
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

} // namespace

class TstCliArchiveE2e : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    SimProcess m_sim;
    QStringList m_channel;
    QString m_archive;

    QString file(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private Q_SLOTS:
    // The demo bus with counters running; the archive gets a scan of 1..5 and two more reads
    // of meter 2.
    void initTestCase()
    {
        QVERIFY(m_sim.start({QStringLiteral("--quiet"), QStringLiteral("--pty"), file("bus")}));
        m_channel = {QStringLiteral("--serial"), m_sim.announced + QStringLiteral(",2400,even"), QStringLiteral("--timeout"),
                     QStringLiteral("300")};
        m_archive = file("site.sqlite");
        const Run scan = Cli(m_channel + QStringList{QStringLiteral("--archive"), m_archive, QStringLiteral("scan"),
                                                     QStringLiteral("1"), QStringLiteral("5")});
        QVERIFY2(scan.status == 0, qPrintable(scan.err));
        QCOMPARE(scan.err, QString()); // nothing to say about the archive
        for (int k = 0; k < 2; ++k)
            QCOMPARE(Cli(m_channel + QStringList{QStringLiteral("--archive"), m_archive, QStringLiteral("read"),
                                                 QStringLiteral("2")})
                         .status,
                     0);
    }

    void historyAsText()
    {
        const Run run = Cli({QStringLiteral("--archive"), m_archive, QStringLiteral("history"), QStringLiteral("21400002")});
        QCOMPARE(run.status, 0);
        const QStringList lines = Lines(run.out);
        QCOMPARE(lines.size(), 4); // the titles and three read-outs
        QVERIFY(lines[0].startsWith(QLatin1String("Time ")));
        for (const QString &line : lines.mid(1)) {
            QVERIFY2(line.contains(QStringLiteral("the serial port ") + m_sim.announced), qPrintable(line));
            QVERIFY(line.endsWith(QLatin1String(" MJ")));
        }
    }

    void historyOfARecordAsCsv()
    {
        const Run run = Cli({QStringLiteral("--archive"), m_archive, QStringLiteral("--format"), QStringLiteral("csv"),
                             QStringLiteral("history"), QStringLiteral("21400002"), QStringLiteral("--record"),
                             QStringLiteral("2")});
        QCOMPARE(run.status, 0);
        const QStringList lines = run.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QCOMPARE(lines.value(0), QStringLiteral("ID;Time;Record;Function;Storage;Tariff;Subunit;Value;Unit;Quantity"));
        QCOMPARE(lines.size(), 4);
        // The volume grows between the read-outs (40 litres an hour).
        QStringList volumes;
        for (const QString &line : lines.mid(1)) {
            const QStringList f = line.split(QLatin1Char(';'));
            QCOMPARE(f.value(0), QStringLiteral("21400002"));
            QCOMPARE(f.value(2), QStringLiteral("2"));
            QCOMPARE(f.value(8), QStringLiteral("m3"));
            volumes << f.value(7);
        }
        QVERIFY(volumes.first().toDouble() <= volumes.last().toDouble());
    }

    void historyAsJson()
    {
        const Run run = Cli({QStringLiteral("--archive"), m_archive, QStringLiteral("--format"), QStringLiteral("json"),
                             QStringLiteral("history"), QStringLiteral("21400001")});
        QCOMPARE(run.status, 0);
        const QJsonArray readouts = QJsonDocument::fromJson(run.out.toUtf8()).array();
        QCOMPARE(readouts.size(), 1);
        const QJsonObject r = readouts[0].toObject();
        QCOMPARE(r.value(QStringLiteral("id")).toString(), QStringLiteral("21400001"));
        QCOMPARE(r.value(QStringLiteral("address")).toInt(), 1);
        QCOMPARE(r.value(QStringLiteral("unit")).toString(), QStringLiteral("kWh"));
        QCOMPARE(r.value(QStringLiteral("records")).toArray().size(), 6);
        const QDateTime time = QDateTime::fromString(r.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
        QVERIFY(time.isValid() && qAbs(time.secsTo(QDateTime::currentDateTimeUtc())) < 600);
        const QJsonObject first = r.value(QStringLiteral("records")).toArray()[0].toObject();
        QCOMPARE(first.value(QStringLiteral("function")).toString(), QStringLiteral("instantaneous"));
        QCOMPARE(first.value(QStringLiteral("dif")).toString(), QStringLiteral("0C"));
    }

    void window_data()
    {
        QTest::addColumn<QStringList>("bounds");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("readouts");
        QTest::newRow("today") << QStringList{"--from", Today(), "--to", Today()} << 0 << 3;
        QTest::newRow("from tomorrow") << QStringList{"--from", Today(1)} << 1 << 0;
        QTest::newRow("until yesterday") << QStringList{"--to", Today(-1)} << 1 << 0;
    }
    void window()
    {
        QFETCH(QStringList, bounds);
        QFETCH(int, readouts);
        const Run run = Cli(QStringList{QStringLiteral("--archive"), m_archive, QStringLiteral("history"),
                                        QStringLiteral("21400002")}
                            + bounds);
        QTEST(run.status, "status");
        if (readouts == 0) {
            QVERIFY2(run.err.startsWith(QStringLiteral("ravset-cli: %1 holds no read-outs of meter 21400002 ")
                                            .arg(QDir::toNativeSeparators(m_archive))),
                     qPrintable(run.err));
            QCOMPARE(run.out, QString());
            return;
        }
        QCOMPARE(Lines(run.out).size(), readouts + 1);
    }

    // For the office: every record of every meter, with its ID on each line, in the
    // settings' separators, the archive chosen by the settings.
    void exportForTheOffice()
    {
        const QString settings = file("office.ini");
        QFile ini(settings);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[Misc]\r\nExportSeparator=,\r\nDecSeparator=.\r\n[Archive]\r\nFile=%1\r\n")
                      .arg(m_archive)
                      .toUtf8());
        ini.close();
        const Run run = Cli({QStringLiteral("--settings"), settings, QStringLiteral("archive"), QStringLiteral("export"),
                             QStringLiteral("--from"), Today()});
        QCOMPARE(run.status, 0);
        const QStringList lines = run.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
        QVERIFY(lines.value(0).startsWith(QLatin1String("ID,Manufacturer,Medium,Version,Address,Time,Channel,")));
        QSet<QString> ids;
        for (const QString &line : lines.mid(1)) {
            const QString id = line.section(QLatin1Char(','), 0, 0);
            QVERIFY2(id.size() == 8, qPrintable(line));
            ids << id;
        }
        QCOMPARE(ids, (QSet<QString>{"21400001", "21400002", "21400003", "31500004", "31500005"}));
        // Meter 1's six records once, meter 2's three records three times, ...
        QCOMPARE(std::count_if(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(u"21400002,"); }), 9);
    }

    void unknownMeterAndMissingArchive_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        QTest::newRow("no such meter") << QStringList{"history", "99999999"} << 1 << "holds no read-outs of meter 99999999";
        QTest::newRow("no such record") << QStringList{"history", "21400002", "--record", "9"} << 1
                                        << "holds no read-outs of meter 21400002 with a record 9";
        QTest::newRow("not an ID") << QStringList{"history", "2140"} << 2 << "history takes one meter ID of 8 digits";
        QTest::newRow("export what") << QStringList{"archive", "import"} << 2 << "archive knows one action";
    }
    void unknownMeterAndMissingArchive()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const Run run = Cli(QStringList{QStringLiteral("--archive"), m_archive} + args);
        QTEST(run.status, "status");
        QVERIFY2(run.err.contains(error) && run.err.count(QLatin1Char('\n')) == 1, qPrintable(run.err));
    }

    void missingArchiveIsNotMade()
    {
        const QString missing = file("never.sqlite");
        const Run run = Cli({QStringLiteral("--archive"), missing, QStringLiteral("history"), QStringLiteral("21400001")});
        QCOMPARE(run.status, 3);
        QCOMPARE(run.err, QStringLiteral("ravset-cli: cannot read the archive: %1 cannot be opened: there is no such "
                                         "file\n")
                              .arg(QDir::toNativeSeparators(missing)));
        QVERIFY(!QFileInfo::exists(missing));
    }

    void noArchiveKeepsNothing()
    {
        const QString none = file("none.sqlite");
        const Run run = Cli(m_channel + QStringList{QStringLiteral("--archive"), none, QStringLiteral("--no-archive"),
                                                    QStringLiteral("read"), QStringLiteral("1")});
        QCOMPARE(run.status, 0);
        QVERIFY(!QFileInfo::exists(none));
    }

    // Neither a foreign file nor a full disk stops the scan: it reads every meter and exits 0,
    // with one line about the archive.
    void archiveFaultsLeaveTheScan_data()
    {
        QTest::addColumn<bool>("fullDisk");
        QTest::addColumn<QString>("line");
        QTest::newRow("foreign file") << false << "is not a readable archive: file is not a database; readings are not archived";
        QTest::newRow("full disk") << true << "; archiving stopped";
    }
    void archiveFaultsLeaveTheScan()
    {
        QFETCH(bool, fullDisk);
        QFETCH(QString, line);
        const QString archive = m_dir.filePath(QStringLiteral("fault-%1.sqlite").arg(QTest::currentDataTag()));
        std::function<void()> limit;
        // Another program keeps the archive open: its write-ahead log stays in use, so the
        // scan's first commit goes past its end.
        QSqlDatabase other;
        const auto closeOther = qScopeGuard([&other] {
            other.close();
            other = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("other"));
        });
        if (fullDisk) {
            QCOMPARE(Cli(m_channel + QStringList{QStringLiteral("--archive"), archive, QStringLiteral("read"),
                                                 QStringLiteral("1")})
                         .status,
                     0);
            other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            other.setDatabaseName(archive);
            QVERIFY(other.open());
            QSqlQuery fill(other);
            QVERIFY(fill.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 0")));
            QVERIFY(fill.exec(QStringLiteral("CREATE TABLE fill (x BLOB)")));
            const QString wal = archive + QStringLiteral("-wal");
            while (QFileInfo(wal).size() <= 32768)
                QVERIFY(fill.exec(QStringLiteral("INSERT INTO fill VALUES (zeroblob(4000))")));
            QVERIFY(fill.exec(QStringLiteral("DROP TABLE fill")));
            // The system refuses to grow any file past the log's present size, as a full disk
            // refuses; the shared-memory index (32 KiB) is already there.
            const rlim_t bytes = rlim_t(QFileInfo(wal).size());
            limit = [bytes] {
                std::signal(SIGXFSZ, SIG_IGN);
                const rlimit size{bytes, bytes};
                setrlimit(RLIMIT_FSIZE, &size);
            };
        } else {
            QFile f(archive);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(8192, 'x'));
        }
        const Run run = Cli(m_channel + QStringList{QStringLiteral("--archive"), archive, QStringLiteral("scan"),
                                                    QStringLiteral("1"), QStringLiteral("5")},
                            limit);
        QCOMPARE(run.status, 0);
        QCOMPARE(Lines(run.out).size(), 6); // the titles and five meters
        const QStringList err = Lines(run.err);
        QCOMPARE(err.size(), 1);
        QVERIFY2(err[0].startsWith(QStringLiteral("ravset-cli: Archive: %1 ").arg(QDir::toNativeSeparators(archive)))
                     && err[0].endsWith(line),
                 qPrintable(err[0]));
    }
};

QTEST_GUILESS_MAIN(TstCliArchiveE2e)
#include "tst_cli_archive_e2e.moc"
