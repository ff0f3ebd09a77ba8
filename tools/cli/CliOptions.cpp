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

const QStringList ValueOptions{QStringLiteral("--settings"), QStringLiteral("--serial"),  QStringLiteral("--lan"),
                               QStringLiteral("--tolvar"),   QStringLiteral("--listen"),  QStringLiteral("--timeout"),
                               QStringLiteral("--retries"),  QStringLiteral("--format"),  QStringLiteral("--log"),
                               QStringLiteral("--order"),    QStringLiteral("--pattern")};

const QStringList Commands{QStringLiteral("scan"),        QStringLiteral("search"), QStringLiteral("read"),
                           QStringLiteral("set-address"), QStringLiteral("set-id"), QStringLiteral("set-baud"),
                           QStringLiteral("decode")};

// The error text of one option with its value, or empty when it was taken.
QString TakeOption(const QString &option, const QString &value, CliOptions &o)
{
    if (option == u"--settings") {
        o.settingsFile = value;
    } else if (option == u"--serial" || option == u"--lan" || option == u"--tolvar" || option == u"--listen") {
        return ParseChannel(option, value, o.channel);
    } else if (option == u"--timeout") {
        o.timeoutMs = NumberIn(value, 300, 30000);
        if (!o.timeoutMs)
            return QStringLiteral("--timeout wants milliseconds 300..30000, not \"%1\"").arg(value);
    } else if (option == u"--retries") {
        o.retries = NumberIn(value, 0, 9);
        if (!o.retries)
            return QStringLiteral("--retries wants 0..9, not \"%1\"").arg(value);
    } else if (option == u"--format") {
        if (value == u"text")
            o.format = OutputFormat::Text;
        else if (value == u"csv")
            o.format = OutputFormat::Csv;
        else if (value == u"json")
            o.format = OutputFormat::Json;
        else
            return QStringLiteral("--format wants text, csv or json, not \"%1\"").arg(value);
    } else if (option == u"--log") {
        o.logFile = value;
    } else if (option == u"--order") {
        if (value != u"msb" && value != u"lsb")
            return QStringLiteral("--order wants msb or lsb, not \"%1\"").arg(value);
        o.order = value;
    } else if (option == u"--pattern") {
        const std::optional<DigitPattern> pattern = PatternFromText(value);
        if (!pattern)
            return QStringLiteral("--pattern wants 8 characters of 0-9 and F (F for any digit), not \"%1\"").arg(value);
        o.pattern = PatternText(*pattern);
    }
    return {};
}

} // namespace

ParsedCommandLine ParseCommandLine(const QStringList &words)
{
    ParsedCommandLine parsed;
    CliOptions &o = parsed.options;
    const auto fail = [&parsed](const QString &text) {
        parsed.error = text;
        return parsed;
    };
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QString &word = words[k];
        if (o.command == u"decode") {
            o.arguments << word;
            continue;
        }
        if (word == u"-h" || word == u"--help") {
            o.help = true;
        } else if (word == u"-v") {
            o.verbose = true;
        } else if (word == u"--full") {
            o.full = true;
        } else if (word == u"--nke") {
            o.nke = true;
        } else if (word.startsWith(u"--")) {
            const qsizetype equals = word.indexOf(QLatin1Char('='));
            const QString option = equals < 0 ? word : word.left(equals);
            if (!ValueOptions.contains(option))
                return fail(QStringLiteral("unknown option %1").arg(option));
            QString value;
            if (equals >= 0)
                value = word.mid(equals + 1);
            else if (k + 1 < words.size())
                value = words[++k];
            else
                return fail(QStringLiteral("%1 wants a value").arg(option));
            const QString error = TakeOption(option, value, o);
            if (!error.isEmpty())
                return fail(error);
        } else if (word.startsWith(u'-') && word.size() > 1) {
            return fail(QStringLiteral("unknown option %1").arg(word));
        } else if (o.command.isEmpty()) {
            if (!Commands.contains(word))
                return fail(QStringLiteral("unknown command \"%1\"").arg(word));
            o.command = word;
        } else {
            o.arguments << word;
        }
    }
    if (o.help)
        return parsed;
    if (o.command.isEmpty())
        return fail(QStringLiteral("no command given"));
    if (o.full && o.command != u"read")
        return fail(QStringLiteral("--full belongs to read"));
    if (!o.order.isEmpty() && o.command != u"search")
        return fail(QStringLiteral("--order belongs to search"));
    if (!o.pattern.isEmpty() && o.command != u"search")
        return fail(QStringLiteral("--pattern belongs to search"));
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

