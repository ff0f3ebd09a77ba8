#pragma once
// The telegrams that change a meter's settings and the look-ups that turn the user's
// choices into their bytes. Every builder returns the whole long frame; the target address
// is a meter's primary address, FDh (the meter selected by ID) or FEh (broadcast).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace ravset {

// SND_UD with FCB (73h), CI 51h, DIF 01h VIF 7Ah: the new primary address.
QByteArray SendSetAddress(std::uint8_t a, std::uint8_t newAddress);

// SND_UD with FCB, CI 51h, DIF 0Ch VIF 79h: a new identification number (8 decimal digits),
// nullopt when the text is not that.
std::optional<QByteArray> SendSetId(std::uint8_t a, const QString &id);

// Baud-rate control frame: SND_UD with the speed's CI and no data.
QByteArray SendSetBaud(std::uint8_t a, std::uint8_t baudCode);

// SND_UD, CI 51h, DIF 07h VIF 79h: identification (FFFFFFFF for any meter at the address),
// manufacturer and version "any", then the new medium. An identification text that is not
// "FFFFFFFF" nor 8 decimal digits becomes FFFFFFFF and `idOverridden` is set.
struct MediumTelegram {
    QByteArray frame;
    bool idOverridden = false;
};
MediumTelegram SendSetMedium(std::uint8_t a, std::uint8_t medium, const QString &id);

// The maker's counters: DIF 0Fh, VIF, 03h, medium, 01h, 01h.
QByteArray SendSetUnit(std::uint8_t a, std::uint8_t medium, std::uint8_t vif);

// The maker's counters: DIF 0Fh FDh 0Bh 04h 00h 00h 00h and the width code.
QByteArray SendSetPulseWidth(std::uint8_t a, std::uint8_t widthCode);

// DIF 04h (32-bit integer) VIF 13h and the counter value, all four bytes of it.
// nullopt when the text is not a decimal number of at most 8 digits.
std::optional<QByteArray> SendSetCounterValue(std::uint8_t a, const QString &value);

// The maker's counters: DIF 0Fh FFh 00h 04h FFh FEh X Y; nullopt for a text that is not one
// of the three modes.
std::optional<QByteArray> SendSetCounterMode(std::uint8_t a, const QString &mode);

// The maker's relay modules: DIF 0Ch, VIF, the litres per pulse as 8 BCD digits;
// nullopt when the text is not 8 decimal digits.
std::optional<QByteArray> SendSetRelayUnit(std::uint8_t a, const QString &value, std::uint8_t vif);

// Medium name (the medium pick-list and the table's medium column) to the EN 13757-3 medium
// byte; 0Fh for a name without a code.
std::uint8_t MediumCode(const QString &name);

// Unit and constant (value of one counted unit) to the VIF: "l" 10h..17h, "Wh" 00h..07h,
// "kJ" 08h..0Fh for 0.001..10000, "N/A" 6Eh whatever the constant. nullopt for another
// unit, or for a constant outside 0.001..10000 with a unit that needs one.
std::optional<std::uint8_t> UnitVif(const QString &constant, const QString &unit);

// The constants UnitVif knows, for the refusal message and the pick-list.
QString AllowedConstantsText();

// Baud text to the CI of the control frame: "300" B8h, "2400" BBh, "4800" BCh; nullopt else.
std::optional<std::uint8_t> BaudCode(const QString &baud);

// Pulse-width text to its code: "5ms" 01h .. "100ms" 05h, 00h for any other text.
std::uint8_t PulseWidthCode(const QString &width);

// Counter-mode text to the bytes X, Y; nullopt for any other text.
struct CounterModeBytes {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
};
std::optional<CounterModeBytes> CounterModeCode(const QString &mode);

// The items of the pick-lists, in their order in the window.
QStringList MediumNames();
QStringList UnitNames();
QStringList ConstantTexts();
QStringList PulseWidthTexts();
QStringList CounterModeTexts();
QStringList BaudTexts();

} // namespace ravset
