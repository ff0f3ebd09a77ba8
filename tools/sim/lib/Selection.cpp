#include "lib/Selection.h"

#include "protocol/decode/Conversions.h"

namespace ravset::sim {

bool MatchesSelection(const SecondaryAddress &meter, const QByteArray &pattern)
{
    if (pattern.size() < 8)
        return false;
    auto byte = [&](int i) { return static_cast<std::uint8_t>(pattern.at(i)); };
    for (int nibble = 0; nibble < 8; ++nibble) {
        const std::uint8_t want = (byte(nibble / 2) >> ((nibble % 2) * 4)) & 0x0F;
        const std::uint8_t have = (meter.id >> (nibble * 4)) & 0x0F;
        if (want != 0x0F && want != have)
            return false;
    }
    // Each of the two manufacturer bytes is a wildcard on its own when it is FFh.
    if (byte(4) != 0xFF && byte(4) != (meter.manufacturer & 0xFF))
        return false;
    if (byte(5) != 0xFF && byte(5) != (meter.manufacturer >> 8))
        return false;
    if (byte(6) != 0xFF && byte(6) != meter.version)
        return false;
    if (byte(7) != 0xFF && byte(7) != meter.medium)
        return false;
    return true;
}

bool ParseIdText(const QString &text, std::uint32_t &bcd)
{
    if (text.size() != 8)
        return false;
    std::uint32_t value = 0;
    for (const QChar ch : text) {
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return false;
        value = (value << 4) | static_cast<std::uint32_t>(ch.unicode() - '0');
    }
    bcd = value;
    return true;
}

QString IdText(std::uint32_t bcd)
{
    return QStringLiteral("%1").arg(bcd, 8, 16, QLatin1Char('0')).toUpper();
}

bool PackManufacturerCode(const QString &letters, std::uint16_t &field)
{
    // The packing itself is the program's; a bus description must hold three capital letters.
    if (letters.size() != 3)
        return false;
    for (const QChar ch : letters) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return false;
    }
    field = static_cast<std::uint16_t>(PackManufacturer(letters));
    return true;
}

QString ManufacturerLetters(std::uint16_t field)
{
    return UnpackManufacturer(std::uint8_t(field & 0xFF), std::uint8_t(field >> 8));
}

} // namespace ravset::sim
