#include "protocol/network/Selection.h"

#include "protocol/link/Frames.h"

namespace ravset {

std::optional<std::array<std::uint8_t, 4>> IdToBcd(const QString &text)
{
    if (text.size() != 8)
        return std::nullopt;
    std::array<std::uint8_t, 4> bytes{};
    for (int k = 0; k < 4; ++k) {
        const QChar hi = text.at(6 - 2 * k);
        const QChar lo = text.at(7 - 2 * k);
        if (hi < u'0' || hi > u'9' || lo < u'0' || lo > u'9')
            return std::nullopt;
        bytes[k] = static_cast<std::uint8_t>(((hi.unicode() - u'0') << 4) | (lo.unicode() - u'0'));
    }
    return bytes;
}

DigitPattern WildcardPattern()
{
    DigitPattern p;
    p.fill(WildcardDigit);
    return p;
}

QByteArray BuildSelection(const std::array<std::uint8_t, 4> &id)
{
    QByteArray data;
    for (const std::uint8_t b : id)
        data.append(static_cast<char>(b));
    data.append(QByteArray(4, static_cast<char>(0xFF))); // manufacturer, version, medium: any
    return BuildLongFrame(mbus::SND_UD, mbus::AddrSelected, mbus::CI_SelectSecondary, data);
}

std::optional<QByteArray> SelectionFromText(const QString &id)
{
    const auto bcd = IdToBcd(id);
    if (!bcd)
        return std::nullopt;
    return BuildSelection(*bcd);
}

QByteArray SelectionFromPattern(const DigitPattern &pattern)
{
    std::array<std::uint8_t, 4> id{};
    for (int k = 0; k < 4; ++k)
        id[k] = static_cast<std::uint8_t>(((pattern[2 * k + 1] & 0x0F) << 4) | (pattern[2 * k] & 0x0F));
    return BuildSelection(id);
}

QString PatternText(const DigitPattern &pattern)
{
    QString text;
    for (int i = 7; i >= 0; --i)
        text.append(pattern[i] == WildcardDigit ? QLatin1Char('F') : QChar(u'0' + pattern[i]));
    return text;
}

std::optional<DigitPattern> PatternFromText(const QString &text)
{
    if (text.size() != 8)
        return std::nullopt;
    DigitPattern pattern;
    for (int i = 0; i < 8; ++i) {
        const QChar c = text.at(7 - i);
        if (c >= u'0' && c <= u'9')
            pattern[i] = static_cast<std::uint8_t>(c.unicode() - u'0');
        else if (c == u'F' || c == u'f')
            pattern[i] = WildcardDigit;
        else
            return std::nullopt;
    }
    return pattern;
}

} // namespace ravset
