// The decode command of ravset-decode and ravset-cli: decodes M-Bus variable-data responses
// given as hex text.
//
//   decode [--apator] [--full] HEX...   one telegram (the arguments are joined)
//   decode [--apator] [--full] -        one telegram per line of standard input
//
// A telegram may also be given as a whole "Respond: ..." line of the activity log.
// An accepted telegram prints its header lines, its record list (or with --full the report
// lines of a full read) and its main value on standard output, then exits 0; control
// characters in the texts are printed as ".". A rejected one prints its check messages on
// standard error and nothing on standard output, and exits 1.
//
// Standard input is read in large blocks and every output goes through one buffer per
// stream, written when it is full and whenever the tool is about to wait for more input, so
// a file decodes at the decoder's speed and a line typed at a terminal is answered at once.
#include "DecodeCommand.h"

#include "protocol/decode/Telegram.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <unistd.h>

using namespace ravset;

namespace {

// Output of one stream, collected in one buffer. Texts are written as UTF-8 with their
// control characters (U+0000..U+001F, U+007F..U+009F) as ".": texts taken from the telegram
// (plain-text units, LVAR strings) may hold any byte, and so no tab or line break in a value
// splits a record line and no escape sequence reaches the terminal.
class Output {
public:
    explicit Output(int fd) : m_fd(fd), m_buffer(new char[Capacity]) {}
    Output(const Output &) = delete;
    Output &operator=(const Output &) = delete;
    ~Output() { flush(); }