QString HelpText()
{
    return QStringLiteral(
        "usage: ravset-cli [OPTIONS] COMMAND [ARGS]\n"
        "\n"
        "Scans, searches, reads and sets up a wired M-Bus from a script, with the program's own settings and engines.\n"
        "\n"
        "Commands:\n"
        "  scan [FROM [TO]]   primary scan of the addresses FROM..TO (default 0..250), with the\n"
        "                     settings' retries and global initialization; one result per meter\n"
        "                       ravset-cli --serial /dev/ttyUSB0,2400 scan 1 20\n"
        "  read TARGET [--full]\n"
        "                     reads one meter: TARGET is a primary address (0..250) or an 8-digit\n"
        "                     ID (selected by its secondary address, then read at FDh); --full gives\n"
        "                     every record; a meter of several telegrams gives them all\n"
        "                       ravset-cli --lan 127.0.0.1:10001 --format json read 12345678 --full\n"
        "  search [--order msb|lsb] [--pattern PATTERN]\n"
        "                     secondary wildcard search, collisions resolved as the window's\n"
        "                     \"Find all\" does; one result per meter, with its ID and address.\n"
        "                     PATTERN (default FFFFFFFF) is 8 characters of 0-9 and F, most\n"
        "                     significant first, F for any digit: only its F positions are searched\n"
        "                       ravset-cli --settings ravset.ini --format json search --order lsb\n"
        "                       ravset-cli --lan 127.0.0.1:10001 search --pattern 1234FFFF\n"
        "  set-address TARGET NEW\n"
        "                     gives the meter the primary address NEW (0..249), selected by its\n"
        "                     ID, and reads it at NEW to confirm\n"
        "                       ravset-cli --lan 127.0.0.1:10001 set-address 5 20\n"
        "  set-id TARGET NEWID\n"
        "                     gives the meter the ID NEWID (8 digits) and reads it again to confirm\n"
        "                       ravset-cli --lan 127.0.0.1:10001 set-id 5 12345678\n"
        "  set-baud TARGET BAUD\n"
        "                     sets the meter's speed (300, 2400, 4800...) and reads it at that\n"
        "                     speed to confirm (on a serial port the line follows)\n"
        "                       ravset-cli --serial /dev/ttyUSB0,2400 set-baud 5 300\n"
        "  decode [HEX...|-]  decodes telegrams given as hex digits or, with -, one per line of\n"
        "                     standard input (see ravset-cli decode --help)\n"
        "                       ravset-cli decode 68 03 03 68 08 05 72 ...\n"
        "\n"
        "Channel (replaces the one of the settings file; one of them is needed):\n"
        "  --settings FILE    the program's own settings file (\"ravset.ini\")\n"
        "                       ravset-cli --settings ravset.ini scan\n"
        "  --serial DEVICE[,BAUD[,PARITY]]\n"
        "                     a serial port; PARITY none, even, odd, mark or space\n"
        "                       ravset-cli --serial /dev/ttyUSB0,2400,even read 5\n"
        "  --lan HOST:PORT    the LAN serial adapter\n"
        "                       ravset-cli --lan 10.0.0.7:10001 scan\n"
        "  --tolvar HOST:PORT[,NETNUMBER]\n"
        "                     the Tolvar-2 server, through the gateway NETNUMBER (a.b.c.d)\n"
        "                       ravset-cli --tolvar 10.0.0.8:10002,1.2.3.4 read 5\n"
        "  --listen PORT      waits for one gateway to connect on PORT, then runs the command\n"
        "                       ravset-cli --listen 59615 scan\n"
        "  --timeout MS       response timeout, 300..30000 ms     e.g. --timeout 800\n"
        "  --retries N        retries of an unanswered request, 0..9   e.g. --retries 2\n"
        "  --nke              send SND_NKE before each read by primary address\n"
        "                     (scan, read ADDRESS)   e.g. --nke read 13\n"
        "\n"
        "Output:\n"
        "  --format F         text (aligned columns, default), csv (the meter table's file, with\n"
        "                     the settings' separators) or json (one object per meter; with read\n"
        "                     --full its records, each with function, storage, tariff, subunit,\n"
        "                     value, unit, quantity and its DIF, VIF and VIFE bytes)\n"
        "                       ravset-cli --settings ravset.ini --format csv scan > meters.csv\n"
        "  --log FILE         writes the activity log lines to FILE   e.g. --log scan.log\n"
        "  -v                 prints the activity log lines on standard error as they happen\n"
        "  -h, --help         prints this help\n"
        "\n"
        "Exit status: 0 success, 1 the command ran but no meter answered or a change was refused,\n"
        "2 a wrong command line, 3 the channel could not be opened.\n");
}

} // namespace ravset::cli
