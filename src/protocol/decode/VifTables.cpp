#include "protocol/decode/VifTables.h"
#include "protocol/decode/Conversions.h"

namespace ravset {

namespace {

// 10^exponent for the exponents the tables use (-6..6), exact where a double can be.
double PowerOfTen(int exponent)
{
    static constexpr double powers[] = {1e-6, 1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1.0,
                                        1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    return powers[exponent + 6];
}

VifInfo Row(const QString &unit, double scale, const QString &quantity = QString())
{
    VifInfo info;
    info.unit = unit;
    info.quantity = quantity;
    info.scale = scale;
    return info;
}

const QString &TimeUnit(int n)
{
    static const QString units[] = {QStringLiteral("seconds"), QStringLiteral("minutes"),
                                    QStringLiteral("hours"), QStringLiteral("days")};
    return units[n & 3];
}

// The primary table; false when the key has no row.
bool PrimaryRow(std::uint8_t k, VifInfo &info)
{
    static const QString kWh = QStringLiteral("kWh"), kJ = QStringLiteral("kJ"),
                         MJ = QStringLiteral("MJ"), m3 = QStringLiteral("m3"),
                         degC = QStringLiteral("deg. C"), mbar = QStringLiteral("mbar");
    if (k <= 0x07) { info = Row(kWh, PowerOfTen((k & 7) - 6)); return true; }
    if (k <= 0x0D) { info = Row(kJ, PowerOfTen(k - 0x08 - 3)); return true; }
    if (k <= 0x0F) { info = Row(MJ, k == 0x0E ? 1.0 : 10.0); return true; }
    if (k <= 0x17) { info = Row(m3, PowerOfTen((k & 7) - 6)); return true; }
    if (k <= 0x1F) return false;
    if (k <= 0x23) { info = Row(QStringLiteral("On Time"), 1.0, TimeUnit(k)); return true; }
    if (k <= 0x27) { info = Row(QStringLiteral("Operating Time"), 1.0, TimeUnit(k)); return true; }
    if (k <= 0x2D) { info = Row(QStringLiteral("W"), PowerOfTen(k - 0x28 - 3)); return true; }
    if (k <= 0x2F) { info = Row(QStringLiteral("kW"), k == 0x2E ? 1.0 : 10.0); return true; }
    if (k <= 0x36) { info = Row(QStringLiteral("J/h"), PowerOfTen(k - 0x30)); return true; }
    if (k == 0x37) return false;
    if (k <= 0x3F) { info = Row(QStringLiteral("l/h"), PowerOfTen(k - 0x38 - 3), QStringLiteral("Debit")); return true; }
    if (k <= 0x57) return false;
    if (k <= 0x5B) { info = Row(degC, PowerOfTen((k & 3) - 3), QStringLiteral("Flow Temp.")); return true; }
    if (k <= 0x5F) { info = Row(degC, PowerOfTen((k & 3) - 3), QStringLiteral("Return Temp.")); return true; }
    if (k <= 0x63) { info = Row(QStringLiteral("deg. K"), PowerOfTen((k & 3) - 3), QStringLiteral("TDiff")); return true; }
    if (k <= 0x67) { info = Row(degC, PowerOfTen((k & 3) - 3), QStringLiteral("External Temperature")); return true; }
    switch (k) {
    case 0x68: info = Row(mbar, 1.0); return true;
    case 0x69: info = Row(mbar, 10.0); return true;
    case 0x6A: info = Row(mbar, 100.0); return true;
    case 0x6C: info = Row(QStringLiteral("Time point"), 1.0, QStringLiteral("Date (dd.mm.yyyy)")); return true;
    case 0x6D: info = Row(QStringLiteral("Time point"), 1.0, QStringLiteral("Date and time (hh:mm, dd.mm.yyyy)")); return true;
    case 0x6E: info = Row(QStringLiteral("N/A"), 1.0); return true;
    case 0x70: info = Row(QStringLiteral("Average duration"), 1.0); return true;
    case 0x74: info = Row(QStringLiteral("Actuality Duration"), 1.0); return true;
    case 0x78: info = Row(QStringLiteral("Fabr. No."), 1.0); return true;
    default: return false;
    }
}

// Up to `length` bytes from `from`, stopping at the end of the frame, in reading order.
QString TextInFrame(const QByteArray &frame, qsizetype from, int length)
{
    if (from >= frame.size())
        return QString();
    return TextInReadingOrder(reinterpret_cast<const std::uint8_t *>(frame.constData()) + from,
                              std::min<qsizetype>(length, frame.size() - from));
}

std::uint8_t ByteOrZero(const QByteArray &frame, qsizetype index)
{
    return index >= 0 && index < frame.size() ? std::uint8_t(frame[index]) : 0;
}

} // namespace

QString LookupVifeFD(std::uint8_t e)
{
    static const auto units = TableOf<0x80>([](int k) {
        static const char *const names[0x20] = {
            "Credit in currency units", "Credit in currency units", "Credit in currency units",
            "Credit in currency units", "Debit in currency units", "Debit in currency units",
            "Debit in currency units", "Debit in currency units", "Access Number", "Medium",
            "Manufacturer", "Enhanced identification", "Model/Version", "Hardware version No.",
            "Firmware version No.", "Software version No.", "Customer location", "Customer",
            "Access code user", "Access code operator", "VIF not supported", "VIF not supported",
            "Password", "Error flags", "Error mask", "Reserved", "Digitial Output (binary)",
            "Digitial Input (binary)", "Baudrate", "Response Delay time", "Retry", "Reserved"};
        if (k < 0x20)
            return QString::fromLatin1(names[k]);
        if (k == 0x3A)
            return QStringLiteral("Dimensionless");
        if (k >= 0x40 && k <= 0x4F)
            return QStringLiteral("Volts, 10^") + QString::number((k & 0x0F) - 9);
        if (k >= 0x50 && k <= 0x55)
            return QStringLiteral("Ampers, 10^") + QString::number((k & 0x0F) - 12);
        return QStringLiteral("VIF not supported");
    });
    return units[e & 0x7F];
}

namespace {

VifeFBInfo VifeFBRow(std::uint8_t e)
{
    const auto row = [](const char *unit, double scale) {
        return VifeFBInfo{QString::fromLatin1(unit), scale};
    };
    if (e <= 0x01) return row("kWh", e == 0 ? 100.0 : 1000.0);
    if (e <= 0x07) return row("Reserved", 1.0);
    if (e <= 0x09) return row("GJ", e == 0x08 ? 0.1 : 1.0);
    if (e <= 0x0F) return row("Reserved", 1.0);
    if (e <= 0x11) return row("m3", e == 0x10 ? 100.0 : 1000.0);
    if (e <= 0x27) return row("VIF not supported", 1.0);
    if (e <= 0x29) return row("kW", e == 0x28 ? 100.0 : 1000.0);
    if (e <= 0x2F) return row("Reserved", 1.0);
    if (e <= 0x57) return row("VIF not supported", 1.0);
    if (e <= 0x5A) return row("Flow Temperature, deg. F", PowerOfTen((e & 3) - 3));
    if (e == 0x5B) return row("Flow Temperature, F", 1.0);
    if (e <= 0x5F) return row("Return Temperature, deg. F", PowerOfTen((e & 3) - 3));
    if (e <= 0x62) return row("Temp. difference, deg. F", PowerOfTen((e & 3) - 3));
    if (e == 0x63) return row("Temp. difference, F", 1.0);
    if (e <= 0x67) return row("External temperature, deg. F", PowerOfTen((e & 3) - 3));
    if (e <= 0x6F) return row("Reserved", 1.0);
    return row("VIF not supported", 1.0);
}

} // namespace

VifeFBInfo LookupVifeFB(std::uint8_t e)
{
    static const auto rows = TableOf<0x80>([](int k) { return VifeFBRow(std::uint8_t(k)); });
    return rows[e & 0x7F];
}

VifInfo LookupVif(const QByteArray &frame, qsizetype v)
{
    VifInfo info;
    if (v < 0 || v >= frame.size())
        return info;
    const std::uint8_t vif = std::uint8_t(frame[v]);
    switch (vif) {
    case 0x7F:
    case 0xFF:
        info.unit = QStringLiteral("Manufacturer specific");
        return info;
    case 0x7C:
    case 0xFC: {
        const int length = ByteOrZero(frame, v + 1);
        if (length != 0) {
            // FCh carries one byte between the length and the text that is not part of it.
            const qsizetype textStart = vif == 0x7C ? v + 2 : v + 3;
            const QString text = TextInFrame(frame, textStart, length);
            info.unit = vif == 0x7C ? text : QStringLiteral("VIF is user ASCII string: ") + text;
            info.quantity = QStringLiteral("text");
            info.textLength = length;
        }
        return info;
    }
    case 0xFD:
        info.unit = LookupVifeFD(ByteOrZero(frame, v + 1) & 0x7F);
        return info;
    case 0xFB: {
        const VifeFBInfo fb = LookupVifeFB(ByteOrZero(frame, v + 1) & 0x7F);
        info.unit = fb.unit;
        info.scale = fb.scale;
        return info;
    }
    default:
        break;
    }
    // Every other VIF's row.
    static const auto rows = TableOf<256>([](int b) {
        VifInfo row;
        if (b == 0x7E || b == 0xFE)
            row.unit = QStringLiteral("Readout - not supported for now");
        PrimaryRow(std::uint8_t(b >= 0x80 && b <= 0xEF ? b & 0x7F : b), row);
        return row;
    });
    return rows[vif];
}

} // namespace ravset
