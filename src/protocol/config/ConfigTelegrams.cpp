#include "protocol/config/ConfigTelegrams.h"

#include "protocol/link/Frames.h"
#include "protocol/network/Selection.h"

namespace ravset {

namespace {

QByteArray bytes(std::initializer_list<std::uint8_t> list)
{
    QByteArray out;
    for (const std::uint8_t b : list)
        out.append(static_cast<char>(b));
    return out;
}

QByteArray bcdBytes(const std::array<std::uint8_t, 4> &bcd)
{
    return bytes({bcd[0], bcd[1], bcd[2], bcd[3]});
}

// The maker's records go as SND_UD without FCB, CI 51h.
QByteArray dataSend(std::uint8_t a, const QByteArray &records)
{
    return BuildLongFrame(mbus::SND_UD, a, mbus::CI_DataSend, records);
}

struct ConstantRow {
    const char16_t *name;
    std::uint8_t step; // the VIF's last three bits: 0.001 -> 0 .. 10000 -> 7
};
constexpr ConstantRow constants[] = {
    {u"0.001", 0}, {u"0.01", 1}, {u"0.1", 2}, {u"1", 3},
    {u"10", 4},    {u"100", 5},  {u"1000", 6}, {u"10000", 7},
};

struct NamedCode {
    const char16_t *name;
    std::uint8_t code;
};

// Every name the medium pick-list and the decoder's medium column can hold.
constexpr NamedCode mediums[] = {
    {u"Other", 0x00},       {u"Oil", 0x01},         {u"Electricity", 0x02},
    {u"Gas", 0x03},         {u"Heat meter", 0x04},  {u"Heat (rt)", 0x04},
    {u"Steam", 0x05},       {u"Hot water", 0x06},   {u"Water", 0x07},
    {u"H.C.A", 0x08},       {u"Heat C.A.", 0x08},   {u"Compr. Air", 0x09},
    {u"Cooling, rt", 0x0A}, {u"Cold meter", 0x0B},  {u"Cooling, ft", 0x0B},
    {u"Heat (ft)", 0x0C},   {u"H/C load meter", 0x0D}, {u"Bus/System", 0x0E},
    {u"Cold water", 0x16},  {u"Dual water", 0x17},  {u"Pressure", 0x18},
    {u"A/D converter", 0x19},
};

constexpr NamedCode pulseWidths[] = {
    {u"5ms", 0x01}, {u"10ms", 0x02}, {u"20ms", 0x03}, {u"50ms", 0x04}, {u"100ms", 0x05},
};

constexpr NamedCode bauds[] = {
    {u"300", mbus::CI_Baud300}, {u"2400", mbus::CI_Baud2400}, {u"4800", mbus::CI_Baud4800},
};

struct ModeRow {
    const char16_t *name;
    CounterModeBytes bytes;
};
constexpr ModeRow modes[] = {
    {u"Incremental ID for each input", {0xC2, 0x01}},
    {u"Single ID for all", {0xC2, 0x00}},
    {u"Independent addresses", {0xC3, 0x01}},
};

template <typename Row>
QStringList names(const Row &rows)
{
    QStringList out;
    for (const auto &row : rows)
        out << QString::fromUtf16(row.name);
    return out;
}

std::optional<std::uint8_t> lookUp(const auto &table, const QString &name)
{
    for (const auto &row : table)
        if (name == QStringView(row.name))
            return row.code;
    return std::nullopt;
}

} // namespace

QByteArray SendSetAddress(std::uint8_t a, std::uint8_t newAddress)
{
    return BuildLongFrame(mbus::SND_UD_FCB, a, mbus::CI_DataSend, bytes({0x01, 0x7A, newAddress}));
}

std::optional<QByteArray> SendSetId(std::uint8_t a, const QString &id)
{
    const auto bcd = IdToBcd(id);
    if (!bcd)
        return std::nullopt;
    return BuildLongFrame(mbus::SND_UD_FCB, a, mbus::CI_DataSend, bytes({0x0C, 0x79}) + bcdBytes(*bcd));
}

QByteArray SendSetBaud(std::uint8_t a, std::uint8_t baudCode)
{
    return BuildLongFrame(mbus::SND_UD, a, baudCode, {});
}

MediumTelegram SendSetMedium(std::uint8_t a, std::uint8_t medium, const QString &id)
{
    MediumTelegram out;
    std::array<std::uint8_t, 4> idBytes{0xFF, 0xFF, 0xFF, 0xFF};
    if (id != QLatin1String("FFFFFFFF")) {
        if (const auto bcd = IdToBcd(id))
            idBytes = *bcd;
        else
            out.idOverridden = true;
    }
    out.frame = dataSend(a, bytes({0x07, 0x79}) + bcdBytes(idBytes) + bytes({0xFF, 0xFF, 0xFF, medium}));
    return out;
}

QByteArray SendSetUnit(std::uint8_t a, std::uint8_t medium, std::uint8_t vif)
{
    return dataSend(a, bytes({0x0F, vif, 0x03, medium, 0x01, 0x01}));
}

QByteArray SendSetPulseWidth(std::uint8_t a, std::uint8_t widthCode)
{
    return dataSend(a, bytes({0x0F, 0xFD, 0x0B, 0x04, 0x00, 0x00, 0x00, widthCode}));
}

std::optional<QByteArray> SendSetCounterValue(std::uint8_t a, const QString &value)
{
    if (value.isEmpty() || value.size() > 8)
        return std::nullopt;
    std::uint32_t v = 0;
    for (const QChar c : value) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        v = v * 10 + (c.unicode() - u'0');
    }
    // DIF 04h is a 32-bit integer: eight digits always fit, the top byte included.
    return dataSend(a, bytes({0x04, 0x13, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                              static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)}));
}

