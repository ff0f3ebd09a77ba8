#include "CliOptions.h"

#include <QRegularExpression>

#include "protocol/network/Selection.h"

namespace ravset::cli {

namespace {

bool IsDigits(const QString &text)
{
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<int> NumberIn(const QString &text, int low, int high)
{
    if (!IsDigits(text) || text.size() > 6)
        return std::nullopt;
    const int value = text.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

bool SplitHostPort(const QString &text, QString &host, QString &port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    host = text.left(colon);
    port = text.mid(colon + 1);
    return NumberIn(port, 1, 65535).has_value();
}

std::optional<QString> ParityText(const QString &text)
{
    for (const char *name : {"None", "Even", "Odd", "Mark", "Space"})
        if (text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(name);
    return std::nullopt;
}

// Sets `choice` from a channel option's value; the error text when the value is wrong.
QString ParseChannel(const QString &option, const QString &value, ChannelChoice &choice)
{
    if (choice.kind != ChannelChoice::None)
        return QStringLiteral("only one of --serial, --lan, --tolvar and --listen may be given");
    if (option == u"--serial") {
        const QStringList parts = value.split(QLatin1Char(','));
        if (parts.size() > 3 || parts[0].isEmpty())
            return QStringLiteral("--serial wants DEVICE[,BAUD[,PARITY]], not \"%1\"").arg(value);
        choice.device = parts[0];
        if (parts.size() > 1) {
            if (!NumberIn(parts[1], 50, 115200))
                return QStringLiteral("--serial: \"%1\" is no speed of 50..115200 Bd").arg(parts[1]);
            choice.baud = parts[1];
        }
        if (parts.size() > 2) {
            const std::optional<QString> parity = ParityText(parts[2]);
            if (!parity)
                return QStringLiteral("--serial: parity \"%1\" is none of none, even, odd, mark, space").arg(parts[2]);
            choice.parity = *parity;
        }
        choice.kind = ChannelChoice::Serial;
        return {};
    }
    if (option == u"--listen") {
        if (!NumberIn(value, 1, 65535))
            return QStringLiteral("--listen wants a port of 1..65535, not \"%1\"").arg(value);
        choice.port = value;
        choice.kind = ChannelChoice::Listen;
        return {};
    }
    QString address = value;
    if (option == u"--tolvar") {
        const qsizetype comma = value.indexOf(QLatin1Char(','));
        if (comma >= 0) {
            address = value.left(comma);
            choice.netNumber = value.mid(comma + 1);
            static const QRegularExpression netNumber(QStringLiteral("^\\d{1,3}(\\.\\d{1,3}){3}$"));
            if (!netNumber.match(choice.netNumber).hasMatch())
                return QStringLiteral("--tolvar: network number \"%1\" is not a.b.c.d").arg(choice.netNumber);
        }
    }
    if (!SplitHostPort(address, choice.host, choice.port))
        return QStringLiteral("%1 wants HOST:PORT, not \"%2\"").arg(option, address);
    choice.kind = option == u"--lan" ? ChannelChoice::Lan : ChannelChoice::Tolvar;
    return {};
}

// One option of the tool, a row of the option table below.
struct CliOption {
    QString name;          // "--timeout"
    QString alias;         // a short form ("-h"), or empty
    QString value;         // its value as the help names it ("MS"); empty for a flag
    QString section;       // the help's heading it is listed under; empty: shown with its command
    QStringList help;      // one help line each
    QStringList examples;  // command lines shown below the help
    // Takes the value (nothing for a flag) into the options; the error text, or empty.
    QString (*take)(const QString &value, CliOptions &o);
};

const QString ChannelSection = QStringLiteral("Channel (replaces the one of the settings file; one of them is needed):");
const QString OutputSection = QStringLiteral("Output:");
const QString AccountSection = QStringLiteral(
    "Accounts (where the program has an account file, or --users names one, the commands that\n"
    "change meters need an account with the device permission; reading stays open):");

// Every option: adding one is a row here and its field in CliOptions. A command's own
// options are listed in its row of the command table as well.
const QList<CliOption> &Options()
{
    static const QList<CliOption> options{
        {QStringLiteral("--settings"), {}, QStringLiteral("FILE"), ChannelSection,
         {QStringLiteral("the program's own settings file (\"ravset.ini\")")},
         {QStringLiteral("ravset-cli --settings ravset.ini scan")},
         [](const QString &v, CliOptions &o) { o.settingsFile = v; return QString(); }},
        {QStringLiteral("--serial"), {}, QStringLiteral("DEVICE[,BAUD[,PARITY]]"), ChannelSection,
         {QStringLiteral("a serial port; PARITY none, even, odd, mark or space")},
         {QStringLiteral("ravset-cli --serial /dev/ttyUSB0,2400,even read 5")},
         [](const QString &v, CliOptions &o) { return ParseChannel(QStringLiteral("--serial"), v, o.channel); }},
        {QStringLiteral("--lan"), {}, QStringLiteral("HOST:PORT"), ChannelSection,
         {QStringLiteral("the LAN serial adapter")},
         {QStringLiteral("ravset-cli --lan 10.0.0.7:10001 scan")},
         [](const QString &v, CliOptions &o) { return ParseChannel(QStringLiteral("--lan"), v, o.channel); }},
        {QStringLiteral("--tolvar"), {}, QStringLiteral("HOST:PORT[,NETNUMBER]"), ChannelSection,
         {QStringLiteral("the Tolvar-2 server, through the gateway NETNUMBER (a.b.c.d)")},
         {QStringLiteral("ravset-cli --tolvar 10.0.0.8:10002,1.2.3.4 read 5")},
         [](const QString &v, CliOptions &o) { return ParseChannel(QStringLiteral("--tolvar"), v, o.channel); }},
        {QStringLiteral("--listen"), {}, QStringLiteral("PORT"), ChannelSection,
         {QStringLiteral("waits for one gateway to connect on PORT, then runs the command")},
         {QStringLiteral("ravset-cli --listen 59615 scan")},
         [](const QString &v, CliOptions &o) { return ParseChannel(QStringLiteral("--listen"), v, o.channel); }},
        {QStringLiteral("--timeout"), {}, QStringLiteral("MS"), ChannelSection,
         {QStringLiteral("response timeout, 300..30000 ms     e.g. --timeout 800")}, {},
         [](const QString &v, CliOptions &o) {
             o.timeoutMs = NumberIn(v, 300, 30000);
             return o.timeoutMs ? QString() : QStringLiteral("--timeout wants milliseconds 300..30000, not \"%1\"").arg(v);
         }},
        {QStringLiteral("--retries"), {}, QStringLiteral("N"), ChannelSection,
         {QStringLiteral("retries of an unanswered request, 0..9   e.g. --retries 2")}, {},
         [](const QString &v, CliOptions &o) {
             o.retries = NumberIn(v, 0, 9);
             return o.retries ? QString() : QStringLiteral("--retries wants 0..9, not \"%1\"").arg(v);
         }},
        {QStringLiteral("--full-timeout"), {}, {}, ChannelSection,
         {QStringLiteral("waits out every response timeout, as the window does by default,"),
          QStringLiteral("instead of moving on at each complete answer")}, {},
         [](const QString &, CliOptions &o) { o.fullTimeout = true; return QString(); }},
        {QStringLiteral("--nke"), {}, {}, ChannelSection,
         {QStringLiteral("send SND_NKE before each read by primary address"),
          QStringLiteral("(scan, read ADDRESS)   e.g. --nke read 13")}, {},
         [](const QString &, CliOptions &o) { o.nke = true; return QString(); }},
        {QStringLiteral("--user"), {}, QStringLiteral("NAME"), AccountSection,
         {QStringLiteral("the account that runs set-address, set-id and set-baud; its password is"),
          QStringLiteral("asked on the terminal with the echo off, or read as one line of standard"),
          QStringLiteral("input, never taken from an argument or the environment")},
         {QStringLiteral("ravset-cli --user tech --lan 10.0.0.7:10001 set-address 5 20")},
         [](const QString &v, CliOptions &o) {
             if (v.isEmpty())
                 return QStringLiteral("--user wants an account name");
             o.userName = v;
             return QString();
         }},
        {QStringLiteral("--users"), {}, QStringLiteral("FILE"), AccountSection,
         {QStringLiteral("the account file (default: the program's own files/users.dat)")}, {},
         [](const QString &v, CliOptions &o) { o.accountFile = v; return QString(); }},
        {QStringLiteral("--format"), {}, QStringLiteral("F"), OutputSection,
         {QStringLiteral("text (aligned columns, default), csv (the meter table's file, with"),
          QStringLiteral("the settings' separators) or json (one object per meter; with read"),
          QStringLiteral("--full its records, each with function, storage, tariff, subunit,"),
          QStringLiteral("value, unit, quantity and its DIF, VIF and VIFE bytes)")},
         {QStringLiteral("ravset-cli --settings ravset.ini --format csv scan > meters.csv")},
         [](const QString &v, CliOptions &o) {
             if (v == u"text")
                 o.format = OutputFormat::Text;
             else if (v == u"csv")
                 o.format = OutputFormat::Csv;
             else if (v == u"json")
                 o.format = OutputFormat::Json;
             else
                 return QStringLiteral("--format wants text, csv or json, not \"%1\"").arg(v);
             return QString();
         }},
        {QStringLiteral("--log"), {}, QStringLiteral("FILE"), OutputSection,
         {QStringLiteral("writes the activity log lines to FILE   e.g. --log scan.log")}, {},
         [](const QString &v, CliOptions &o) { o.logFile = v; return QString(); }},
        {QStringLiteral("-v"), {}, {}, OutputSection,
         {QStringLiteral("prints the activity log lines on standard error as they happen")}, {},
         [](const QString &, CliOptions &o) { o.verbose = true; return QString(); }},
        {QStringLiteral("--help"), QStringLiteral("-h"), {}, OutputSection, {QStringLiteral("prints this help")}, {},
         [](const QString &, CliOptions &o) { o.help = true; return QString(); }},
        // The commands' own options.
        {QStringLiteral("--full"), {}, {}, {}, {}, {},
         [](const QString &, CliOptions &o) { o.full = true; return QString(); }},
        {QStringLiteral("--order"), {}, QStringLiteral("msb|lsb"), {}, {}, {},
         [](const QString &v, CliOptions &o) {
             if (v != u"msb" && v != u"lsb")
                 return QStringLiteral("--order wants msb or lsb, not \"%1\"").arg(v);
             o.order = v;
             return QString();
         }},
        {QStringLiteral("--pattern"), {}, QStringLiteral("PATTERN"), {}, {}, {},
         [](const QString &v, CliOptions &o) {
             const std::optional<DigitPattern> pattern = PatternFromText(v);
             if (!pattern)
                 return QStringLiteral("--pattern wants 8 characters of 0-9 and F (F for any digit), not \"%1\"").arg(v);
             o.pattern = PatternText(*pattern);
             return QString();
         }},
    };
    return options;
}

const CliOption *FindOption(QStringView word)
{
    for (const CliOption &option : Options())
        if (option.name == word || (!option.alias.isEmpty() && option.alias == word))
            return &option;
    return nullptr;
}

const CliCommand *FindCommand(const QList<CliCommand> &commands, QStringView name)
{
    for (const CliCommand &command : commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

// The command whose own option `name` is, or null for an option of every command.
const CliCommand *OwnerOf(const QList<CliCommand> &commands, const QString &name)
{
    for (const CliCommand &command : commands)
        if (command.options.contains(name))
            return &command;
    return nullptr;
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList &words, const QList<CliCommand> &commands)
{
    ParsedCommandLine parsed;
    CliOptions &o = parsed.options;
    QStringList given; // the options named, in order
    const auto fail = [&parsed](const QString &text) {
        parsed.error = text;
        return parsed;
    };
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QString &word = words[k];
        if (o.command && o.command->runAlone) {
            o.arguments << word;
            continue;
        }
        // A lone "-" is an argument (standard input), not an option.
        if (!word.startsWith(u'-') || word.size() == 1) {
            if (o.command) {
                o.arguments << word;
                continue;
            }
            o.command = FindCommand(commands, word);
            if (!o.command)
                return fail(QStringLiteral("unknown command \"%1\"").arg(word));
            continue;
        }
        const qsizetype equals = word.startsWith(u"--") ? word.indexOf(QLatin1Char('=')) : -1;
        const QString name = equals < 0 ? word : word.left(equals);
        const CliOption *option = FindOption(name);
        if (!option)
            return fail(QStringLiteral("unknown option %1").arg(name));
        QString value;
        if (!option->value.isEmpty()) {
            if (equals >= 0)
                value = word.mid(equals + 1);
            else if (k + 1 < words.size())
                value = words[++k];
            else
                return fail(QStringLiteral("%1 wants a value").arg(name));
        } else if (equals >= 0) {
            return fail(QStringLiteral("%1 takes no value").arg(name));
        }
        const QString error = option->take(value, o);
        if (!error.isEmpty())
            return fail(error);
        given << option->name;
    }
    if (o.help)
        return parsed;
    if (!o.command)
        return fail(QStringLiteral("no command given"));
    for (const QString &name : std::as_const(given)) {
        const CliCommand *owner = OwnerOf(commands, name);
        if (owner && owner != o.command)
            return fail(QStringLiteral("%1 belongs to %2").arg(name, owner->name));
    }
    return parsed;
}

std::optional<ScanRange> ParseScanRange(const QStringList &arguments, QString *error)
{
    ScanRange range;
    if (arguments.size() > 2) {
        *error = QStringLiteral("scan takes at most FROM and TO");
        return std::nullopt;
    }
    int *ends[] = {&range.first, &range.last};
    for (qsizetype k = 0; k < arguments.size(); ++k) {
        const std::optional<int> address = NumberIn(arguments[k], 0, 250);
        if (!address) {
            *error = QStringLiteral("scan: \"%1\" is no primary address of 0..250").arg(arguments[k]);
            return std::nullopt;
        }
        *ends[k] = *address;
    }
    return range;
}

std::optional<MeterTarget> ParseTarget(const QString &text, QString *error)
{
    MeterTarget target;
    if (text.size() == 8 && IsDigits(text)) {
        target.id = text;
        return target;
    }
    target.address = text.size() <= 3 ? NumberIn(text, 0, 250) : std::nullopt;
    if (!target.address) {
        *error = QStringLiteral("bad target \"%1\": give a primary address of 0..250 or an 8-digit ID").arg(text);
        return std::nullopt;
    }
    return target;
}

namespace {

// One entry of the help: its head ("  scan [FROM [TO]]"), the help lines beside or below it
// at column 21, the examples at column 23.
void AddHelpEntry(QString &text, const QString &head, const QStringList &help, const QStringList &examples)
{
    constexpr qsizetype HelpColumn = 21;
    QString line = QStringLiteral("  ") + head;
    qsizetype next = 0;
    if (line.size() <= HelpColumn - 2 && !help.isEmpty()) {
        line = line.leftJustified(HelpColumn) + help.first();
        next = 1;
    }
    text += line + QLatin1Char('\n');
    for (qsizetype k = next; k < help.size(); ++k)
        text += QString(HelpColumn, QLatin1Char(' ')) + help[k] + QLatin1Char('\n');
    for (const QString &example : examples)
        text += QString(HelpColumn + 2, QLatin1Char(' ')) + example + QLatin1Char('\n');
}

QString OptionHead(const CliOption &option)
{
    const QString name = option.alias.isEmpty() ? option.name : option.alias + QStringLiteral(", ") + option.name;
    return option.value.isEmpty() ? name : name + QLatin1Char(' ') + option.value;
}

} // namespace

QString HelpText(const QList<CliCommand> &commands)
{
    QString text = QStringLiteral(
        "usage: ravset-cli [OPTIONS] COMMAND [ARGS]\n"
        "\n"
        "Scans, searches, reads and sets up a wired M-Bus from a script, with the program's own settings and engines.\n"
        "\n"
        "Commands:\n");
    for (const CliCommand &command : commands) {
        QString head = command.name;
        if (!command.arguments.isEmpty())
            head += QLatin1Char(' ') + command.arguments;
        for (const QString &name : command.options)
            if (const CliOption *option = FindOption(name))
                head += QStringLiteral(" [") + OptionHead(*option) + QLatin1Char(']');
        AddHelpEntry(text, head, command.help, command.examples);
    }
    for (const QString &section : {ChannelSection, AccountSection, OutputSection}) {
        text += QLatin1Char('\n') + section + QLatin1Char('\n');
        for (const CliOption &option : Options())
            if (option.section == section)
                AddHelpEntry(text, OptionHead(option), option.help, option.examples);
    }
    text += QStringLiteral(
        "\n"
        "Exit status: 0 success, 1 the command ran but no meter answered or a change was refused,\n"
        "2 a wrong command line, 3 the channel could not be opened, 4 the account may not change\n"
        "meters (unknown, wrong password, no device permission).\n");
    return text;
}

} // namespace ravset::cli
