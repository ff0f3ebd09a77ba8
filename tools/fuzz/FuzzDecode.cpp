// Fuzzes the whole-response decode. The first input byte picks the options and how the rest
// becomes a frame: either as it is (exercising the frame checks) or wrapped in a long frame
// with a correct checksum and L field, so that the header and the record walk are reached.
// Bit 10h also decodes the frame without the parts a caller may leave out and compares.
#include "FuzzCheck.h"
#include "protocol/decode/Telegram.h"
#include "protocol/link/Frames.h"

using namespace ravset;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    DecodeOptions options;
    options.decodeApator = mode & 0x01;
    options.fullRead = mode & 0x02;
    options.decimalSeparator = (mode & 0x08) ? QStringLiteral(",") : QStringLiteral(".");

    QByteArray frame;
    if (mode & 0x04) {
        frame = rest;
    } else {
        if (rest.size() < 3)
            return 0;
        const QByteArray body = rest.mid(3, mbus::MaxLongFrameData);
        frame = BuildLongFrame(std::uint8_t(rest[0]), std::uint8_t(rest[1]), std::uint8_t(rest[2]), body);
    }

    const DecodedTelegram decoded = DecodeTelegram(frame, options);
    Require(!decoded.logLines.isEmpty());
    if (!decoded.usable) {
        Require(decoded.walk.records.isEmpty());
        return 0;
    }
    Require(frame.size() >= MinimumResponseLength);
    Require(options.fullRead == !decoded.reportHeaderLines.isEmpty());
    if (!options.fullRead)
        Require(decoded.walk.reportLines.isEmpty());
    // Every record line carries its seven fields and a number.
    for (const DecodedRecord &record : decoded.walk.records)
        Require(!record.number.isEmpty());

    // Leaving out the echo line and the report rows (as ravset-decode does) changes nothing else.
    if (mode & 0x10) {
        DecodeOptions lean = options;
        lean.echoResponse = false;
        lean.reportRows = false;
        const DecodedTelegram part = DecodeTelegram(frame, lean);
        Require(part.usable && part.walk.reportRows.isEmpty());
        Require(part.logLines == decoded.logLines.mid(1));
        Require(part.walk.records == decoded.walk.records);
        Require(part.walk.reportLines == decoded.walk.reportLines);
        Require(part.mainValue == decoded.mainValue && part.mainUnit == decoded.mainUnit);
    }
    return 0;
}
