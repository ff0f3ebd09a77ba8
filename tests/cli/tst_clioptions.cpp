// ravset-cli's command line against its command and option tables: where options may
// stand, which command an option belongs to, a command that takes its words as they come,
// and a help that lists every row.
#include <QtTest>

#include <QTcpServer>
#include <QTemporaryDir>

#include "CliCommands.h"
#include "CliEngines.h"
#include "CliOptions.h"
#include "CliSession.h"

using namespace ravset::cli;

class TstCliOptions : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parses_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("error");
        QTest::newRow("options before and after") << QStringList{"--lan", "127.0.0.1:5", "read", "7", "--full"} << "read"
                                                  << QStringList{"7"} << QString();
        QTest::newRow("value after =") << QStringList{"--timeout=800", "scan", "1", "2"} << "scan"
                                       << QStringList{"1", "2"} << QString();
        QTest::newRow("a lone dash is an argument") << QStringList{"scan", "-"} << "scan" << QStringList{"-"} << QString();
        QTest::newRow("decode keeps its words") << QStringList{"-v", "decode", "--help", "-", "--full"} << "decode"
                                                << QStringList{"--help", "-", "--full"} << QString();
        QTest::newRow("option of another command") << QStringList{"scan", "--full"} << QString() << QStringList()
                                                   << "--full belongs to read";
        QTest::newRow("search option on read") << QStringList{"--order", "lsb", "read", "5"} << QString() << QStringList()
                                               << "--order belongs to search";
        QTest::newRow("flag with a value") << QStringList{"--nke=1", "scan"} << QString() << QStringList()
                                           << "--nke takes no value";
        QTest::newRow("value missing") << QStringList{"scan", "--retries"} << QString() << QStringList()
                                       << "--retries wants a value";
        QTest::newRow("short option unknown") << QStringList{"-x", "scan"} << QString() << QStringList()
                                              << "unknown option -x";
        QTest::newRow("no command") << QStringList{"--lan", "127.0.0.1:5"} << QString() << QStringList()
                                    << "no command given";
        QTest::newRow("help needs no command") << QStringList{"-h"} << QString() << QStringList() << QString();
    }
    void parses()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, command);
        QFETCH(QStringList, arguments);
        QFETCH(QString, error);
        const ParsedCommandLine parsed = ParseCommandLine(words, Commands());
        QCOMPARE(parsed.error, error);
        if (!error.isEmpty())
            return;
        QCOMPARE(parsed.options.command ? parsed.options.command->name : QString(), command);
        QCOMPARE(parsed.options.arguments, arguments);
    }

    // Every command runs one way, and the help shows each command with its arguments, its own
    // options and its first help line, and every option.
    void helpListsEveryRow()
    {
        const QString help = HelpText(Commands());
        for (const CliCommand &command : Commands()) {
            QVERIFY2(bool(command.start) != bool(command.runAlone), qPrintable(command.name));
            QString head = QStringLiteral("  ") + command.name;
            if (!command.arguments.isEmpty())
                head += QLatin1Char(' ') + command.arguments;
            QVERIFY2(help.contains(head), qPrintable(head));
            for (const QString &option : command.options)
                QVERIFY2(help.contains(head + QStringLiteral(" [") + option) || help.contains(QStringLiteral("] [") + option),
                         qPrintable(option));
            QVERIFY2(help.contains(command.help.first()), qPrintable(command.name));
        }
        for (const char *option : {"--settings FILE", "--serial DEVICE", "--lan HOST:PORT", "--tolvar HOST:PORT",
                                   "--listen PORT", "--timeout MS", "--retries N", "--full-timeout", "--nke", "--format F", "--log FILE",
                                   "  -v ", "-h, --help"})
            QVERIFY2(help.contains(QLatin1String(option)), option);
    }

    // The tool moves on at each complete answer unless --full-timeout keeps the window's
    // pacing, whatever the settings file says.
    void pacingFollowsTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<bool>("earlyAnswer");
        QTest::newRow("default") << QStringList{"read", "5"} << true;
        QTest::newRow("--full-timeout") << QStringList{"--full-timeout", "read", "5"} << false;
    }
    void pacingFollowsTheCommandLine()
    {
        QFETCH(QStringList, words);
        QFETCH(bool, earlyAnswer);
        // A port nobody listens on: the command ends at once, after the settings took hold.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString port = QString::number(closed.serverPort());
        closed.close();
        const ParsedCommandLine parsed =
            ParseCommandLine(QStringList{"--lan", "127.0.0.1:" + port} + words, Commands());
        QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
        QTemporaryDir dir;
        CliEngines engines(dir.filePath(QStringLiteral("ravset")));
        engines.settings.values.earlyAnswer = !earlyAnswer;
        CliSession session(engines, parsed.options);
        QSignalSpy finished(&session, &CliSession::finished);
        session.start();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
        QCOMPARE(finished.at(0).at(0).toInt(), int(ChannelError));
        QCOMPARE(engines.settings.values.earlyAnswer, earlyAnswer);
    }
};

QTEST_GUILESS_MAIN(TstCliOptions)
#include "tst_clioptions.moc"