    void text(QStringView text)
    {
        // At most three bytes per UTF-16 unit; a long text goes in pieces.
        for (; text.size() > MaxPiece; text = text.sliced(MaxPiece))
            encode(text.first(MaxPiece));
        encode(text);
    }
    void put(char c)
    {
        *room(1) = c;
        ++m_size;
    }
    void line(QStringView text)
    {
        this->text(text);
        put('\n');
    }
    // The tool's own text of several lines: each line cleaned as any text, the breaks kept.
    void lines(QStringView text)
    {
        for (qsizetype end = text.indexOf(u'\n'); end >= 0; end = text.indexOf(u'\n')) {
            line(text.first(end));
            text = text.sliced(end + 1);
        }
        this->text(text);
    }
    // The texts joined by tabs, as one line.
    void fields(std::initializer_list<QStringView> texts)
    {
        bool first = true;
        for (const QStringView t : texts) {
            if (!first)
                put('\t');
            first = false;
            text(t);
        }
        put('\n');
    }
    void flushIfFull()
    {
        if (m_size >= FlushSize)
            flush();
    }
    void flush()
    {
        const char *data = m_buffer.get();
        size_t left = m_size;
        while (left > 0) {
            const ssize_t written = ::write(m_fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                break; // nowhere to write to: the output is lost, as with any stream
            data += written;
            left -= size_t(written);
        }
        m_size = 0;
    }

private:
    static constexpr size_t FlushSize = 1 << 16;
    static constexpr size_t Capacity = 1 << 20;
    static constexpr qsizetype MaxPiece = Capacity / 3;

    void encode(QStringView text)
    {
        char *out = room(size_t(text.size()) * 3);
        const char16_t *c = text.utf16();
        const char16_t *end = c + text.size();
        for (; c != end; ++c) {
            if (*c >= 0x20 && *c < 0x7F) {
                *out++ = char(*c);
            } else if (*c < 0xA0) {
                *out++ = '.';
            } else if (*c < 0x800) {
                *out++ = char(0xC0 | (*c >> 6));
                *out++ = char(0x80 | (*c & 0x3F));
            } else if (*c < 0xD800 || *c > 0xDFFF) {
                *out++ = char(0xE0 | (*c >> 12));
                *out++ = char(0x80 | ((*c >> 6) & 0x3F));
                *out++ = char(0x80 | (*c & 0x3F));
            } else {
                // Surrogates (never in the decoder's texts): Qt's conversion pairs them.
                const char16_t *run = c;
                while (run != end && *run >= 0xD800 && *run <= 0xDFFF)
                    ++run;
                const QByteArray utf8 = QStringView(c, run).toUtf8();
                out = std::copy(utf8.cbegin(), utf8.cend(), out);
                c = run - 1;
            }
        }
        m_size = size_t(out - m_buffer.get());
    }

    // Where `n` more bytes (at most Capacity) go.
    char *room(size_t n)
    {
        if (m_size + n > Capacity)
            flush();
        return m_buffer.get() + m_size;
    }

    int m_fd;
    std::unique_ptr<char[]> m_buffer;
    size_t m_size = 0;
};

Output Out(STDOUT_FILENO);
Output Err(STDERR_FILENO);

// A message on standard error, after everything printed so far on standard output, so that
// both keep their order when they go to the same place.
void Message(QStringView text)
{
    Out.flush();
    Err.line(text);
}

void PrintUsage(Output &out, const QString &command)
{
    out.lines(QStringLiteral("usage: ") + command + QStringLiteral(" [--apator] [--full] HEX...\n       ") + command
             + QStringLiteral(" [--apator] [--full] -   (one telegram per line of standard input)\n"));
}

void PrintHelp(const QString &command)
{
    PrintUsage(Out, command);
    Out.lines(u"\n"
             u"Decodes M-Bus variable-data responses (RSP_UD long frames) given as hex digits, with\n"
             u"or without spaces, or as a whole \"Respond: ...\" line copied from the activity log.\n"
             u"Prints the header lines, the record list (number, value, unit, quantity, DIF and\n"
             u"DIFE bytes, VIF, VIFE bytes; tab-separated) and the main value of each accepted\n"
             u"telegram; the check messages of a rejected one go to standard error.\n"
             u"\n"
             u"  HEX...     one telegram; the arguments are joined\n"
             u"  -          read standard input instead: one telegram per line, an empty line after\n"
             u"             each accepted one, blank lines skipped\n"
             u"  --apator   take the volume out of the manufacturer block of Apator meters relayed\n"
             u"             by the Orvo receiver (the setting \"Decode Apator wMbus from Orvo\")\n"
             u"  --full     print the report lines of a full read in place of the record list\n"
             u"  -h, --help print this help\n"
             u"\n"
             u"Exit status: 0 when every telegram was accepted, 1 when one was not, 2 for a wrong\n"
             u"command line.\n");
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Hex digits with spaces, tabs and line ends between them into `bytes`; false on any other
// character or an odd count. A line copied whole from the activity log keeps its
// "Respond: " label, which is skipped.
bool ParseHex(std::string_view text, QByteArray &bytes)
{
    static constexpr std::string_view logLabel = "Respond:";
    if (text.starts_with(logLabel))
        text.remove_prefix(logLabel.size());
    bytes.resize(qsizetype(text.size() / 2));
    char *out = bytes.data();
    int high = -1;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        const int digit = HexValue(c);
        if (digit < 0)
            return false;
        if (high < 0) {
            high = digit;
        } else {
            *out++ = char(high << 4 | digit);
            high = -1;
        }
    }
    if (high >= 0)
        return false;
    bytes.resize(out - bytes.constData());
    return true;
}

// Decodes one telegram given as hex text (trimmed); true when it was accepted.
bool DecodeOne(std::string_view hexText, const DecodeOptions &options)
{
    static QByteArray frame; // one buffer for every telegram
    if (!ParseHex(hexText, frame)) {
        Message(QStringLiteral("Not a telegram in hex digits: ")
                + QString::fromLatin1(hexText.data(), qsizetype(hexText.size())));
        return false;
    }
    const DecodedTelegram decoded = DecodeTelegram(frame, options);
    for (const QString &line : decoded.logLines)
        Message(line);
    if (!decoded.usable)
        return false;

    const ResponseHeader &h = decoded.header;
    Out.text(u"ID:");
    Out.text(h.id);
    Out.text(u", Mfr: ");
    Out.text(h.manufacturer);
    Out.text(u", Main medium: ");
    Out.line(h.medium);
    Out.text(u"Access counter: ");
    Out.text(h.accessNumber);
    Out.text(u", Status: ");
    Out.text(h.status);
    Out.text(u", Model: ");
    Out.line(h.model);
    if (options.fullRead) {
        for (const QString &line : decoded.walk.reportLines)
            Out.line(line);
    } else {
        for (const DecodedRecord &r : decoded.walk.records)
            Out.fields({r.number, r.value, r.unit, r.quantity, r.difBytes, r.vif, r.vifeBytes});
    }
    Out.text(u"Main value: ");
    Out.fields({decoded.mainValue, decoded.mainUnit});
    return true;
}

// Lines of standard input, read in large blocks. A line longer than any telegram could be
// written in is not kept: it is reported and skipped.
class LineReader {
public:
    static constexpr size_t MaxLine = 65536;

