// Fuzzes what the Tamrix sends back. The radio frame cutter takes the input in reads whose
// size the first byte sets (1 to 64 bytes, as ticks take whatever arrived): every frame it
// cuts is 68h to 16h as received, with a bare frame of 68h, L, L bytes, 16h inside; it never
// holds more than one frame's worth, and each bare frame reads as a radio-meter row or as
// nothing. The same bytes as a text reply go through the
// key mask: with bit 40h a key command's echo ("set encr=", a target, a comma and 16 key
// bytes from the input) is planted in them, and its key must not show.
#include "FuzzCheck.h"
#include "protocol/link/HexDump.h"
#include "protocol/link/KeyMask.h"
#include "protocol/tamrix/RadioTelegram.h"

using namespace ravset;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t mode = data[0];
    const QByteArray rest = fuzz::Bytes(data + 1, size - 1);

    const qsizetype readSize = 1 + (mode & 0x3F);
    tamrix::RadioFrameCutter cutter;
    for (qsizetype at = 0; at < rest.size(); at += readSize) {
        for (const tamrix::RadioFrame &cut : cutter.feed(rest.mid(at, readSize))) {
            // The bytes as received: 68h to 16h, the receiver's added bytes and CRCs included.
            const QByteArray &received = cut.received;
            Require(received.size() >= 3 && std::uint8_t(received.front()) == 0x68 && std::uint8_t(received.back()) == 0x16);
            Require(!cut.telegram.isEmpty() && received.mid(1).startsWith(cut.telegram));
            // The bare frame the table reads: 68h, L, L bytes, 16h.
            const QByteArray &frame = cut.frame;
            Require(frame.size() >= 3 && std::uint8_t(frame.front()) == 0x68 && std::uint8_t(frame.back()) == 0x16);
            Require(frame.size() == std::uint8_t(frame.at(1)) + 3 && frame.size() <= received.size());
            const std::optional<tamrix::RadioRow> row = tamrix::ParseRadioTelegram(frame);
            Require(row.has_value() == (frame.size() >= 12));
            if (row) {
                Require(row->id.size() == 8);
                Require(row->telegram == HexDump(frame.mid(11)));
            }
        }
        Require(cutter.held().size() < tamrix::RadioFrameCutter::MaxFrame);
    }
    for (int type = -1; type < 260; type += 1 + (mode & 0x0F))
        tamrix::RadioMediumText(type);

    QByteArray reply = rest;
    qsizetype keyAt = -1;
    if ((mode & 0x40) && rest.size() >= 16) {
        const QByteArray echo = QByteArray("set encr=") + QByteArray::number(mode & 0x7) + ',' + rest.right(16);
        const qsizetype at = qsizetype(mode >> 7) * (reply.size() / 2);
        reply.insert(at, echo);
        keyAt = at + echo.size() - 16;
    }
    const QString text = KeySafeText(reply);
    Require(text.size() == reply.size());
    if (keyAt >= 0)
        Require(text.mid(keyAt, 16) == QString(16, QLatin1Char('*')));
    return 0;
}
