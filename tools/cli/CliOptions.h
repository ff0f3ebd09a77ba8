#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>
#include <vector>

namespace ravset::cli {

class CliSession;

enum class OutputFormat { Text, Csv, Json };

// One command of the tool, a row of its command table (`Commands()` in CliCommands.h).
struct CliCommand {
    QString name;          // the word that names it: "scan"
    QString arguments;     // its arguments as the help shows them: "[FROM [TO]]"
    QStringList options;   // the options that belong to it alone ("--full"); the others belong to all
    QStringList help;      // what it does, one help line each
    QStringList examples;  // command lines shown below the help
    // It changes meters: where there are accounts it needs --user with the device permission.
    bool changesMeters = false;
    // Runs it through the session on the opened channel (the bus commands).
    void (CliSession::*start)() = nullptr;
    // Runs it on its own words as they came, without channel or session (decode): every word
    // after the command's name is its own, options included. Returns the exit status.
    int (*runAlone)(const std::vector<std::string_view> &words) = nullptr;
};

// The channel given on the command line; it replaces the settings file's choice.
struct ChannelChoice {
    enum Kind { None, Serial, Lan, Tolvar, Listen } kind = None;
    QString device;    // --serial
    QString baud;      // --serial, empty: the settings' speed
    QString parity;    // --serial, as the settings write it ("Even"), empty: the settings' parity
    QString host;      // --lan, --tolvar
    QString port;      // --lan, --tolvar, --listen
    QString netNumber; // --tolvar, empty: the settings' network number
};

// Everything the command line says, checked.
struct CliOptions {
    QString settingsFile;
    ChannelChoice channel;
    std::optional<int> timeoutMs;
    std::optional<int> retries;
    OutputFormat format = OutputFormat::Text;
    QString logFile;
    QString userName;    // --user: the account a command that changes meters runs as
    QString accountFile; // --users: the account file; empty for the program's own
    bool verbose = false;
    bool help = false;
    bool nke = false;
    bool fullTimeout = false; // --full-timeout: every request waits its whole response timeout

    const CliCommand *command = nullptr; // the command named, a row of the table
    QStringList arguments; // the command's words, after its name
    bool full = false;     // read --full
    QString order;         // search --order: msb, lsb, empty for the settings' order
    QString pattern;       // search --pattern: 8 characters of 0-9 and F, upper case; empty for all
};

struct ParsedCommandLine {
    CliOptions options;
    QString error; // empty when the command line is usable
};

// Parses the words after the program name against the command table. Options may come
// before or after the command; everything after a command that runs alone is its own.
ParsedCommandLine ParseCommandLine(const QStringList &words, const QList<CliCommand> &commands);

// The range of `scan [FROM [TO]]`: 0..250 each, FROM above TO allowed (the scan swaps them).
struct ScanRange {
    int first = 0;
    int last = 250;
};
std::optional<ScanRange> ParseScanRange(const QStringList &arguments, QString *error);

// A meter named on the command line: a primary address 0..250 or an 8-digit ID.
struct MeterTarget {
    std::optional<int> address;
    QString id;
};
std::optional<MeterTarget> ParseTarget(const QString &text, QString *error);

// The help, made from the command table and the option table.
QString HelpText(const QList<CliCommand> &commands);

} // namespace ravset::cli
