#include "protocol/decode/Conversions.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ravset {

namespace {

// Texts of every byte value, built once and shared: most decoded fields are one byte, and
// sharing these saves an allocation per field.
struct ByteTexts {
    QString plain[256];
    QString spaced[256];
    ByteTexts()
    {
        static constexpr char16_t digits[] = u"0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            const QChar text[3] = {QChar(digits[b >> 4]), QChar(digits[b & 0x0F]), QChar(u' ')};
            plain[b] = QString(text, 2);
            spaced[b] = QString(text, 3);
        }
    }
};

const ByteTexts &SharedByteTexts()
{
    static const ByteTexts texts;
    return texts;
}

} // namespace

QString HexByte(std::uint8_t b)
{
    return SharedByteTexts().plain[b];
}

QString HexByteSpaced(std::uint8_t b)
{
    return SharedByteTexts().spaced[b];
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
    const int family = version >> 4;
    const int number = version & 0x0F;
    if (number > 9)
        return QStringLiteral("Unknown");
    QString prefix;
    switch (family) {
    case 1: prefix = QStringLiteral("VORN-"); break;
    case 2: prefix = QStringLiteral("PEDA-"); break;
    case 3: prefix = QStringLiteral("ZIRK-"); break;
    default: return QStringLiteral("Unknown");
    }
    return prefix + QChar(u'0' + number);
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

void AppendWithSeparator(QString &out, const char *begin, const char *end, QStringView separator)
{
    for (const char *c = begin; c != end; ++c) {
        if (*c == '.')
            out += separator;
        else
            out += QLatin1Char(*c);
    }
}

// Exponent notation with the significant digits, trailing zeros of the mantissa dropped.
QString FormatExponent(double value, int significantDigits, QStringView decimalSeparator)
{
    char buffer[512];
    char *stop = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                               std::chars_format::scientific, significantDigits - 1).ptr;
    char *exponent = std::find(buffer, stop, 'e');
    char *mantissaEnd = exponent;
    if (std::find(buffer, exponent, '.') != exponent) {
        while (mantissaEnd[-1] == '0')
            --mantissaEnd;
        if (mantissaEnd[-1] == '.')
            --mantissaEnd;
    }
    QString out;
    if (value < 0)
        out += QLatin1Char('-');
    AppendWithSeparator(out, buffer, mantissaEnd, decimalSeparator);
    out += QLatin1Char('E');
    AppendWithSeparator(out, exponent + 1, stop, decimalSeparator);
    return out;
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
    char buffer[512];
    const int shown = std::min(decimals, significantDigits - integerDigits);
    char *end = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::fixed, shown).ptr;
    // Rounding can carry into one more integer digit (99999999.6 with eight digits).
    if (std::find(buffer, end, '.') - buffer > significantDigits)
        return FormatExponent(value, significantDigits, decimalSeparator);
    QString out;
    out.reserve(24);
    const bool allZero = std::all_of(buffer, end, [](char c) { return c == '0' || c == '.'; });
    if (value < 0 && !allZero)
        out += QLatin1Char('-');
    AppendWithSeparator(out, buffer, end, decimalSeparator);
    if (shown < decimals) {
        if (shown == 0)
            out += decimalSeparator;
        for (int k = shown; k < decimals; ++k)
            out += QLatin1Char('0');
    }
    return out;
}

double ParseFixed(QStringView text, QStringView decimalSeparator, bool *ok)
{
    QString plain = text.toString();
    if (!decimalSeparator.isEmpty() && decimalSeparator != u".")
        plain.replace(decimalSeparator.toString(), QStringLiteral("."));
    bool converted = false;
    const double value = plain.toDouble(&converted);
    if (ok)
        *ok = converted;
    return converted ? value : 0.0;
}

} // namespace ravset
