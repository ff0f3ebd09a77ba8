#pragma once
// The names of the fields of a wireless M-Bus telegram: C field functions (EN 13757-4),
// device types (EN 13757-3) and CI fields.
#include <QString>
#include <cstdint>

namespace ravset::radio {

// "SND_NR", "SND_IR", "ACC_NR", "RSP_UD"...; "C field 5Fh" for a function without a name.
QString CFieldName(std::uint8_t c);

// The device type as EN 13757-3 names it ("Cold water", "Heat cost allocator", "Reserved").
QString DeviceTypeName(std::uint8_t type);

// What a CI field starts ("short transport layer header", "extended link layer (short)").
QString CiName(std::uint8_t ci);

// "16h": a byte as two upper-case hex digits and "h".
QString HexNumber(unsigned value, int digits = 2);

} // namespace ravset::radio
