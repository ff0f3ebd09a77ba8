#include "protocol/decode/Conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ravset {

namespace {

constexpr char16_t HexDigitChars[] = u"0123456789ABCDEF";

// The characters of every byte value's texts in static storage: its two hex digits and a
// space, and its decimal digits. Most decoded fields are one byte; the texts made from these
// own no memory, so they cost neither an allocation nor a reference count.
struct ByteChars {
    char16_t hex[256][3] = {};
    char16_t decimal[256][3] = {};
    qsizetype decimalLength[256] = {};
};

constexpr ByteChars MakeByteChars()
{
    ByteChars chars;
    for (int b = 0; b < 256; ++b) {
        chars.hex[b][0] = HexDigitChars[b >> 4];
        chars.hex[b][1] = HexDigitChars[b & 0x0F];
        chars.hex[b][2] = u' ';
        int length = 0;
        if (b >= 100)
            chars.decimal[b][length++] = char16_t(u'0' + b / 100);
        if (b >= 10)
            chars.decimal[b][length++] = char16_t(u'0' + b / 10 % 10);
        chars.decimal[b][length++] = char16_t(u'0' + b % 10);
        chars.decimalLength[b] = length;
    }
    return chars;
}

constexpr ByteChars SharedChars = MakeByteChars();

QString StaticText(const char16_t *chars, qsizetype length)
{
    return QString::fromRawData(reinterpret_cast<const QChar *>(chars), length);
}

} // namespace

QString HexByte(std::uint8_t b)
{
    return StaticText(SharedChars.hex[b], 2);
}

QString TextInReadingOrder(const std::uint8_t *bytes, qsizetype count)
{
    if (count <= 0)
        return QString();
    QString text(count, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype k = count - 1; k >= 0; --k)
        *out++ = QChar(char16_t(bytes[k]));
    return text;
}

QString Joined(std::initializer_list<QStringView> parts)
{
    qsizetype length = 0;
    for (const QStringView part : parts)
        length += part.size();
    QString text;
    text.reserve(length);
    for (const QStringView part : parts)
        text.append(part);
    return text;
}

QString DecimalText(int number)
{
    return number >= 0 && number < 256 ? StaticText(SharedChars.decimal[number], SharedChars.decimalLength[number])
                                       : QString::number(number);
}

QString HexDigits(const std::uint8_t *bytes, qsizetype count, bool spaced)
{
    if (count <= 0)
        return QString();
    if (count == 1)
        return StaticText(SharedChars.hex[bytes[0]], spaced ? 3 : 2);
    QString text(count * (spaced ? 3 : 2), Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype k = 0; k < count; ++k) {
        *out++ = QChar(HexDigitChars[bytes[k] >> 4]);
        *out++ = QChar(HexDigitChars[bytes[k] & 0x0F]);
        if (spaced)
            *out++ = QChar(u' ');
    }
    return text;
}

std::int32_t HexToInt(QStringView text, bool *ok)
{
    if (ok)
        *ok = false;
    if (text.size() != 8)
        return 0;
    std::uint32_t value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        std::uint32_t digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else
            return 0;
        value = (value << 4) | digit;
    }
    if (ok)
        *ok = true;
    return static_cast<std::int32_t>(value);
}

QString UnpackManufacturer(std::uint8_t low, std::uint8_t high)
{
    const unsigned v = unsigned(high) * 256 + low;
    const unsigned first = 64 + (v >> 10);
    const char16_t codes[3] = {
        char16_t(first == 127 ? 0x90 : first),
        char16_t(64 + ((v >> 5) & 31)),
        char16_t(64 + (v & 31)),
    };
    return QString(reinterpret_cast<const QChar *>(codes), 3);
}

int PackManufacturer(QStringView text)
{
    if (text.size() != 3)
        return 0;
    return text[0].unicode() * 1024 + text[1].unicode() * 32 + text[2].unicode() - 67648;
}

