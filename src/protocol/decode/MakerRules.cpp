#include "protocol/decode/MakerRules.h"
#include "protocol/decode/Conversions.h"

#include <QStringList>
#include <cmath>

namespace ravset {

namespace {

// Unit and scale of a ZPA register from its VIF key (energy rows of the primary table).
bool ZpaUnit(int key, QString &unit, double &scale)
{
    if (key <= 7) {
        unit = QStringLiteral("kWh");
        scale = std::pow(10.0, key - 6);
    } else if (key <= 0xD) {
        unit = QStringLiteral("kJ");
        scale = std::pow(10.0, key - 11);
    } else {
        unit = QStringLiteral("MJ");
        scale = key == 0xE ? 1.0 : 10.0;
    }
    return true;
}

// Byte count of a ZPA register coding; 0 for the codings that are not read.
int ZpaFieldLength(int coding)
{
    switch (coding) {
    case 0x1: return 1;
    case 0x2: return 2;
    case 0x3: return 3;
    case 0x4: case 0x5: case 0x6: return 4;
    case 0x9: return 1;
    case 0xA: return 2;
    case 0xB: return 3;
    case 0xC: return 4;
    case 0xE: return 6;
    default: return 0;
    }
}

} // namespace

ZpaRegister ReadZpaValue(const QByteArray &frame, qsizetype d, QStringView decimalSeparator)
{
    ZpaRegister reg;
    const qsizetype n = frame.size();
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(frame.constData());
    if (d < 4 || d - 2 >= n)
        return reg;
    const int coding = bytes[d - 4] & 0x0F;
    const int length = ZpaFieldLength(coding);
    if (length == 0) {
        reg.logLine = QStringLiteral("Unrecognizable DIF value - not decoded, 1...");
        return reg;
    }
    if (d + length > n)
        return reg;
    QString unit;
    double scale = 1.0;
    ZpaUnit(bytes[d - 2] & 0x0F, unit, scale);
    const std::uint8_t *data = bytes + d;
    double raw = 0;
    if (coding <= 0x3) {
        std::uint32_t value = 0;
        for (int k = length - 1; k >= 0; --k)
            value = (value << 8) | data[k];
        raw = value;
    } else if (coding <= 0x6) {
        const std::uint32_t value = data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t(data[3]) << 24;
        raw = static_cast<std::int32_t>(value);
    } else {
        std::int64_t value = 0;
        for (int k = length - 1; k >= 0; --k) {
            const int high = data[k] >> 4, low = data[k] & 0x0F;
            if (high > 9 || low > 9)
                return reg;
            value = value * 100 + high * 10 + low;
        }
        raw = double(value);
    }
    reg.value = FormatFixed(raw * scale, 8, decimalSeparator);
    reg.unit = unit;
    return reg;
}

ZpaReading ReadZpaMainValue(const QByteArray &frame, QStringView decimalSeparator)
{
    ZpaReading reading;
    double sum = 0;
    for (const qsizetype d : {ZpaFirstRegister, ZpaSecondRegister}) {
        const ZpaRegister reg = ReadZpaValue(frame, d, decimalSeparator);
        if (!reg.logLine.isEmpty())
            reading.logLines << reg.logLine;
        sum += ParseFixed(reg.value, decimalSeparator);
        reading.unit = reg.unit;
    }
    reading.value = FormatFixed(sum, 8, decimalSeparator);
    return reading;
}

ApatorValue ReadApatorValue(const QByteArray &frame, qsizetype blockIndex, QStringView decimalSeparator)
{
    ApatorValue result;
    if (frame.size() < 2)
        return result;
    const int lField = std::uint8_t(frame[1]);
    qsizetype position;
    if (lField <= 63)
        position = blockIndex + 12;
    else if (lField >= 65 && lField <= 127)
        position = blockIndex + 29;
    else
        return result;
    if (position + 4 > frame.size()) {
        result.error = QStringLiteral("value bytes %1 to %2 lie beyond the end of the frame (%3 bytes)")
                           .arg(position).arg(position + 3).arg(frame.size());
        return result;
    }
    const auto *data = reinterpret_cast<const std::uint8_t *>(frame.constData()) + position;
    const auto value = static_cast<std::int32_t>(data[0] | data[1] << 8 | data[2] << 16 | std::uint32_t(data[3]) << 24);
    result.value = FormatFixed(value / 1000.0, 8, decimalSeparator);
    return result;
}

namespace {
// The packed code of three capital letters, as PackManufacturer gives it.
constexpr std::uint16_t Maker(const char (&letters)[4])
{
    return std::uint16_t((letters[0] - 64) << 10 | (letters[1] - 64) << 5 | (letters[2] - 64));
}
} // namespace

const MakerRules &MakerRulesOf(std::uint16_t manufacturer)
{
    static const MakerRules table[] = {
        {.manufacturer = Maker("QVX"), .statusIsPulseWidth = true},
        {.manufacturer = Maker("ZPA"), .fixedMainValue = &ReadZpaMainValue},
        {.manufacturer = Maker("BMT"), .volumeModel = u"MB1/MB2"},
        {.manufacturer = Maker("APA"), .blockVolume = &ReadApatorValue, .blockVolumeName = u"Apator"},
    };
    static const MakerRules none;
    for (const MakerRules &rules : table)
        if (rules.manufacturer == manufacturer)
            return rules;
    return none;
}

std::uint16_t FrameManufacturer(const QByteArray &frame)
{
    if (frame.size() <= 12)
        return 0;
    return std::uint16_t(std::uint8_t(frame[11]) | std::uint8_t(frame[12]) << 8);
}

} // namespace ravset