std::optional<QByteArray> SendSetCounterMode(std::uint8_t a, const QString &mode)
{
    const auto xy = CounterModeCode(mode);
    if (!xy)
        return std::nullopt;
    return dataSend(a, bytes({0x0F, 0xFF, 0x00, 0x04, 0xFF, 0xFE, xy->x, xy->y}));
}

std::optional<QByteArray> SendSetRelayUnit(std::uint8_t a, const QString &value, std::uint8_t vif)
{
    const auto bcd = IdToBcd(value);
    if (!bcd)
        return std::nullopt;
    return dataSend(a, bytes({0x0C, vif}) + bcdBytes(*bcd));
}

std::uint8_t MediumCode(const QString &name)
{
    return lookUp(mediums, name).value_or(0x0F);
}

std::optional<std::uint8_t> UnitVif(const QString &constant, const QString &unit)
{
    if (unit == u"N/A")
        return 0x6E;
    std::uint8_t base = 0;
    if (unit == u"l")
        base = 0x10;
    else if (unit == u"Wh")
        base = 0x00;
    else if (unit == u"kJ")
        base = 0x08;
    else
        return std::nullopt;
    for (const ConstantRow &row : constants)
        if (constant == QStringView(row.name))
            return static_cast<std::uint8_t>(base + row.step);
    return std::nullopt;
}

QString AllowedConstantsText()
{
    return ConstantTexts().join(QLatin1Char(','));
}

std::optional<std::uint8_t> BaudCode(const QString &baud)
{
    return lookUp(bauds, baud);
}

std::uint8_t PulseWidthCode(const QString &width)
{
    return lookUp(pulseWidths, width).value_or(0x00);
}

std::optional<CounterModeBytes> CounterModeCode(const QString &mode)
{
    for (const ModeRow &row : modes)
        if (mode == QStringView(row.name))
            return row.bytes;
    return std::nullopt;
}

QStringList MediumNames()
{
    return {QStringLiteral("Electricity"), QStringLiteral("Water"), QStringLiteral("Hot water"),
            QStringLiteral("Cold water"), QStringLiteral("H.C.A"), QStringLiteral("Heat meter"),
            QStringLiteral("Cold meter"), QStringLiteral("Gas"), QStringLiteral("Oil"),
            QStringLiteral("Pressure"), QStringLiteral("Other")};
}

QStringList UnitNames()
{
    return {QStringLiteral("l"), QStringLiteral("Wh"), QStringLiteral("kJ"), QStringLiteral("N/A")};
}

QStringList ConstantTexts()
{
    return names(constants);
}

QStringList PulseWidthTexts()
{
    return names(pulseWidths);
}

QStringList CounterModeTexts()
{
    return names(modes);
}

QStringList BaudTexts()
{
    return names(bauds);
}

} // namespace ravset
