// The decode command of ravset-decode and ravset-cli: decodes M-Bus variable-data responses
// given as hex text.
//
//   decode [--apator] [--full] HEX...   one telegram (the arguments are joined)
//   decode [--apator] [--full] -        one telegram per line of standard input
//
//   decode --radio [--key HEX32] [--keys FILE] [--format text|json] [--full] TELEGRAM...
//                                       wireless M-Bus telegrams from their L field, one per
//                                       argument (or per line of standard input with -)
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

#include "protocol/decode/RecordJson.h"
#include "protocol/decode/Telegram.h"
#include "protocol/link/HexDump.h"
#include "protocol/radio/RadioDecoder.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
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
             + QStringLiteral(" [--apator] [--full] -   (one telegram per line of standard input)\n       ") + command
             + QStringLiteral(" --radio [--key HEX32] [--keys FILE] [--format text|json] [--full] TELEGRAM...|-\n"));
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
             u"\n"
             u"  --radio    the telegrams are wireless M-Bus telegrams as a receiver hands them\n"
             u"             over, from the L field on, with or without the block CRCs (checked);\n"
             u"             one per argument (bytes typed with spaces between them are joined)\n"
             u"  --key HEX32   an AES-128 key (32 hex digits) tried on every encrypted telegram\n"
             u"  --keys FILE   keys by meter: one \"ID KEY\" a line (8 and 32 hex digits)\n"
             u"  --format json print the radio telegrams as a JSON array, one object each, with\n"
             u"             manufacturer, id, version, deviceType, ci, security, accessNumber,\n"
             u"             status, longHeader, records (value, unit, quantity, storage,\n"
             u"             tariff, function, dif, vif, vife), or error with the reason\n"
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

