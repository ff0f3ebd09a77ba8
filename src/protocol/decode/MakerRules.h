#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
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

} // namespace ravset
