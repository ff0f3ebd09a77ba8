// Fuzzes the Ravelin's reply decoders and the key mask of the log lines. The first input byte
// picks how the rest becomes a reply: as it is (bit 01h, exercising the frame checks), or as
// C, A, CI and data of a long frame with a right L field and sum, so the decoders get past
// the checks. With bit 02h a key reply (0Fh FFh 9Ah 10h and 16 key bytes taken from the end
// of the input) is planted in it at a place the upper bits choose: no log line may then show
// a key byte, wherever the reply sits.
#include "FuzzCheck.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"
#include "protocol/link/KeyMask.h"
#include "protocol/ravelin/RavelinReplies.h"

using namespace ravset;
using fuzz::Require;

namespace {

constexpr qsizetype KeyLength = 16;

// No line of `lines` shows the key's hex dump.
void RequireKeyHidden(const QStringList &lines, const QString &keyDump)
{
    for (const QString &line : lines)
        Require(!line.contains(keyDump));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const QByteArray rest = fuzz::Bytes(data + 1, size - 1);
    QByteArray reply;
    if (mode & 0x01) {
        reply = rest;
    } else {
        if (rest.size() < 3)
            return 0;
        reply = BuildLongFrame(std::uint8_t(rest[0]), std::uint8_t(rest[1]), std::uint8_t(rest[2]),
                               rest.mid(3, mbus::MaxLongFrameData));
    }

    QByteArray key;
    qsizetype keyAt = -1;
    if ((mode & 0x02) && rest.size() >= KeyLength) {
        key = rest.right(KeyLength);
        keyAt = qsizetype(mode >> 2) % (reply.size() + 1) + 4;
        reply.insert(keyAt - 4, QByteArray::fromHex("0FFF9A10") + key);
    }

    const QStringList status = DecodeRavelinStatus(reply);
    Require(!status.isEmpty());
    const FilterListReply filters = DecodeFilterList(reply);
    Require(filters.values.size() <= ravelin::FilterPositions);
    Require(filters.kind || filters.values.isEmpty());
    const AddressListReply addresses = DecodeAddressList(reply);
    Require(addresses.addresses.size() <= reply.size());
    const AesKeyReply aes = DecodeAesKey(reply);
    // A key of 32 symbols, or none (an empty text) for an entry that holds sixteen zero bytes.
    Require(!aes.key || aes.key->size() == ravelin::KeySymbols || aes.key->isEmpty());
    const StoredMetersReply stored = DecodeStoredMeters(reply);
    Require(stored.logLines.isEmpty() || stored.ids.isEmpty());
    Require(MaskedKeyDump(reply).size() == 3 * reply.size());

    // The key mask: every byte of the planted key is "**" in the line's dump, and the dump
    // is HexDump's but for hidden bytes.
    const QString dump = KeySafeHexDump(reply);
    const QString plain = HexDump(reply);
    Require(dump.size() == plain.size());
    const QList<bool> hidden = KeyBytePositions(reply);
    const qsizetype shown = std::min<qsizetype>(reply.size(), HexDumpMaxBytes);
    for (qsizetype i = 0; i < shown; ++i) {
        const QStringView token = QStringView(dump).mid(3 * i, 2);
        Require(token == (hidden.at(i) ? QStringView(u"**") : QStringView(plain).mid(3 * i, 2)));
    }
    if (keyAt >= 0) {
        for (qsizetype i = keyAt; i < keyAt + KeyLength; ++i)
            Require(hidden.at(i));
        Require(KeySafeText(reply).mid(keyAt, KeyLength) == QString(KeyLength, QLatin1Char('*')));
        // Where the key's bytes stand nowhere else in the reply, no line may show them.
        if (reply.count(key) == 1)
            RequireKeyHidden(QStringList{dump} + status + filters.logLines + addresses.logLines + aes.logLines
                                 + stored.logLines,
                             HexDump(key).trimmed());
    }
    return 0;
}
