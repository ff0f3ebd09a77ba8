#pragma once
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

namespace ravset {

// Secondary-address selection (SND_UD to FDh, CI 52h). A wildcard digit is the nibble Fh.
inline constexpr std::uint8_t WildcardDigit = 0x0F;

// The digit pattern of a search: index 0 is digit 1 (least significant), index 7 digit 8;
// each entry is 0..9 or WildcardDigit.
using DigitPattern = std::array<std::uint8_t, 8>;

// An 8-character identification text to its 4 bytes, least significant first: characters
// taken in pairs from the end, (7,8), (5,6), (3,4), (1,2), the first of a pair in the high
// nibble. nullopt unless all 8 characters are decimal digits. Shared with the configuration
// telegrams that carry an identification number.
std::optional<std::array<std::uint8_t, 4>> IdToBcd(const QString &text);

// Every position a wildcard.
DigitPattern WildcardPattern();

// 68 0B 0B 68 53 FD 52 id0..id3 FF FF FF FF CS 16, `id` being the identification field
// least significant byte first.
QByteArray BuildSelection(const std::array<std::uint8_t, 4> &id);

// From an 8-character text (single find, set address by ID): pairs taken from the end,
// first character of a pair in the high nibble. nullopt when the text is not 8 decimal digits.
std::optional<QByteArray> SelectionFromText(const QString &id);

// From the search pattern: byte k = digit(2k+2) * 16 + digit(2k+1).
QByteArray SelectionFromPattern(const DigitPattern &pattern);

// The pattern as the log shows it, digit 8 first: "FFFFFFF8".
QString PatternText(const DigitPattern &pattern);

// The reverse of PatternText: 8 characters, digit 8 first, each 0..9 or F (f taken as F).
// nullopt for any other text.
std::optional<DigitPattern> PatternFromText(const QString &text);

} // namespace ravset
