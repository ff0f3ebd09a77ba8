// ravset-users run as a user runs it: the password on standard input or typed twice on a
// real pseudo-terminal, the account file it makes and changes, its errors.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "accounts/FileFixtures.h"
#include "protocol/accounts/AccountFile.h"
#include "protocol/accounts/Login.h"

using namespace ravset;
using namespace ravset::accounts;

namespace {

QString Tool()
{
    return qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-users");
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the tool with `input` as its whole standard input.
Run RunTool(const QStringList &args, const QByteArray &input = {})
{
    QProcess process;
    process.start(Tool(), args);
    process.waitForStarted();
    process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

// Reads from the terminal's master side until `text` has been seen (or 20 s passed).
bool ReadUntil(int master, QByteArray &seen, const QByteArray &text)
{
    for (int waited = 0; !seen.contains(text) && waited < 200; ++waited) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[256];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen.append(buffer, n);
        }
    }
    return seen.contains(text);
}

// Runs the tool on a pseudo-terminal, answering its two password prompts; returns its exit
// status and puts everything the terminal showed into `screen`.
int RunOnTerminal(const QStringList &args, const QByteArray &first, const QByteArray &second, QByteArray &screen)
{
    QList<QByteArray> argv{Tool().toLocal8Bit()};
    for (const QString &a : args)
        argv << a.toLocal8Bit();
    std::vector<char *> pointers;
    for (QByteArray &a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child == 0) {
        execv(pointers[0], pointers.data());
        _exit(127);
    }
    if (child < 0)
        return -1;
    if (ReadUntil(master, screen, "Password: "))
        (void)!write(master, first.constData(), size_t(first.size()));
    if (ReadUntil(master, screen, "Re-type password: "))
        (void)!write(master, second.constData(), size_t(second.size()));
    ReadUntil(master, screen, "\x04never"); // the rest, until the tool closes the terminal
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return -1;
    close(master);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The permission bits of a file or folder, as the system keeps them.
mode_t ModeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 0777 : mode_t(-1);
}

} // namespace

