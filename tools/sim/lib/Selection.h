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

// Three-letter manufacturer code <-> the 16-bit field of EN 13757-3.
bool PackManufacturerCode(const QString &letters, std::uint16_t &field);
QString ManufacturerLetters(std::uint16_t field);

} // namespace ravset::sim