// The records (or with `full` the report lines) and the main value, wired or radio alike.
void PrintRecords(const RecordWalk &walk, bool full, const QString &mainValue, const QString &mainUnit)
{
    if (full) {
        for (const QString &line : walk.reportLines)
            Out.line(line);
    } else {
        for (const DecodedRecord &r : walk.records)
            Out.fields({r.number, r.value, r.unit, r.quantity, r.difBytes, r.vif, r.vifeBytes});
    }
    Out.text(u"Main value: ");
    Out.fields({mainValue, mainUnit});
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
    PrintRecords(decoded.walk, options.fullRead, decoded.mainValue, decoded.mainUnit);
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

// --- radio telegrams ---

struct RadioRun {
    radio::RadioKeyring keys;
    DecodeOptions options;
    bool json = false;
    QJsonArray objects;
};

QJsonObject IdentityJson(const radio::RadioIdentity &i)
{
    return {{QStringLiteral("manufacturer"), i.manufacturer},
            {QStringLiteral("id"), i.id},
            {QStringLiteral("version"), i.version},
            {QStringLiteral("deviceType"), i.deviceType},
            {QStringLiteral("deviceTypeText"), i.deviceTypeText()}};
}

QJsonObject RadioJson(const radio::RadioTelegram &t)
{
    QJsonObject o;
    if (t.linkRead) {
        o = IdentityJson(t.link);
        o.insert(QStringLiteral("c"), t.cField);
        o.insert(QStringLiteral("frameFormat"), radio::FrameFormatText(t.format));
        o.insert(QStringLiteral("ci"), t.ci ? QJsonValue(*t.ci) : QJsonValue::Null);
        o.insert(QStringLiteral("security"), t.securityText());
        o.insert(QStringLiteral("securityMode"), t.securityMode);
        o.insert(QStringLiteral("accessNumber"), t.accessNumber ? QJsonValue(*t.accessNumber) : QJsonValue::Null);
        o.insert(QStringLiteral("status"), t.status ? QJsonValue(HexByte(std::uint8_t(*t.status))) : QJsonValue::Null);
        if (t.extendedLink) {
            QJsonObject ell{{QStringLiteral("ci"), t.extendedLink->ci},
                            {QStringLiteral("communicationControl"), t.extendedLink->communicationControl},
                            {QStringLiteral("accessNumber"), t.extendedLink->accessNumber},
                            {QStringLiteral("encrypted"), t.extendedLink->encrypted}};
            if (t.extendedLink->sessionNumber)
                ell.insert(QStringLiteral("sessionNumber"), qint64(*t.extendedLink->sessionNumber));
            o.insert(QStringLiteral("extendedLinkLayer"), ell);
        }
        if (t.longHeader)
            o.insert(QStringLiteral("longHeader"), IdentityJson(*t.longHeader));
        QJsonArray records;
        for (const DecodedRecord &r : t.walk.records)
            records.append(RecordJson(r));
        o.insert(QStringLiteral("records"), records);
        o.insert(QStringLiteral("value"), t.mainValue);
        o.insert(QStringLiteral("unit"), t.mainUnit);
    }
    if (!t.error.isEmpty())
        o.insert(QStringLiteral("error"), t.error);
    return o;
}

// One radio telegram as hex text; true when it was decoded whole.
bool DecodeRadio(std::string_view hexText, RadioRun &run)
{
    QByteArray bytes;
    if (!ParseHex(hexText, bytes)) {
        const QString message = QStringLiteral("Not a telegram in hex digits: ")
                                + QString::fromLatin1(hexText.data(), qsizetype(hexText.size()));
        if (run.json)
            run.objects.append(QJsonObject{{QStringLiteral("error"), message}});
        else
            Message(message);
        return false;
    }
    const radio::RadioTelegram t = radio::DecodeRadioTelegram(bytes, run.keys, run.options);
    if (run.json) {
        run.objects.append(RadioJson(t));
        return t.decoded();
    }
    for (const QString &line : t.headerLines())
        Out.line(line);
    if (!t.error.isEmpty()) {
        Message(QStringLiteral("Not decoded: ") + t.error);
        return false;
    }
    PrintRecords(t.walk, run.options.fullRead, t.mainValue, t.mainUnit);
    return true;
}

// Reads a key file into `keys`; false (with the reason on standard error) when it cannot be
// read. Lines that are not keys are named by their number, never shown.
bool ReadKeyFile(const QString &name, radio::RadioKeyring &keys)
{
    QFile file(name);
    if (QFileInfo(name).size() > radio::MaxKeyFileBytes) {
        Message(QStringLiteral("Key file %1 is larger than %2 bytes").arg(name).arg(radio::MaxKeyFileBytes));
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        Message(QStringLiteral("Cannot read the key file %1: %2").arg(name, file.errorString()));
        return false;
    }
    const radio::KeyFile read = radio::ParseKeyFile(file.read(radio::MaxKeyFileBytes), QFileInfo(name).fileName());
    for (const QString &error : read.errors)
        Message(QStringLiteral("Key file %1: %2").arg(name, error));
    for (const QString &id : read.keys.ids())
        for (const radio::RadioKeyring::Key &k : read.keys.candidates(id))
            keys.add(id, k.key, k.source);
    return true;
}

int RunRadio(const std::vector<std::string> &telegrams, bool fromStdin, RadioRun &run)
{
    bool allDecoded = true;
    if (fromStdin) {
        LineReader reader;
        std::string_view line;
        bool tooLong = false;
        while (reader.next(line, tooLong)) {
            line = Trimmed(line);
            if (tooLong || line.empty()) {
                allDecoded = allDecoded && !tooLong;
                continue;
            }
            if (DecodeRadio(line, run)) {
                if (!run.json)
                    Out.put('\n');
            } else {
                allDecoded = false;
            }
            Out.flushIfFull();
            Err.flush();
        }
        allDecoded = allDecoded && !reader.failed();
    } else {
        for (const std::string &t : telegrams) {
            allDecoded = DecodeRadio(t, run) && allDecoded;
            if (!run.json && &t != &telegrams.back())
                Out.put('\n');
        }
    }
    if (run.json)
        Out.lines(QString::fromUtf8(QJsonDocument(run.objects).toJson(QJsonDocument::Indented)));
    return allDecoded ? 0 : 1;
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
    bool radioMode = false;
    std::string hexText;
    std::vector<std::string> telegrams; // radio: one per argument, bytes typed apart joined
    RadioRun radioRun;
    QString keyFile;
    std::optional<radio::AesKey> key;
    bool formatGiven = false;
    const auto usage = [&command] {
        PrintUsage(Err, command);
        Err.flush();
        return 2;
    };
    for (size_t k = 0; k < args.size(); ++k) {
        const std::string_view arg = args[k];
        const bool hasValue = k + 1 < args.size();
        if (arg == "--apator")
            options.decodeApator = true;
        else if (arg == "--full")
            options.fullRead = true;
        else if (arg == "--radio")
            radioMode = true;
        else if (arg == "--key" && hasValue) {
            const std::string_view value = args[++k];
            key = radio::ParseAesKey(QString::fromLatin1(value.data(), qsizetype(value.size())));
            if (!key) {
                // Never echoed: it may be a key with one digit wrong.
                Message(command + QStringLiteral(": --key wants 32 hex digits"));
                return usage();
            }
        } else if (arg == "--keys" && hasValue) {
            const std::string_view value = args[++k];
            keyFile = QString::fromLocal8Bit(value.data(), qsizetype(value.size()));
        } else if (arg == "--format" && hasValue) {
            const std::string_view value = args[++k];
            if (value != "json" && value != "text")
                return usage();
            radioRun.json = value == "json";
            formatGiven = true;
        } else if (arg == "-")
            fromStdin = true;
        else if (arg == "-h" || arg == "--help") {
            PrintHelp(command);
            Out.flush();
            return 0;
        } else if (arg.starts_with("--")) {
            return usage();
        } else {
            hexText.append(arg).push_back(' ');
            if (arg.size() <= 2 && !telegrams.empty())
                telegrams.back().append(arg);
            else
                telegrams.emplace_back(arg);
        }
    }
    if (fromStdin == !hexText.empty())
        return usage();
    if (!radioMode && (key || !keyFile.isEmpty() || formatGiven)) {
        Message(command + QStringLiteral(": --key, --keys and --format are for --radio telegrams"));
        return usage();
    }
    if (radioMode) {
        radioRun.options = options;
        if (key)
            radioRun.keys.addForEveryMeter(*key, QStringLiteral("--key"));
        if (!keyFile.isEmpty() && !ReadKeyFile(keyFile, radioRun.keys)) {
            Err.flush();
            return 2;
        }
        const int status = RunRadio(telegrams, fromStdin, radioRun);
        Err.flush();
        Out.flush();
        return status;
    }
    const int status = fromStdin ? DecodeStandardInput(options) : DecodeOne(Trimmed(hexText), options) ? 0 : 1;
    // Messages of the last telegram come before its output, as they do for every other one.
    Err.flush();
    Out.flush();
    return status;
}

} // namespace ravset
