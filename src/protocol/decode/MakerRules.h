#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <optional>

namespace ravset {

// ZPA meters: one energy register read at a fixed position. The data begins at index d; the
// coding is the low nibble of byte d - 4 and the VIF key the low nibble of byte d - 2.
struct ZpaRegister {
    QString value;   // Fixed(8); empty when the register could not be read
    QString unit;    // "kWh", "kJ" or "MJ"; empty when the register could not be read
    QString logLine; // "Unrecognizable DIF value - not decoded, 1..." for an unsupported coding
};
inline constexpr qsizetype ZpaFirstRegister = 23;
inline constexpr qsizetype ZpaSecondRegister = 33;
ZpaRegister ReadZpaValue(const QByteArray &frame, qsizetype d, QStringView decimalSeparator);

// The main value of a ZPA meter: the sum of both registers (unreadable ones count 0), Fixed(8),
// with the unit of the second register.
struct ZpaReading {
    QString value;
    QString unit;
    QStringList logLines;
};
ZpaReading ReadZpaMainValue(const QByteArray &frame, QStringView decimalSeparator);

// Apator volume inside the manufacturer block whose DIF is at index blockIndex. The position
// depends on the L field (byte 1). No value: nullopt with an empty error. Value bytes beyond
// the frame: nullopt with the error text.
struct ApatorValue {
    std::optional<QString> value; // Fixed(8) in m3
    QString error;
};
ApatorValue ReadApatorValue(const QByteArray &frame, qsizetype blockIndex, QStringView decimalSeparator);

// What one maker's meters do differently from the standard, one row of the table that
// `MakerRulesOf` reads. A maker without a row follows the standard throughout; adding a
// rule is a field here (and its reading function above, if it has one) and its use where
// the decoder applies it.
struct MakerRules {
    std::uint16_t manufacturer = 0; // the packed manufacturer code, as bytes 11 and 12 carry it
    // The status byte carries the pulse width once the version names a known model.
    bool statusIsPulseWidth = false;
    // The main value lies at fixed positions; in normal mode the records are not walked.
    ZpaReading (*fixedMainValue)(const QByteArray &frame, QStringView decimalSeparator) = nullptr;
    // The model shown when the main value is a volume in m3 (normal mode); empty for none.
    QStringView volumeModel = {};
    // A volume inside the manufacturer-specific block, read with "Decode Apator wMbus from
    // Orvo" ticked, and the name its record and its failure line show.
    ApatorValue (*blockVolume)(const QByteArray &frame, qsizetype blockIndex, QStringView decimalSeparator) = nullptr;
    QStringView blockVolumeName = {};
};

// The rules of the maker whose packed code is `manufacturer` (low byte first in the frame);
// a row of none for a maker without rules.
const MakerRules &MakerRulesOf(std::uint16_t manufacturer);
// The packed code of the frame's manufacturer, from bytes 11 and 12 (0 for a shorter frame).
std::uint16_t FrameManufacturer(const QByteArray &frame);

} // namespace ravset