    // True when reading failed (the failure was reported); the lines before it were given.
    bool failed() const { return m_failed; }

    // The next line (without its '\n'), or false at the end of the input. `tooLong` is set for
    // a line of more than MaxLine characters, whose text is not given.
    bool next(std::string_view &line, bool &tooLong)
    {
        tooLong = false;
        for (;;) {
            const char *begin = m_block.get() + m_start;
            const char *end = m_block.get() + m_end;
            const auto *newline = static_cast<const char *>(std::memchr(begin, '\n', size_t(end - begin)));
            if (newline || (m_eof && (begin != end || m_skipping))) {
                const char *lineEnd = newline ? newline : end;
                m_start = newline ? m_start + size_t(newline - begin) + 1 : m_end;
                tooLong = m_skipping || size_t(lineEnd - begin) > MaxLine;
                m_skipping = false;
                line = tooLong ? std::string_view() : std::string_view(begin, size_t(lineEnd - begin));
                return true;
            }
            if (m_eof)
                return false;
            // Keep the unfinished line at the front, or drop it once it is too long.
            if (m_skipping || size_t(end - begin) > MaxLine) {
                m_skipping = true;
                m_start = m_end = 0;
            } else {
                std::memmove(m_block.get(), begin, size_t(end - begin));
                m_end -= m_start;
                m_start = 0;
            }
            fill();
        }
    }

private:
    void fill()
    {
        // Whatever waits to be written goes out before the tool waits for more input.
        Out.flush();
        Err.flush();
        for (;;) {
            const ssize_t got = ::read(STDIN_FILENO, m_block.get() + m_end, MaxLine + BlockSize - m_end);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                Message(QStringLiteral("Cannot read standard input: ") + QString::fromLocal8Bit(std::strerror(errno)));
                m_failed = true;
                m_eof = true;
            } else if (got == 0) {
                m_eof = true;
            }
            m_end += size_t(std::max<ssize_t>(got, 0));
            return;
        }
    }

    // Room for an unfinished line and a whole block after it.
    static constexpr size_t BlockSize = 1 << 20;
    std::unique_ptr<char[]> m_block{new char[MaxLine + BlockSize]};
    size_t m_start = 0;
    size_t m_end = 0;
    bool m_eof = false;
    bool m_failed = false;
    bool m_skipping = false;
};

int DecodeStandardInput(const DecodeOptions &options)
{
    bool allAccepted = true;
    LineReader reader;
    std::string_view line;
    bool tooLong = false;
    while (reader.next(line, tooLong)) {
        if (tooLong) {
            Message(QStringLiteral("Not a telegram in hex digits: a line of more than %1 characters")
                        .arg(LineReader::MaxLine));
            allAccepted = false;
            continue;
        }
        line = Trimmed(line);
        if (line.empty())
            continue;
        if (DecodeOne(line, options))
            Out.put('\n');
        else
            allAccepted = false;
        Out.flushIfFull();
        Err.flush();
    }
    return allAccepted && !reader.failed() ? 0 : 1;
}

} // namespace

namespace ravset {

int RunDecodeCommand(const std::vector<std::string_view> &args, const QString &command)
{
    DecodeOptions options;
    options.decimalSeparator = QStringLiteral(".");
    // Only what is printed is built.
    options.echoResponse = false;
    options.reportRows = false;
    bool fromStdin = false;
    std::string hexText;
    for (const std::string_view arg : args) {
        if (arg == "--apator")
            options.decodeApator = true;
        else if (arg == "--full")
            options.fullRead = true;
        else if (arg == "-")
            fromStdin = true;
        else if (arg == "-h" || arg == "--help") {
            PrintHelp(command);
            Out.flush();
            return 0;
        } else if (arg.starts_with("--")) {
            PrintUsage(Err, command);
            Err.flush();
            return 2;
        } else {
            hexText.append(arg).push_back(' ');
        }
    }
    if (fromStdin == !hexText.empty()) {
        PrintUsage(Err, command);
        Err.flush();
        return 2;
    }
    const int status = fromStdin ? DecodeStandardInput(options) : DecodeOne(Trimmed(hexText), options) ? 0 : 1;
    // Messages of the last telegram come before its output, as they do for every other one.
    Err.flush();
    Out.flush();
    return status;
}

} // namespace ravset
