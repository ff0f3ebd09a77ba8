#pragma once
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace ravset {

// A byte as two upper-case hex digits ("0A").
QString HexByte(std::uint8_t b);

// The table of make(k) for k = 0 .. N-1: the texts of every byte value (or VIFE), built once
// in a static table and shared by every lookup instead of being built per record.
template <std::size_t N, typename Make>
auto TableOf(Make make)
{
    std::array<std::invoke_result_t<Make, int>, N> table;
    for (int k = 0; k < int(N); ++k)
        table[k] = make(k);
    return table;
}

// The texts one after another, built in one allocation.
QString Joined(std::initializer_list<QStringView> parts);

// A number as decimal text; 0 to 255 (addresses, access numbers, record numbers) are shared
// texts built once.
QString DecimalText(int number);

// The bytes as two upper-case hex digits each, in the order given ("1234" for 12h 34h); with
// `spaced`, each followed by a space ("12 34 ").
QString HexDigits(const std::uint8_t *bytes, qsizetype count, bool spaced = false);

// A character string as EN 13757-3 sends it (last character first), in reading order: the
// received bytes 43h 42h 41h give "ABC". Each byte is one Latin-1 character.
QString TextInReadingOrder(const std::uint8_t *bytes, qsizetype count);

// Eight hex digits (either case) to a signed 32-bit integer, the sum taken modulo 2^32:
// "000000FF" -> 255, "FFFFFFFF" -> -1, "80000000" -> -2147483648. Callers pad shorter
// numbers on the left with "0". A text that is not exactly eight hex digits is a conversion
// error: *ok is set false and 0 returned.
std::int32_t HexToInt(QStringView text, bool *ok = nullptr);

// The three letters of the 16-bit EN 13757-3 manufacturer field (bytes 01h 06h -> "APA").
// With bit 15 set the first character is a lower-case letter or sign; its code 127 is
// written as the character 90h.
QString UnpackManufacturer(std::uint8_t low, std::uint8_t high);

// The 16-bit manufacturer field of a three-character code; 0 (invalid) for any other length.
// The characters are not validated.
int PackManufacturer(QStringView text);

// Medium code (fixed header byte 14) to its text; "Unknown" for codes without a row.
QString MediumText(std::uint8_t code);

// The three unit texts that mark a medium's main value among the decoded records.
struct MediumUnitTexts {
    QString u1, u2, u3;
    bool matches(QStringView unit) const { return unit == u1 || unit == u2 || unit == u3; }
};
MediumUnitTexts MediumUnits(QStringView mediumText);

// Model text of the maker's own devices from the version byte ("VORN-5" for 15h), else "Unknown".
QString DecodeModel(std::uint8_t version);

// Pulse-width text of the maker's own devices from the high nibble of the status byte.
QString DecodePulseWidth(std::uint8_t status);

// Fixed(N): rounded to at most `significantDigits` significant digits and at most three
// decimals, written with exactly `decimals` decimals (3 for Fixed) and the given separator.
// A number whose integer part needs more than `significantDigits` digits is written in
// exponent notation ("1.2345678E+15"). Used for every value the decoder writes.
QString FormatFixed(double value, int significantDigits, QStringView decimalSeparator, int decimals = 3);

// Reads back a number written by FormatFixed with the same separator; *ok false when the
// text is not a number.
double ParseFixed(QStringView text, QStringView decimalSeparator, bool *ok = nullptr);

} // namespace ravset
