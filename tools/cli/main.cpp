// ravset-cli: scans and reads a wired M-Bus from a script, on the program's own engines.
#include <QCoreApplication>
#include <QThread>
#include <cstdio>

#include "CliAccount.h"
#include "CliCommands.h"
#include "CliEngines.h"
#include "CliSession.h"
#include "Password.h"
#include "protocol/accounts/AccountFile.h"
#include "protocol/shell/ProgramFolders.h"

using namespace ravset;
using namespace ravset::cli;

int main(int argc, char **argv)
{
    QStringList words;
    for (int k = 1; k < argc; ++k)
        words << QString::fromLocal8Bit(argv[k]);
    const ParsedCommandLine parsed = ParseCommandLine(words, Commands());
    const CliOptions &options = parsed.options;
    if (!parsed.error.isEmpty()) {
        std::fprintf(stderr, "ravset-cli: %s (see ravset-cli --help)\n", qPrintable(parsed.error));
        return UsageError;
    }
    if (options.help) {
        // Where the program beside this tool keeps its settings and files (--settings takes
        // that file).
        const QCoreApplication app(argc, argv);
        const ProgramFolders folders = ResolveProgramFolders(ProgramBeside(QCoreApplication::applicationDirPath()));
        std::fputs(qPrintable(HelpText(Commands()) + QStringLiteral("\nThe program's files (ravset beside this tool):\n")
                              + QStringLiteral("  ") + FoldersText(folders).replace(QLatin1Char('\n'), QStringLiteral("\n  "))
                              + QLatin1Char('\n')),
                   stdout);
        return Success;
    }
    if (options.command->runAlone) {
        // The command's words as they came, bytes and all.
        std::vector<std::string_view> args;
        // A --format json given before the command is the radio decode's too.
        if (options.format == OutputFormat::Json)
            args.insert(args.end(), {"--format", "json"});
        for (int k = argc - int(options.arguments.size()); k < argc; ++k)
            args.emplace_back(argv[k]);
        return options.command->runAlone(args);
    }
    if (options.settingsFile.isEmpty() && options.channel.kind == ChannelChoice::None) {
        std::fputs("ravset-cli: no channel: give --settings FILE or one of --serial, --lan, --tolvar, --listen"
                   " (see ravset-cli --help)\n",
                   stderr);
        return UsageError;
    }

    QCoreApplication app(argc, argv);
    // A command that changes meters runs only for an account that may, before the bus is touched.
    const AccountCheck account = CheckAccount(
        options,
        accounts::AccountFilePath(ResolveProgramFolders(ProgramBeside(QCoreApplication::applicationDirPath())).dataFolder),
        [](const QString &prompt, QString &password, QString &why) {
            return terminal::ReadPassword(prompt, false, password, why);
        });
    if (account.outcome == AccountCheck::Usage || account.outcome == AccountCheck::Refused) {
        if (account.wrongLogin) // a pause as after a wrong login in the window: guessing costs time
            QThread::msleep(accounts::WrongLoginFirstPauseMs);
        std::fprintf(stderr, "ravset-cli: %s\n", qPrintable(account.message));
        return account.outcome == AccountCheck::Usage ? UsageError : NotAllowed;
    }
    CliEngines engines(QCoreApplication::applicationFilePath());
    engines.rights.set(account.rights);
    CliSession session(engines, options);
    QObject::connect(&session, &CliSession::finished, &app, &QCoreApplication::exit);
    session.start();
    return app.exec();
}