QString MediumText(std::uint8_t code)
{
    switch (code) {
    case 0x00: return QStringLiteral("Other");
    case 0x01: return QStringLiteral("Oil");
    case 0x02: return QStringLiteral("Electricity");
    case 0x03: return QStringLiteral("Gas");
    case 0x04: return QStringLiteral("Heat (rt)");
    case 0x05: return QStringLiteral("Steam");
    case 0x06: return QStringLiteral("Hot water");
    case 0x07: return QStringLiteral("Water");
    case 0x08: return QStringLiteral("Heat C.A.");
    case 0x09: return QStringLiteral("Compr. Air");
    case 0x0A: return QStringLiteral("Cooling, rt");
    case 0x0B: return QStringLiteral("Cooling, ft");
    case 0x0C: return QStringLiteral("Heat (ft)");
    case 0x0D: return QStringLiteral("H/C load meter");
    case 0x0E: return QStringLiteral("Bus/System");
    case 0x16: return QStringLiteral("Cold water");
    case 0x17: return QStringLiteral("Dual water");
    case 0x18: return QStringLiteral("Pressure");
    case 0x19: return QStringLiteral("A/D converter");
    default: return QStringLiteral("Unknown");
    }
}

MediumUnitTexts MediumUnits(QStringView medium)
{
    static const QStringView energy[] = {u"Heat (rt)", u"Heat (ft)", u"H/C load meter",
                                         u"Cooling, rt", u"Cooling, ft", u"Electricity"};
    static const QStringView volume[] = {u"Hot water", u"Water", u"Cold water",
                                         u"Dual water", u"Gas", u"Oil"};
    for (const QStringView m : energy)
        if (medium == m)
            return {QStringLiteral("kWh"), QStringLiteral("kJ"), QStringLiteral("MJ")};
    for (const QStringView m : volume)
        if (medium == m)
            return {QStringLiteral("m3"), QStringLiteral("m3"), QStringLiteral("m3")};
    if (medium == u"Pressure")
        return {QStringLiteral("mbar"), QStringLiteral("mbar"), QStringLiteral("mbar")};
    return {QStringLiteral("N/A"), QStringLiteral("Other"), QStringLiteral("Unknown")};
}

QString DecodeModel(std::uint8_t version)
{
    static const auto models = TableOf<256>([](int v) {
        static const char *const prefixes[] = {"VORN-", "PEDA-", "ZIRK-"};
        const int family = v >> 4, number = v & 0x0F;
        return family >= 1 && family <= 3 && number <= 9
                   ? QLatin1StringView(prefixes[family - 1]) + QChar(u'0' + number)
                   : QStringLiteral("Unknown");
    });
    return models[version];
}

QString DecodePulseWidth(std::uint8_t status)
{
    switch (status >> 4) {
    case 0x0: return QStringLiteral("Not supported");
    case 0x2: return QStringLiteral("5ms");
    case 0x4: return QStringLiteral("10ms");
    case 0x6: return QStringLiteral("20ms");
    case 0x8: return QStringLiteral("50ms");
    case 0xA: return QStringLiteral("100ms");
    case 0xE: return QStringLiteral("default 50ms");
    default: return QStringLiteral("Unknown");
    }
}

