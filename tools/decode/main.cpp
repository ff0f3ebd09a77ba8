// ravset-decode: decodes M-Bus variable-data responses given as hex text.
//
//   ravset-decode [--apator] [--full] HEX...   one telegram (the arguments are joined)
//   ravset-decode [--apator] [--full] -        one telegram per line of standard input
//
// A telegram may also be given as a whole "Respond: ..." line of the activity log.
// An accepted telegram prints its header lines, its record list (or with --full the report
// lines of a full read) and its main value on standard output, then exits 0; control
// characters in the texts are printed as ".". A rejected one prints its check messages on
// standard error and nothing on standard output, and exits 1.
#include "protocol/decode/Telegram.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <string>

using namespace ravset;

namespace {

// One output line of texts joined by tabs. Texts taken from the telegram (plain-text units,
// LVAR strings) may hold any byte: their control characters become "." so that a tab or line
// break in a value cannot split a record line and no escape sequence reaches the terminal.
void Print(std::FILE *stream, const QStringList &texts)
{
    QString line;
    for (qsizetype k = 0; k < texts.size(); ++k) {
        if (k > 0)
            line += QChar(u'\t');
        for (const QChar c : texts.at(k))
            line += c.category() == QChar::Other_Control ? QChar(u'.') : c;
    }
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stream);
    std::fputc('\n', stream);
}

void Print(std::FILE *stream, const QString &line)
{
    Print(stream, QStringList{line});
}

void PrintUsage()
{
    std::fputs("usage: ravset-decode [--apator] [--full] HEX...\n"
               "       ravset-decode [--apator] [--full] -   (one telegram per line of standard input)\n",
               stderr);
}

// Hex digits with any white space between them; false on any other character or an odd count.
// A line copied whole from the activity log keeps its "Respond: " label, which is skipped.
bool ParseHex(QByteArray text, QByteArray &bytes)
{
    static const QByteArray logLabel("Respond:");
    text = text.trimmed();
    if (text.startsWith(logLabel))
        text.remove(0, logLabel.size());
    QByteArray digits;
    digits.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        digits.append(c);
    }
    if (digits.size() % 2 != 0)
        return false;
    bytes = QByteArray::fromHex(digits);
    return true;
}

// Decodes one telegram given as hex text; true when it was accepted.
bool DecodeOne(const QByteArray &hexText, const DecodeOptions &options)
{
    QByteArray frame;
    if (!ParseHex(hexText, frame)) {
        Print(stderr, QStringLiteral("Not a telegram in hex digits: ") + QString::fromLatin1(hexText.trimmed()));
        return false;
    }
    const DecodedTelegram decoded = DecodeTelegram(frame, options);
    // The first log line echoes the bytes; the rest are the decoder's messages.
    for (qsizetype k = 1; k < decoded.logLines.size(); ++k)
        Print(stderr, decoded.logLines.at(k));
    if (!decoded.usable)
        return false;

    const ResponseHeader &h = decoded.header;
    Print(stdout, QStringLiteral("ID:") + h.id + QStringLiteral(", Mfr: ") + h.manufacturer
                      + QStringLiteral(", Main medium: ") + h.medium);
    Print(stdout, QStringLiteral("Access counter: ") + h.accessNumber + QStringLiteral(", Status: ") + h.status
                      + QStringLiteral(", Model: ") + h.model);
    if (options.fullRead) {
        for (const QString &line : decoded.walk.reportLines)
            Print(stdout, line);
    } else {
        for (const DecodedRecord &record : decoded.walk.records)
            Print(stdout, record.fields());
    }
    Print(stdout, {QStringLiteral("Main value: ") + decoded.mainValue, decoded.mainUnit});
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    DecodeOptions options;
    options.decimalSeparator = QStringLiteral(".");
    bool fromStdin = false;
    QByteArray hexText;
    for (int k = 1; k < argc; ++k) {
        const QByteArray arg(argv[k]);
        if (arg == "--apator")
            options.decodeApator = true;
        else if (arg == "--full")
            options.fullRead = true;
        else if (arg == "-")
            fromStdin = true;
        else if (arg == "-h" || arg == "--help") {
            PrintUsage();
            return 0;
        } else if (arg.startsWith("--")) {
            PrintUsage();
            return 2;
        } else
            hexText += arg + ' ';
    }
    if (fromStdin == !hexText.isEmpty()) {
        PrintUsage();
        return 2;
    }
    if (!fromStdin)
        return DecodeOne(hexText, options) ? 0 : 1;

    bool allAccepted = true;
    std::string line;
    while (std::getline(std::cin, line)) {
        const QByteArray text = QByteArray::fromStdString(line).trimmed();
        if (text.isEmpty())
            continue;
        if (DecodeOne(text, options)) {
            std::fputc('\n', stdout);
        } else {
            allAccepted = false;
        }
        std::fflush(stdout);
        std::fflush(stderr);
    }
    return allAccepted ? 0 : 1;
}
