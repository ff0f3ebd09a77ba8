#include "protocol/radio/RadioCrc.h"

#include <array>

namespace ravset::radio {
namespace {

constexpr std::uint16_t Polynomial = 0x3D65;
constexpr int FirstBlock = 10;       // L, C, M, A
constexpr int BlockData = 16;        // format A's later blocks
constexpr int FormatBSecondEnd = 125; // L .. the end of format B's second block (10 + 113 + CRC)

const std::array<std::uint16_t, 256> &Table()
{
    static const std::array<std::uint16_t, 256> table = [] {
        std::array<std::uint16_t, 256> t{};
        for (int b = 0; b < 256; ++b) {
            std::uint16_t crc = std::uint16_t(b << 8);
            for (int k = 0; k < 8; ++k)
                crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ Polynomial) : std::uint16_t(crc << 1);
            t[b] = crc;
        }
        return t;
    }();
    return table;
}

std::uint16_t CrcAt(QByteArrayView b, qsizetype at)
{
    // Sent high byte first.
    return std::uint16_t(std::uint8_t(b[at]) << 8 | std::uint8_t(b[at + 1]));
}

// Format B's blocks: the first CRC covers L to the end of the second block, the second CRC
// (only when L > 125) the third block.
bool FormatBChecks(QByteArrayView t, QByteArray &out)
{
    const qsizetype n = t.size();
    if (n < FirstBlock + 2)
        return false;
    const qsizetype firstEnd = std::min<qsizetype>(n, FormatBSecondEnd) - 2;
    if (Crc16(t.first(firstEnd)) != CrcAt(t, firstEnd))
        return false;
    out = t.first(firstEnd).toByteArray();
    if (n <= FormatBSecondEnd)
        return true;
    const qsizetype third = n - FormatBSecondEnd - 2;
    if (third < 1 || Crc16(t.sliced(FormatBSecondEnd, third)) != CrcAt(t, n - 2))
        return false;
    out += t.sliced(FormatBSecondEnd, third).toByteArray();
    return true;
}

} // namespace

std::uint16_t Crc16(QByteArrayView bytes)
{
    const auto &table = Table();
    std::uint16_t crc = 0;
    for (const char c : bytes)
        crc = std::uint16_t((crc << 8) ^ table[((crc >> 8) ^ std::uint8_t(c)) & 0xFF]);
    return std::uint16_t(~crc);
}

QString FrameFormatText(FrameFormat format)
{
    switch (format) {
    case FrameFormat::NoCrc: return QStringLiteral("without CRCs");
    case FrameFormat::A: return QStringLiteral("frame format A, CRCs checked");
    case FrameFormat::B: return QStringLiteral("frame format B, CRCs checked");
    }
    return {};
}

int FormatACrcBytes(int l)
{
    const int rest = std::max(l - (FirstBlock - 1), 0);
    return 2 * (1 + (rest + BlockData - 1) / BlockData);
}

UnblockedTelegram RemoveBlockCrcs(QByteArrayView t)
{
    UnblockedTelegram result;
    if (t.isEmpty()) {
        result.error = QStringLiteral("no bytes");
        return result;
    }
    const int l = std::uint8_t(t[0]);
    const qsizetype plain = 1 + qsizetype(l);
    const qsizetype withA = plain + FormatACrcBytes(l);
    if (t.size() == plain) {
        if (FormatBChecks(t, result.bytes)) {
            result.format = FrameFormat::B;
            // L counts the CRCs of format B; the bytes left say what remains.
            return result;
        }
        result.bytes = t.toByteArray();
        return result;
    }
    if (t.size() == withA && l >= FirstBlock - 1) {
        result.format = FrameFormat::A;
        result.bytes.reserve(plain);
        qsizetype at = 0;
        int block = 1;
        for (qsizetype left = plain; left > 0; ++block) {
            const qsizetype size = block == 1 ? FirstBlock : std::min<qsizetype>(left, BlockData);
            const QByteArrayView data = t.sliced(at, size);
            if (Crc16(data) != CrcAt(t, at + size)) {
                result.error = QStringLiteral("wrong CRC in block %1 of frame format A").arg(block);
                result.format = FrameFormat::NoCrc;
                result.bytes.clear();
                return result;
            }
            result.bytes += data.toByteArray();
            at += size + 2;
            left -= size;
        }
        return result;
    }
    result.error = QStringLiteral("L field %1 does not fit %2 bytes (%3 without CRCs, %4 in frame format A)")
                       .arg(l)
                       .arg(t.size())
                       .arg(plain)
                       .arg(withA);
    return result;
}

} // namespace ravset::radio
