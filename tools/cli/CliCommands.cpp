#include "CliCommands.h"

#include "CliSession.h"
#include "DecodeCommand.h"

namespace ravset::cli {

namespace {
int RunDecode(const std::vector<std::string_view> &words)
{
    return RunDecodeCommand(words, QStringLiteral("ravset-cli decode"));
}
} // namespace

const QList<CliCommand> &Commands()
{
    static const QList<CliCommand> commands{
        {QStringLiteral("scan"), QStringLiteral("[FROM [TO]]"), {},
         {QStringLiteral("primary scan of the addresses FROM..TO (default 0..250), with the"),
          QStringLiteral("settings' retries and global initialization; one result per meter")},
         {QStringLiteral("ravset-cli --serial /dev/ttyUSB0,2400 scan 1 20")}, false, &CliSession::runScan, nullptr},
        {QStringLiteral("read"), QStringLiteral("TARGET"), {QStringLiteral("--full")},
         {QStringLiteral("reads one meter: TARGET is a primary address (0..250) or an 8-digit"),
          QStringLiteral("ID (selected by its secondary address, then read at FDh); --full gives"),
          QStringLiteral("every record; a meter of several telegrams gives them all")},
         {QStringLiteral("ravset-cli --lan 127.0.0.1:10001 --format json read 12345678 --full")}, false, &CliSession::runRead,
         nullptr},
        {QStringLiteral("search"), {}, {QStringLiteral("--order"), QStringLiteral("--pattern")},
         {QStringLiteral("secondary wildcard search, collisions resolved as the window's"),
          QStringLiteral("\"Find all\" does; one result per meter, with its ID and address."),
          QStringLiteral("PATTERN (default FFFFFFFF) is 8 characters of 0-9 and F, most"),
          QStringLiteral("significant first, F for any digit: only its F positions are searched")},
         {QStringLiteral("ravset-cli --settings ravset.ini --format json search --order lsb"),
          QStringLiteral("ravset-cli --lan 127.0.0.1:10001 search --pattern 1234FFFF")},
         false, &CliSession::runSearch, nullptr},
        {QStringLiteral("set-address"), QStringLiteral("TARGET NEW"), {},
         {QStringLiteral("gives the meter the primary address NEW (0..249), selected by its"),
          QStringLiteral("ID, and reads it at NEW to confirm")},
         {QStringLiteral("ravset-cli --lan 127.0.0.1:10001 set-address 5 20")}, true, &CliSession::runSetAddress, nullptr},
        {QStringLiteral("set-id"), QStringLiteral("TARGET NEWID"), {},
         {QStringLiteral("gives the meter the ID NEWID (8 digits) and reads it again to confirm")},
         {QStringLiteral("ravset-cli --lan 127.0.0.1:10001 set-id 5 12345678")}, true, &CliSession::runSetId, nullptr},
        {QStringLiteral("set-baud"), QStringLiteral("TARGET BAUD"), {},
         {QStringLiteral("sets the meter's speed (300, 2400, 4800...) and reads it at that"),
          QStringLiteral("speed to confirm (on a serial port the line follows)")},
         {QStringLiteral("ravset-cli --serial /dev/ttyUSB0,2400 set-baud 5 300")}, true, &CliSession::runSetBaud, nullptr},
        {QStringLiteral("decode"), QStringLiteral("[HEX...|-]"), {},
         {QStringLiteral("decodes telegrams given as hex digits or, with -, one per line of"),
          QStringLiteral("standard input (see ravset-cli decode --help)")},
         {QStringLiteral("ravset-cli decode 68 03 03 68 08 05 72 ...")}, false, nullptr, &RunDecode},
    };
    return commands;
}

} // namespace ravset::cli