class TstUsersTool : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;

    QList<AccountRecord> records() const { return DecodeRecords(testing::FileBytes(m_file)); }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_file = AccountFilePath(m_dir->path());
    }

    void firstAccountMakesTheFile()
    {
        const Run run = RunTool({"--file", m_file, "add", "boss", "Administrator", "--device"}, "s3cret\n");
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), qPrintable(run.err));
        QCOMPARE(testing::FileBytes(m_file).size(), 104);
        const LoginResult login = CheckLogin(m_file, QStringLiteral("boss"), QStringLiteral("s3cret"));
        QCOMPARE(login.outcome, LoginResult::Granted);
        QCOMPARE(login.rights, (Rights{true, true, true, false, false}));
        QCOMPARE(records()[0].registrationDate, RegistrationDateToday());
        // The folder the tool made and the file in it are the owner's only, whatever the umask.
        QCOMPARE(ModeOf(QFileInfo(m_file).absolutePath()), mode_t(0700));
        QCOMPARE(ModeOf(m_file), mode_t(0600));
    }

    void addAndChange()
    {
        QCOMPARE(RunTool({"--file", m_file, "add", "boss", "Administrator"}, "a\n").exitCode, 0);
        QCOMPARE(RunTool({"--file", m_file, "add", "tech", "Operator", "--comm", "--display"}, "b\r\n").exitCode, 0);
        AccountRecord before = records()[1];
        before.registrationDate = QStringLiteral("1/1/20"); // an older account
        QList<AccountRecord> list = records();
        list[1] = before;
        QVERIFY(WriteAccountFile(m_file, list, nullptr));

        const Run change = RunTool({"--file", m_file, "add", "tech", "Setup", "--device"}, "new pass\n");
        QCOMPARE(change.exitCode, 0);
        QVERIFY(change.out.startsWith(QStringLiteral("changed tech")));
        list = records();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[1].accessLevel, Setup);
        QCOMPARE(list[1].registrationDate, QStringLiteral("1/1/20"));
        QVERIFY(list[1].device && !list[1].communication && !list[1].display);
        QVERIFY(PasswordMatches(list[1], QStringLiteral("new pass")));
        QVERIFY(!PasswordMatches(list[1], QStringLiteral("b")));

        const Run listed = RunTool({"--file", m_file, "list"});
        QCOMPARE(listed.exitCode, 0);
        QCOMPARE(listed.out, QStringLiteral("User\tAccess\tDate reg.\tm-bus\tComm\tDisplay\n"
                                            "boss\tAdministrator\t%1\tNo\tNo\tNo\n"
                                            "tech\tSetup\t1/1/20\tYes\tNo\tNo\n")
                                 .arg(RegistrationDateToday()));
    }

    void defaultFileIsBesideTheProgram()
    {
        // The tool's own folder is the build's bin folder: list what is there, or say it is missing.
        const Run run = RunTool({"list"});
        const QString path = AccountFilePath(qEnvironmentVariable("RAVSET_BIN_DIR"));
        if (QFileInfo::exists(path))
            QCOMPARE(run.exitCode, 0);
        else
            QCOMPARE(run.err, QStringLiteral("ravset-users: %1: no account file\n").arg(path));
    }

    void passwordTypedTwice()
    {
        QByteArray screen;
        QCOMPARE(RunOnTerminal({"--file", m_file, "add", "boss", "Administrator"}, "typed\n", "typed\n", screen), 0);
        QVERIFY2(!screen.contains("typed"), screen.constData()); // never echoed
        QVERIFY(PasswordMatches(records()[0], QStringLiteral("typed")));

        screen.clear();
        QCOMPARE(RunOnTerminal({"--file", m_file, "add", "boss", "Operator"}, "one\n", "two\n", screen), 1);
        QVERIFY2(screen.contains("ravset-users: the passwords do not match"), screen.constData());
        QCOMPARE(records()[0].accessLevel, Administrator); // unchanged
    }

    void refused_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("error");
        const QString f = QStringLiteral("FILE");
        QTest::newRow("no command") << QStringList{"--file", f} << QByteArray() << "ravset-users: no command";
        QTest::newRow("unknown command") << QStringList{"--file", f, "remove", "x"} << QByteArray()
                                         << "ravset-users: unknown command remove";
        QTest::newRow("password as an argument") << QStringList{"--file", f, "add", "a", "Setup", "pw"} << QByteArray()
                                                 << "ravset-users: add takes a user name and an access level";
        QTest::newRow("unknown option") << QStringList{"--file", f, "add", "a", "Setup", "--root"} << QByteArray("x\n")
                                        << "ravset-users: unknown option --root";
        QTest::newRow("level not one of the three") << QStringList{"--file", f, "add", "a", "administrator"}
                                                    << QByteArray("x\n")
                                                    << "ravset-users: the access level must be Administrator, Setup or "
                                                       "Operator, not administrator";
        QTest::newRow("name of eleven characters") << QStringList{"--file", f, "add", "abcdefghijk", "Setup"}
                                                   << QByteArray("x\n")
                                                   << "ravset-users: the user name must be 1 to 10 Latin-1 characters: "
                                                      "abcdefghijk";
        QTest::newRow("name without Latin-1 bytes") << QStringList{"--file", f, "add", QString::fromUtf8("€uro"), "Setup"}
                                                    << QByteArray("x\n")
                                                    << QString::fromUtf8("ravset-users: the user name must be 1 to 10 "
                                                                         "Latin-1 characters: €uro");
        QTest::newRow("empty name") << QStringList{"--file", f, "add", "", "Setup"} << QByteArray("x\n")
                                    << "ravset-users: the user name must be 1 to 10 Latin-1 characters: ";
        QTest::newRow("no input") << QStringList{"--file", f, "add", "a", "Setup"} << QByteArray()
                                  << "ravset-users: no password on standard input";
        QTest::newRow("empty password") << QStringList{"--file", f, "add", "a", "Setup"} << QByteArray("\n")
                                        << "ravset-users: the password must be 1 to 10 characters";
        QTest::newRow("password too long") << QStringList{"--file", f, "add", "a", "Setup"}
                                           << QByteArray("abcdefghijk\n")
                                           << "ravset-users: the password must be 1 to 10 characters";
        QTest::newRow("endless line") << QStringList{"--file", f, "add", "a", "Setup"} << QByteArray(5000, 'p')
                                      << "ravset-users: the password line is longer than 256 bytes";
        QTest::newRow("list of a missing file") << QStringList{"--file", f, "list"} << QByteArray()
                                                << "ravset-users: FILE: no account file";
    }
    void refused()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QString, error);
        args.replaceInStrings(QStringLiteral("FILE"), m_file);
        error.replace(QStringLiteral("FILE"), m_file);
        const Run run = RunTool(args, input);
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.section(QLatin1Char('\n'), 0, 0), error);
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFileInfo::exists(m_file));
    }

    void fileProblems_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("the file is a folder") << "folder" << "ravset-users: cannot open the account file FILE is a folder";
        QTest::newRow("no folder can be made") << "blocked" << "ravset-users: cannot make the folder";
        QTest::newRow("the write fails") << "full" << "ravset-users: Cannot save FILE: ";
    }
    void fileProblems()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QByteArray before;
        std::unique_ptr<testing::FileSizeLimit> limit;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(m_file));
        } else if (kind == QLatin1String("blocked")) {
            testing::PutAccountFile(m_dir->path(), {});
            m_file = m_file + QStringLiteral("/users.dat"); // below a plain file
        } else {
            before = EncodeRecords({testing::Account(QStringLiteral("a"), QStringLiteral("b"), Operator)});
            testing::PutAccountFile(m_dir->path(), before);
            limit = std::make_unique<testing::FileSizeLimit>(150); // inherited by the tool
        }
        error.replace(QStringLiteral("FILE"), m_file);
        const Run run = RunTool({"--file", m_file, "add", "new", "Setup"}, "pw\n");
        limit.reset();
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
        if (kind == QLatin1String("full")) {
            QVERIFY(run.err.trimmed().size() > error.size()); // the system's reason follows
            QCOMPARE(testing::FileBytes(m_file), before);
        }
    }
};

QTEST_GUILESS_MAIN(TstUsersTool)
#include "tst_userstool.moc"