namespace {

// Digits before the decimal point of a (non-negative, finite) magnitude; 0 below 1.
int IntegerDigits(double magnitude)
{
    int digits = 0;
    double power = 1.0;
    while (magnitude >= power && digits < 400) {
        power *= 10.0;
        ++digits;
    }
    return digits;
}

// The ASCII number text with its '.' (at most one) written as the separator: one allocation.
QString WithSeparator(const char *text, const char *end, QStringView separator)
{
    const char *point = std::find(text, end, '.');
    const qsizetype length = (end - text) + (point != end ? separator.size() - 1 : 0);
    QString out(length, Qt::Uninitialized);
    QChar *o = out.data();
    for (const char *c = text; c != end; ++c) {
        if (c == point) {
            for (const QChar s : separator)
                *o++ = s;
        } else {
            *o++ = QLatin1Char(*c);
        }
    }
    return out;
}

// Exponent notation with the significant digits, trailing zeros of the mantissa dropped.
QString FormatExponent(double value, int significantDigits, QStringView decimalSeparator)
{
    char buffer[512];
    char *text = buffer;
    if (value < 0)
        *text++ = '-';
    char *stop = std::to_chars(text, buffer + sizeof buffer, std::fabs(value),
                               std::chars_format::scientific, significantDigits - 1).ptr;
    char *exponent = std::find(text, stop, 'e');
    char *mantissaEnd = exponent;
    if (std::find(text, exponent, '.') != exponent) {
        while (mantissaEnd[-1] == '0')
            --mantissaEnd;
        if (mantissaEnd[-1] == '.')
            --mantissaEnd;
    }
    // "1.2345679e+08" becomes "1.2345679E+08".
    *mantissaEnd = 'E';
    char *end = std::copy(exponent + 1, stop, mantissaEnd + 1);
    return WithSeparator(buffer, end, decimalSeparator);
}

// `magnitude` (non-negative, finite) with exactly `decimals` decimals, the digits exactly as
// std::to_chars writes them (the exact binary value, rounded half to even). Most values are
// small: they are scaled and rounded in integers, which is exact unless the scaled value lies
// within rounding error of a half; those, and large values, go to std::to_chars.
char *FixedDigits(char *out, char *limit, double magnitude, int decimals)
{
    static constexpr double powers[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    constexpr double integerLimit = 4503599627370496.0; // 2^52: every integer below is exact
    if (decimals >= 0 && decimals < int(std::size(powers))) {
        const double scaled = magnitude * powers[decimals];
        if (scaled < integerLimit) {
            const double whole = std::floor(scaled);
            const double fraction = scaled - whole; // exact below 2^52
            // The product is off by at most half a unit in its last place.
            const double error = std::max(scaled * 0x1p-52, 0x1p-1074);
            if (std::fabs(fraction - 0.5) > 2 * error) {
                std::uint64_t digits = std::uint64_t(whole) + (fraction > 0.5 ? 1 : 0);
                char reversed[24];
                int count = 0;
                do {
                    reversed[count++] = char('0' + digits % 10);
                    digits /= 10;
                } while (digits > 0 || count <= decimals);
                for (int k = count - 1; k >= 0; --k) {
                    *out++ = reversed[k];
                    if (k == decimals && decimals > 0)
                        *out++ = '.';
                }
                return out;
            }
        }
    }
    return std::to_chars(out, limit, magnitude, std::chars_format::fixed, decimals).ptr;
}

} // namespace

QString FormatFixed(double value, int significantDigits, QStringView decimalSeparator, int decimals)
{
    if (!std::isfinite(value))
        return QStringLiteral("NaN or Infinite");
    const double magnitude = std::fabs(value);
    const int integerDigits = IntegerDigits(magnitude);
    if (integerDigits > significantDigits)
        return FormatExponent(value, significantDigits, decimalSeparator);
    // Sign, the digits (at most significantDigits before the point and `decimals` after it).
    char buffer[600];
    char *digits = buffer + 1;
    const int shown = std::min(decimals, significantDigits - integerDigits);
    char *end = FixedDigits(digits, buffer + 512, magnitude, shown);
    // Rounding can carry into one more integer digit (99999999.6 with eight digits).
    if (std::find(digits, end, '.') - digits > significantDigits)
        return FormatExponent(value, significantDigits, decimalSeparator);
    const bool allZero = std::all_of(digits, end, [](char c) { return c == '0' || c == '.'; });
    char *text = digits;
    if (value < 0 && !allZero)
        *--text = '-';
    if (shown < decimals) {
        if (shown == 0)
            *end++ = '.';
        end = std::fill_n(end, decimals - shown, '0');
    }
    return WithSeparator(text, end, decimalSeparator);
}

double ParseFixed(QStringView text, QStringView decimalSeparator, bool *ok)
{
    // FormatFixed's texts are short ASCII: sign, digits, separator, exponent.
    char buffer[64];
    qsizetype length = 0;
    bool converted = !text.isEmpty() && text.size() < qsizetype(sizeof buffer);
    for (qsizetype k = 0; converted && k < text.size();) {
        if (!decimalSeparator.isEmpty() && text.sliced(k).startsWith(decimalSeparator)) {
            buffer[length++] = '.';
            k += decimalSeparator.size();
            continue;
        }
        const char16_t c = text[k++].unicode();
        converted = c < 0x80 && c != ',';
        buffer[length++] = char(c);
    }
    double value = 0.0;
    if (converted) {
        const char *begin = buffer[0] == '+' ? buffer + 1 : buffer;
        const std::from_chars_result parsed = std::from_chars(begin, buffer + length, value);
        converted = parsed.ec == std::errc() && parsed.ptr == buffer + length;
    }
    if (ok)
        *ok = converted;
    return converted ? value : 0.0;
}

} // namespace ravset
