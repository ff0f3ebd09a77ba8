#include "protocol/radio/RadioNames.h"

namespace ravset::radio {

QString HexNumber(unsigned value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper() + u'h';
}

QString CFieldName(std::uint8_t c)
{
    // Bit 6 tells a primary (sending or requesting) station's function from a reply.
    const bool primary = c & 0x40;
    const int function = c & 0x0F;
    const char *name = nullptr;
    if (primary) {
        switch (function) {
        case 0x0: name = "SND_NKE"; break;
        case 0x3: name = "SND_UD"; break;
        case 0x4: name = "SND_NR"; break;
        case 0x5: name = "SND_UD2"; break;
        case 0x6: name = "SND_IR"; break;
        case 0x7: name = "ACC_NR"; break;
        case 0x8: name = "ACC_DMD"; break;
        case 0xA: name = "REQ_UD1"; break;
        case 0xB: name = "REQ_UD2"; break;
        default: break;
        }
    } else {
        switch (function) {
        case 0x0: name = "ACK"; break;
        case 0x1: name = "NACK"; break;
        case 0x6: name = "CNF_IR"; break;
        case 0x8: name = "RSP_UD"; break;
        default: break;
        }
    }
    return name ? QString::fromLatin1(name) : QStringLiteral("C field ") + HexNumber(c);
}

QString DeviceTypeName(std::uint8_t type)
{
    static const char *const names[] = {
        "Other", "Oil", "Electricity", "Gas", "Heat (outlet)", "Steam", "Warm water (30..90 \u00B0C)", "Water",
        "Heat cost allocator", "Compressed air", "Cooling load meter (outlet)", "Cooling load meter (inlet)",
        "Heat (inlet)", "Heat / cooling load meter", "Bus / system component", "Unknown medium",
        // 10h..1Fh
        "Reserved for consumption meters", "Reserved for consumption meters", "Reserved for consumption meters",
        "Reserved for consumption meters", "Calorific value", "Hot water (90 \u00B0C and above)", "Cold water",
        "Dual register (hot/cold) water meter", "Pressure", "A/D converter", "Smoke detector",
        "Room sensor", "Gas detector", "Reserved for sensors", "Reserved for sensors", "Reserved for sensors",
        // 20h..2Fh
        "Breaker (electricity)", "Valve (gas or water)", "Reserved for switching devices",
        "Reserved for switching devices", "Reserved for switching devices", "Customer unit (display device)",
        "Reserved for customer units", "Reserved for customer units", "Waste water", "Garbage", "Carbon dioxide",
        "Reserved for environmental meters", "Reserved for environmental meters",
        "Reserved for environmental meters", "Reserved for environmental meters",
        "Reserved for environmental meters",
        // 30h..3Fh
        "Reserved for system devices", "Communication controller", "Unidirectional repeater",
        "Bidirectional repeater", "Reserved for system devices", "Reserved for system devices",
        "Radio converter (system side)", "Radio converter (meter side)", "Wired adapter",
        "Reserved for system devices", "Reserved for system devices", "Reserved for system devices",
        "Reserved for system devices", "Reserved for system devices", "Reserved for system devices",
        "Reserved for system devices"};
    static_assert(std::size(names) == 0x40);
    if (type < std::size(names))
        return QString::fromUtf8(names[type]);
    return QStringLiteral("Reserved");
}

QString CiName(std::uint8_t ci)
{
    switch (ci) {
    case 0x69: return QStringLiteral("format frame, no header");
    case 0x6A: return QStringLiteral("format frame, short header");
    case 0x6B: return QStringLiteral("format frame, long header");
    case 0x72: return QStringLiteral("long transport layer header");
    case 0x73: return QStringLiteral("compact frame, long header");
    case 0x78: return QStringLiteral("no transport layer header");
    case 0x79: return QStringLiteral("compact frame, no header");
    case 0x7A: return QStringLiteral("short transport layer header");
    case 0x7B: return QStringLiteral("compact frame, short header");
    case 0x8C: return QStringLiteral("extended link layer (short)");
    case 0x8D: return QStringLiteral("extended link layer (long)");
    case 0x8E: return QStringLiteral("extended link layer with receiver address");
    case 0x8F: return QStringLiteral("extended link layer with receiver address (long)");
    default:
        if (ci >= 0x90 && ci <= 0x97)
            return QStringLiteral("authentication and fragmentation layer");
        return QStringLiteral("not decoded here");
    }
}

} // namespace ravset::radio
