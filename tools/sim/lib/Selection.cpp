#include "lib/Selection.h"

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

namespace {

bool parseDigits(const QString &text, bool wildcards, std::uint32_t &bcd)
{
    if (text.size() != 8)
        return false;
    std::uint32_t value = 0;
    for (const QChar ch : text) {
        std::uint32_t nibble = 0;
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            nibble = ch.unicode() - '0';
        else if (wildcards && ch == QLatin1Char('F'))
            nibble = 0xF;
        else
            return false;
        value = (value << 4) | nibble;
    }
    bcd = value;
    return true;
}

} // namespace

bool ParseIdText(const QString &text, std::uint32_t &bcd) { return parseDigits(text, false, bcd); }

bool ParseIdPattern(const QString &text, std::uint32_t &bcd) { return parseDigits(text, true, bcd); }

QByteArray IdBytes(std::uint32_t bcd)
{
    QByteArray b(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((bcd >> (8 * i)) & 0xFF);
    return b;
}

std::uint32_t IdFromBytes(const QByteArray &bytes, int from)
{
    std::uint32_t id = 0;
    for (int i = 3; i >= 0; --i)
        id = (id << 8) | static_cast<std::uint8_t>(bytes.at(from + i));
    return id;
}

QString IdText(std::uint32_t bcd)
{
    return QStringLiteral("%1").arg(bcd, 8, 16, QLatin1Char('0')).toUpper();
}

bool PackManufacturerCode(const QString &letters, std::uint16_t &field)
{
    if (letters.size() != 3)
        return false;
    std::uint16_t packed = 0;
    for (const QChar ch : letters) {
        if (ch < QLatin1Char('A') || ch > QLatin1Char('Z'))
            return false;
        packed = std::uint16_t(packed << 5 | (ch.unicode() - 64));
    }
    field = packed;
    return true;
}

QString ManufacturerLetters(std::uint16_t field)
{
    QString letters;
    for (const int shift : {10, 5, 0})
        letters += QChar(u'@' + ((field >> shift) & 0x1F));
    return letters;
}

} // namespace ravset::sim
