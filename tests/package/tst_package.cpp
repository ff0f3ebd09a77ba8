// The Debian package as a technician gets it: built by CPack from this build tree, unpacked
// with dpkg-deb into a temporary root, its file list and dependencies checked, its programs
// run from there (help, a decode, the first account), the folders the program keeps its
// settings and files in when installed or when its folder cannot be written, the man pages
// against the programs' options, and lintian.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int status = -1;
    QString out;
    QString err;
};

// Runs `program` with `args` (the whole environment but `env`'s changes), feeding it `input`.
Run Execute(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
            const QByteArray &input = QByteArray())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run run;
    if (!process.waitForStarted(30000)) {
        run.err = program + QStringLiteral(": ") + process.errorString();
        return run;
    }
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(240000)) {
        process.kill();
        run.err = program + QStringLiteral(": did not finish");
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool IsRoot()
{
    return QFileInfo(QStringLiteral("/proc/self")).ownerId() == 0;
}

// Every file (not folder) below `root`, relative to it, sorted.
QStringList FilesBelow(const QString &root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

const QString Version = QStringLiteral(RAVSET_VERSION);

} // namespace

class TstPackage : public QObject {
    Q_OBJECT

    QTemporaryDir work;
    QString deb;
    QString root; // the unpacked package
    QProcessEnvironment env;

    QString bin(const QString &program) const { return root + QStringLiteral("/usr/bin/") + program; }

    // An environment whose user folders lie below `base`.
    QProcessEnvironment userFolders(const QString &base) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), base + QStringLiteral("/home"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), base + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_DATA_HOME"), base + QStringLiteral("/data"));
        return e;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        const QString out = work.filePath(QStringLiteral("out"));
        const Run cpack = Execute(QStringLiteral(RAVSET_CPACK),
                                  {QStringLiteral("--config"), QStringLiteral(RAVSET_BUILD_DIR "/CPackConfig.cmake"),
                                   QStringLiteral("-B"), out});
        QVERIFY2(cpack.status == 0, qPrintable(cpack.out + cpack.err));
        const QString arch = Execute(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")}).out.trimmed();
        deb = out + QStringLiteral("/ravset_%1_%2.deb").arg(Version, arch);
        QVERIFY2(QFileInfo(deb).isFile(), qPrintable(deb + QStringLiteral(" missing after:\n") + cpack.out));
        root = work.filePath(QStringLiteral("root"));
        const Run unpack = Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb, root});
        QVERIFY2(unpack.status == 0, qPrintable(unpack.err));
        env = userFolders(work.filePath(QStringLiteral("user")));
    }

    void fileList()
    {
        const QStringList expected{
            "usr/bin/ravset", "usr/bin/ravset-cli", "usr/bin/ravset-decode", "usr/bin/ravset-sim", "usr/bin/ravset-users",
            "usr/share/applications/ravset.desktop",
            "usr/share/doc/ravset/UsrManOrvo.pdf", "usr/share/doc/ravset/changelog.gz", "usr/share/doc/ravset/copyright",
            "usr/share/icons/hicolor/scalable/apps/ravset.svg",
            "usr/share/man/man1/ravset-cli.1.gz", "usr/share/man/man1/ravset-decode.1.gz",
            "usr/share/man/man1/ravset-sim.1.gz", "usr/share/man/man1/ravset-users.1.gz", "usr/share/man/man1/ravset.1.gz",
            "usr/share/metainfo/ravset.metainfo.xml",
        };
        QCOMPARE(FilesBelow(root), expected);
        for (const char *program : {"ravset", "ravset-cli", "ravset-decode", "ravset-sim", "ravset-users"})
            QVERIFY2(QFileInfo(bin(QLatin1String(program))).isExecutable(), program);
        QFile desktop(root + QStringLiteral("/usr/share/applications/ravset.desktop"));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(desktop.readAll());
        QVERIFY(entry.contains(QStringLiteral("\nExec=ravset\n")));
        QVERIFY(entry.contains(QStringLiteral("\nIcon=ravset\n")));
        QVERIFY(entry.contains(QStringLiteral("\nCategories=Utility;Engineering;\n")));
    }

    // The control fields: the name the file says, and dependencies found by dpkg-shlibdeps
    // (versioned, the Qt libraries the programs link), not a list written by hand.
    void control()
    {
        const Run fields = Execute(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package"),
                                                                 QStringLiteral("Version"), QStringLiteral("Depends")});
        QCOMPARE(fields.status, 0);
        QVERIFY2(fields.out.contains(QStringLiteral("Package: ravset\n")), qPrintable(fields.out));
        QVERIFY2(fields.out.contains(QStringLiteral("Version: ") + Version + QLatin1Char('\n')), qPrintable(fields.out));
        for (const char *library : {"libc6 (>=", "libqt6core6 (>=", "libqt6widgets6 (>=", "libqt6serialport6 (>=",
                                    "libqt6network6 (>=", "libqt6printsupport6 (>=", "libssl3 (>=", "libqt6sql6 (>=",
                                    "libqt6charts6 (>=", "libqt6sql6-sqlite"})
            QVERIFY2(fields.out.contains(QLatin1String(library)), qPrintable(fields.out));
    }

    // The unpacked programs run from the temporary root, and an installed tree keeps the
    // settings and files in the user's folders.
    void cliHelpNamesTheUserFolders()
    {
        const Run help = Execute(bin(QStringLiteral("ravset-cli")), {QStringLiteral("--help")}, env);
        QCOMPARE(help.status, 0);
        QVERIFY(help.out.startsWith(QStringLiteral("usage: ravset-cli")));
        const QString user = work.filePath(QStringLiteral("user"));
        QVERIFY2(help.out.contains(QStringLiteral("  Settings: %1/config/ravset/ravset.ini\n  Files: %1/data/ravset/files/\n"
                                                  "  (in the user's folders: %2/usr/bin/ is an installed program's folder)")
                                       .arg(user, root)),
                 qPrintable(help.out));
    }

    void decodeOneTelegram()
    {
        const Run decode = Execute(bin(QStringLiteral("ravset-decode")),
                                   {QStringLiteral("68 15 15 68 08 05 72 78 56 34 12 2D 2C 01 07 55 00 00 00 0C 13 45 23 01 "
                                                   "00 D1 16")},
                                   env);
        QVERIFY2(decode.status == 0, qPrintable(decode.err));
        QVERIFY2(decode.out.startsWith(QStringLiteral("ID:12345678, Mfr: KAM, Main medium: Water\n")), qPrintable(decode.out));
        QVERIFY2(decode.out.endsWith(QStringLiteral("Main value: 12.345\tm3\n")), qPrintable(decode.out));
    }

    // ravset-users writes the account file where the program beside it reads it: in an
    // installed tree and in a folder the user cannot write, the user's data folder; and
    // nothing lands in the program's folder. A folder root could write anyway is tried as
    // nobody.
    void usersWriteWhereTheProgramReads_data()
    {
        QTest::addColumn<bool>("readOnlyCopy");
        QTest::newRow("the installed tree") << false;
        QTest::newRow("a copy in a read-only folder") << true;
    }
    void usersWriteWhereTheProgramReads()
    {
        QFETCH(bool, readOnlyCopy);
        QTemporaryDir place;
        QVERIFY(QFile::setPermissions(place.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                                        | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));
        QString folder = root + QStringLiteral("/usr/bin");
        QStringList runAs;
        if (readOnlyCopy) {
            folder = place.filePath(QStringLiteral("portable"));
            QVERIFY(QDir().mkpath(folder));
            for (const char *program : {"ravset-users", "ravset-cli"})
                QVERIFY(QFile::copy(bin(QLatin1String(program)), folder + QLatin1Char('/') + QLatin1String(program)));
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther
                                                      | QFile::ReadGroup | QFile::ExeGroup));
            if (IsRoot()) {
                // The user folders must be the other user's own.
                QVERIFY(QDir().mkpath(place.filePath(QStringLiteral("user"))));
                QCOMPARE(Execute(QStringLiteral("chown"), {QStringLiteral("65534:65534"), place.filePath(QStringLiteral("user"))}).status, 0);
                runAs = {QStringLiteral("setpriv"), QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                         QStringLiteral("--clear-groups"), QStringLiteral("--")};
            }
        }
        const QString user = place.filePath(QStringLiteral("user"));
        const QProcessEnvironment e = userFolders(user);
        const QStringList before = FilesBelow(folder);
        const auto tool = [&](const QString &program, const QStringList &args, const QByteArray &input = QByteArray()) {
            QStringList command = runAs + QStringList{folder + QLatin1Char('/') + program} + args;
            const QString first = command.takeFirst();
            return Execute(first, command, e, input);
        };

        const Run add = tool(QStringLiteral("ravset-users"), {QStringLiteral("add"), QStringLiteral("tech"),
                                                             QStringLiteral("Administrator"), QStringLiteral("--device")},
                             "secret\n");
        const QString accounts = user + QStringLiteral("/data/ravset/files/users.dat");
        QVERIFY2(add.status == 0, qPrintable(add.err));
        QCOMPARE(add.out, QStringLiteral("added tech in %1\n").arg(accounts));
        QVERIFY(QFileInfo(accounts).isFile());
        const Run list = tool(QStringLiteral("ravset-users"), {QStringLiteral("list")});
        QVERIFY2(list.status == 0, qPrintable(list.err));
        QVERIFY2(list.out.contains(QStringLiteral("\ntech\tAdministrator\t")), qPrintable(list.out));
        QCOMPARE(FilesBelow(folder), before);

        // The program's settings resolution, as its command-line tool reports it.
        const Run help = tool(QStringLiteral("ravset-cli"), {QStringLiteral("--help")});
        QCOMPARE(help.status, 0);
        const QString why = readOnlyCopy ? QStringLiteral("%1/ is not writable").arg(folder)
                                         : QStringLiteral("%1/ is an installed program's folder").arg(folder);
        QVERIFY2(help.out.contains(QStringLiteral("  Settings: %1/config/ravset/ravset.ini\n  Files: %1/data/ravset/files/\n"
                                                  "  (in the user's folders: %2)")
                                       .arg(user, why)),
                 qPrintable(help.out));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Every option a program's help names is in its man page.
    void manPagesCoverTheOptions_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("helpArgs");
        QTest::newRow("ravset-cli") << "ravset-cli" << QStringList{"--help"};
        QTest::newRow("ravset-decode") << "ravset-decode" << QStringList{"--help"};
        QTest::newRow("ravset-sim") << "ravset-sim" << QStringList{"--help"};
        QTest::newRow("ravset-users") << "ravset-users" << QStringList{}; // its usage
    }
    void manPagesCoverTheOptions()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, helpArgs);
        const Run help = Execute(bin(program), helpArgs, env);
        const Run page = Execute(QStringLiteral("gzip"),
                                 {QStringLiteral("-dc"), root + QStringLiteral("/usr/share/man/man1/%1.1.gz").arg(program)});
        QCOMPARE(page.status, 0);
        const QString text = QString(page.out).replace(QStringLiteral("\\-"), QStringLiteral("-"));
        // The page's title line names the program and the package's version.
        QVERIFY2(text.startsWith(QStringLiteral(".TH %1 1 ").arg(program.toUpper())), qPrintable(text.left(200)));
        QVERIFY2(text.section(QLatin1Char('\n'), 0, 0).contains(QStringLiteral("\"Ravset ") + Version + QLatin1Char('"')),
                 qPrintable(text.left(200)));
        static const QRegularExpression option(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*[a-z]"));
        QStringList missing;
        bool named = false; // the help was read at all
        for (auto it = option.globalMatch(help.out + help.err); it.hasNext();) {
            const QString name = it.next().captured(0);
            named = true;
            if (!text.contains(name) && !missing.contains(name))
                missing << name;
        }
        QVERIFY2(named, qPrintable(help.out + help.err));
        QVERIFY2(missing.isEmpty(), qPrintable(program + QStringLiteral(" man page lacks ") + missing.join(QStringLiteral(", "))));
    }

    void lintian()
    {
        const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
        if (lintian.isEmpty())
            QSKIP("lintian is not installed (scripts/setup installs it)");
        const Run check = Execute(lintian, {QStringLiteral("--fail-on"), QStringLiteral("error"), deb});
        QVERIFY2(check.status == 0, qPrintable(check.out + check.err));
        QVERIFY2(!check.out.contains(QStringLiteral("E: ")), qPrintable(check.out));
    }
};

QTEST_GUILESS_MAIN(TstPackage)
#include "tst_package.moc"
