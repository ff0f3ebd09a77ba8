#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace ravset::cli {

enum class OutputFormat { Text, Csv, Json };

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
    bool verbose = false;
    bool help = false;
    bool nke = false;

    QString command;       // scan, read, search, set-address, set-id, set-baud, decode
    QStringList arguments; // the command's words, after its name
    bool full = false;     // read --full
    QString order;         // search --order: msb, lsb, empty for the settings' order
    QString pattern;       // search --pattern: 8 characters of 0-9 and F, upper case; empty for all
};

struct ParsedCommandLine {
    CliOptions options;
    QString error; // empty when the command line is usable
};

// Parses the words after the program name. Options may come before or after the command;
// everything after `decode` is the decode command's own.
ParsedCommandLine ParseCommandLine(const QStringList &words);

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

QString HelpText();

} // namespace ravset::cli
