#include "protocol/ravelin/RavelinReplies.h"

#include <algorithm>

#include "protocol/decode/Conversions.h"
#include "protocol/decode/DataRecords.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"

namespace ravset {

namespace {

constexpr qsizetype CodeAt = 21;
constexpr qsizetype PayloadAt = 23;
constexpr qsizetype FlagsAt = 31;
constexpr qsizetype ClockAt = 37;

std::uint8_t byteAt(const QByteArray &b, qsizetype i) { return static_cast<std::uint8_t>(b.at(i)); }

// The end of the data area of a checked frame: the sum and the stop byte follow it.
qsizetype dataEnd(const QByteArray &reply) { return reply.size() - 2; }

// The frame checks of a long frame; an empty list when the frame is sound.
QStringList frameFaults(const QByteArray &reply)
{
    const FrameCheck check = CheckLongFrame(reply);
    if (check.valid)
        return {};
    return check.messages.isEmpty() ? QStringList{QStringLiteral("Wrong length in the header")} : check.messages;
}

struct FlagLine {
    qsizetype byte;
    std::uint8_t mask;
    const char *line;
};
// Bit b of the flag word is the flag the flag command sets with number b + 1
// (RavelinFlagNumber): "Return RSSI" goes out as number 4, so it is bit 3 (08h).
constexpr FlagLine flagLines[] = {
    {31, 0x01, "Search/Activate mode is ON"},
    {31, 0x02, "Timestamp in each telegram is ON"},
    {31, 0x08, "RSSI in each telegram is ON"},
    {31, 0x10, "AES-128 decryption is ON"},
    {32, 0x01, "Decode Apator is ON"},
    {32, 0x02, "Decode Techem is ON"},
    {34, 0x10, "Filter by MFR enabled"},
    {34, 0x20, "Filter by ID enabled"},
    {34, 0x40, "Filter by Medium enabled"},
};

const QString dashes = QStringLiteral("--------------------------------");

QString filterText(RavelinFilter kind, const QByteArray &entry)
{
    switch (kind) {
    case RavelinFilter::Id: {
        QString text;
        for (qsizetype i = entry.size() - 1; i >= 0; --i)
            text += HexByte(byteAt(entry, i));
        return text;
    }
    case RavelinFilter::Manufacturer:
        if (byteAt(entry, 0) == 0 && byteAt(entry, 1) == 0)
            return QStringLiteral("N/A");
        return UnpackManufacturer(byteAt(entry, 1), byteAt(entry, 0));
    case RavelinFilter::Medium:
        return MediumText(byteAt(entry, 0));
    }
    return {};
}

} // namespace

QStringList DecodeRavelinStatus(const QByteArray &reply)
{
    const bool status = reply.size() > 35 && byteAt(reply, 19) == 0x0F && byteAt(reply, 20) == 0xFF
                        && byteAt(reply, CodeAt) == ravelin::StatusCode && byteAt(reply, 22) == 0x04;
    if (!status)
        return {QStringLiteral("Not a Ravelin status telegram...")};
    QStringList lines;
    lines << QStringLiteral("Ravelin  devices info: ")
          << QStringLiteral("Devices allowed: %1").arg(byteAt(reply, 25))
          << QStringLiteral("Currently activated devices: %1").arg(byteAt(reply, 23))
          << QStringLiteral("Currently read devices: %1").arg(byteAt(reply, 24)) << dashes;
    QString word;
    for (qsizetype i = FlagsAt + 3; i >= FlagsAt; --i)
        word += HexByte(byteAt(reply, i));
    lines << QStringLiteral("Flag status: ") + word << QStringLiteral("Active flags: ");
    for (const FlagLine &flag : flagLines)
        if (byteAt(reply, flag.byte) & flag.mask)
            lines << QString::fromLatin1(flag.line);
    // A reply that ends inside the clock shows no date rather than a made-up one.
    if (reply.size() >= ClockAt + 4) {
        lines << dashes
              << QStringLiteral("Date and Time of Ravelin: ")
                     + DecodeDateTime(0x6D, QByteArrayView(reply.constData() + ClockAt, 4))
              << QString();
    }
    return lines;
}

FilterListReply DecodeFilterList(const QByteArray &reply)
{
    FilterListReply result;
    if (reply.size() <= CodeAt)
        return result;
    int entrySize = 0;
    switch (byteAt(reply, CodeAt)) {
    case ravelin::IdFilterReply: result.kind = RavelinFilter::Id; entrySize = 4; break;
    case ravelin::ManufacturerFilterReply: result.kind = RavelinFilter::Manufacturer; entrySize = 2; break;
    case ravelin::MediumFilterReply: result.kind = RavelinFilter::Medium; entrySize = 1; break;
    default: return result;
    }
    result.logLines = frameFaults(reply);
    if (!result.logLines.isEmpty()) {
        result.kind.reset();
        return result;
    }
    for (int k = 0; k < ravelin::FilterPositions; ++k) {
        const qsizetype from = PayloadAt + qsizetype(k) * entrySize;
        if (from + entrySize > dataEnd(reply)) {
            result.logLines << QStringLiteral("Exception reading filter mask - reply too short");
            break;
        }
        result.values << filterText(*result.kind, reply.mid(from, entrySize));
    }
    return result;
}

AddressListReply DecodeAddressList(const QByteArray &reply)
{
    AddressListReply result;
    result.logLines = frameFaults(reply);
    if (!result.logLines.isEmpty())
        return result;
    // The last four bytes (two fill bytes, the sum, the stop byte) are no addresses.
    for (qsizetype i = PayloadAt; i <= reply.size() - 5; ++i)
        result.addresses << byteAt(reply, i);
    return result;
}

AesKeyReply DecodeAesKey(const QByteArray &reply)
{
    AesKeyReply result;
    result.logLines = frameFaults(reply);
    if (!result.logLines.isEmpty() || PayloadAt + ravelin::KeyBytes > dataEnd(reply))
        return result;
    const QByteArray bytes = reply.mid(PayloadAt, ravelin::KeyBytes);
    if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return b == 0; })) {
        result.key = QString();
        return result;
    }
    QString key;
    key.reserve(ravelin::KeySymbols);
    for (const char b : bytes)
        key += HexByte(std::uint8_t(b));
    result.key = key;
    return result;
}

StoredMetersReply DecodeStoredMeters(const QByteArray &reply)
{
    StoredMetersReply result;
    result.logLines = frameFaults(reply);
    if (!result.logLines.isEmpty())
        return result;
    DecodeOptions options;
    for (const DecodedRecord &record : DecodeRecords(reply, options).records)
        result.ids << record.value;
    return result;
}

QString MaskedKeyDump(const QByteArray &reply)
{
    QString text = HexDump(reply.left(PayloadAt));
    for (qsizetype i = PayloadAt; i < reply.size(); ++i)
        text += QStringLiteral("** ");
    return text;
}

} // namespace ravset
