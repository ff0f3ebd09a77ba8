#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace ravset::sim {

// The secondary address of EN 13757-3: identification number (8 BCD digits),
// manufacturer, version and medium.
struct SecondaryAddress {
    std::uint32_t id = 0;            // BCD as on the wire: 12345678 is 0x12345678
    std::uint16_t manufacturer = 0;
    std::uint8_t version = 0;
    std::uint8_t medium = 0;
};

// True when the 8 data bytes of a selection telegram (CI 52h) select `meter`: every F
// nibble of the identification matches any digit; FFh in a manufacturer byte, in the
// version or in the medium matches any value of that byte.
bool MatchesSelection(const SecondaryAddress &meter, const QByteArray &pattern);

// Identification text "12345678" <-> BCD value; false for anything but 8 decimal digits.
bool ParseIdText(const QString &text, std::uint32_t &bcd);
QString IdText(std::uint32_t bcd);
// The same with "F" allowed for a digit, the wildcard nibble of IDs in the receivers'
// lists and filters ("1234FFFF" is 0x1234FFFF).
bool ParseIdPattern(const QString &text, std::uint32_t &bcd);
// The 4 bytes of an identification on the wire, least significant byte first, and back.
QByteArray IdBytes(std::uint32_t bcd);
std::uint32_t IdFromBytes(const QByteArray &bytes, int from = 0);

// Three-letter manufacturer code <-> the 16-bit field of EN 13757-3: each letter less 64 in
// 5 bits, the first in the highest (bit 15 stays 0). Only capital letters pack.
bool PackManufacturerCode(const QString &letters, std::uint16_t &field);
QString ManufacturerLetters(std::uint16_t field);

} // namespace ravset::sim
