// Fuzzes ravset-cli's command line: the input is its words, split at NUL bytes, parsed against
// a command table shaped as the tool's (commands with their own options, one that runs alone
// on its words; the real table names the session's start functions, which bring the whole
// engine). A command line is either refused with a reason or names a command of the table,
// with no option that belongs to another one; values stay within their ranges; the scan
// range, target and search pattern checks take any word, and a pattern they accept reads
// back as the same text.
#include <QStringList>

#include "CliOptions.h"
#include "FuzzCheck.h"
#include "protocol/network/Selection.h"

using namespace ravset;
using namespace ravset::cli;
using fuzz::Require;

namespace {

int RunAlone(const std::vector<std::string_view> &) { return 0; }

const QList<CliCommand> &Table()
{
    static const QList<CliCommand> table{
        {QStringLiteral("scan"), QStringLiteral("[FROM [TO]]"), {}, {}, {}, false, nullptr, nullptr},
        {QStringLiteral("read"), QStringLiteral("TARGET"), {QStringLiteral("--full")}, {}, {}, false, nullptr, nullptr},
        {QStringLiteral("search"), {}, {QStringLiteral("--order"), QStringLiteral("--pattern")}, {}, {}, false, nullptr, nullptr},
        {QStringLiteral("set-address"), QStringLiteral("TARGET NEW"), {}, {}, {}, true, nullptr, nullptr},
        {QStringLiteral("decode"), QStringLiteral("[HEX...|-]"), {}, {}, {}, false, nullptr, &RunAlone},
    };
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QStringList words;
    for (const QByteArray &word : fuzz::Bytes(data, size).split('\0'))
        words << QString::fromUtf8(word);
    const ParsedCommandLine parsed = ParseCommandLine(words, Table());
    const CliOptions &o = parsed.options;
    if (parsed.error.isEmpty() && !o.help) {
        Require(o.command >= Table().data() && o.command < Table().data() + Table().size());
        Require(!o.full || o.command->name == u"read");
        Require((o.order.isEmpty() && o.pattern.isEmpty()) || o.command->name == u"search");
        if (!o.pattern.isEmpty())
            Require(PatternFromText(o.pattern).has_value());
        Require(!o.timeoutMs || (*o.timeoutMs >= 300 && *o.timeoutMs <= 30000));
        Require(!o.retries || (*o.retries >= 0 && *o.retries <= 9));
    }
    QString error;
    if (const std::optional<ScanRange> range = ParseScanRange(words, &error))
        Require(range->first >= 0 && range->first <= 250 && range->last >= 0 && range->last <= 250);
    for (const QString &word : words) {
        if (const std::optional<MeterTarget> target = ParseTarget(word, &error))
            Require(target->address ? (*target->address >= 0 && *target->address <= 250) : target->id.size() == 8);
        if (const std::optional<DigitPattern> pattern = PatternFromText(word))
            Require(PatternFromText(PatternText(*pattern)) == pattern);
    }
    return 0;
}
