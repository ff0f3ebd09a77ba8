#pragma once
// The block checksums of wireless M-Bus frames (EN 13757-4) and the two frame formats that
// carry them.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>

namespace ravset::radio {

// CRC-16 of EN 13757-4: polynomial 3D65h, initial value 0, result inverted.
std::uint16_t Crc16(QByteArrayView bytes);

// How a telegram carries its block checksums. Receivers usually strip them; some hand them
// on. Format A: a CRC after the first 10 bytes (L, C, M, A) and after every further block of
// 16 bytes (the last one shorter); L does not count the CRCs. Format B: one CRC after the
// first 125 bytes (L to the end of the second block) and one after the rest; L counts them.
enum class FrameFormat { NoCrc, A, B };

QString FrameFormatText(FrameFormat format);

// Bytes the CRCs of format A add to a telegram whose L field is `l`.
int FormatACrcBytes(int l);

// A telegram (from L) with its CRCs taken out, or why it could not be.
struct UnblockedTelegram {
    FrameFormat format = FrameFormat::NoCrc;
    QByteArray bytes; // L, C, M, A, CI ... without CRCs (L as received)
    QString error;    // empty when `bytes` is the telegram
};

// Finds which form `telegram` has from its size and L field: 1 + L bytes is a telegram
// without CRCs, or format B when both of its CRCs check; 1 + L + FormatACrcBytes(L) is
// format A, whose every CRC must check. Any other size is a lying L field.
UnblockedTelegram RemoveBlockCrcs(QByteArrayView telegram);

} // namespace ravset::radio
