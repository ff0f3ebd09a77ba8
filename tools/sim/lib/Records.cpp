#include "lib/Records.h"

#include <QJsonArray>

#include <algorithm>
#include <QJsonValue>
#include <cmath>
#include <cstring>
#include <limits>

namespace ravset::sim {

int CodingLength(std::uint8_t coding)
{
    static const int lengths[16] = {0, 1, 2, 3, 4, 4, 6, 8, 0, 1, 2, 3, 4, -1, 6, -1};
    return lengths[coding & 0x0F];
}

bool ParseHex(const QString &text, QByteArray &out)
{
    QString compact = text;
    compact.remove(QLatin1Char(' '));
    if (compact.size() % 2 != 0)
        return false;
    for (const QChar ch : compact)
        if (!ch.isDigit() && !(ch.toUpper() >= QLatin1Char('A') && ch.toUpper() <= QLatin1Char('F')))
            return false;
    out = QByteArray::fromHex(compact.toLatin1());
    return true;
}

QString HexText(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}

QByteArray EncodeDateG(const QDate &date)
{
    const int year = date.year() % 100;
    QByteArray b(2, 0);
    b[0] = static_cast<char>((date.day() & 0x1F) | ((year & 0x07) << 5));
    b[1] = static_cast<char>((date.month() & 0x0F) | (((year >> 3) & 0x0F) << 4));
    return b;
}

QByteArray EncodeDateTimeF(const QDateTime &dt)
{
    const QByteArray datePart = EncodeDateG(dt.date());
    QByteArray b(2, 0);
    b[0] = static_cast<char>(dt.time().minute() & 0x3F);
    b[1] = static_cast<char>(dt.time().hour() & 0x1F);
    return b + datePart;
}

namespace {

QByteArray littleEndian(std::uint64_t value, int bytes)
{
    QByteArray b;
    for (int i = 0; i < bytes; ++i)
        b.append(static_cast<char>((value >> (8 * i)) & 0xFF));
    return b;
}

QByteArray bcd(std::uint64_t value, int digits)
{
    QByteArray b;
    for (int i = 0; i < digits / 2; ++i) {
        const int low = static_cast<int>(value % 10);
        value /= 10;
        const int high = static_cast<int>(value % 10);
        value /= 10;
        b.append(static_cast<char>((high << 4) | low));
    }
    return b;
}

std::uint8_t vifKey(const QByteArray &vif)
{
    return vif.isEmpty() ? 0 : static_cast<std::uint8_t>(vif.at(0)) & 0x7F;
}

bool isBcd(std::uint8_t coding) { return coding >= 0x9 && coding <= 0xE && coding != 0xD; }
bool isBinary(std::uint8_t coding) { return (coding >= 0x1 && coding <= 0x4) || coding == 0x6 || coding == 0x7; }

// 10^digits, or 2^(8 * bytes): one past the largest count a field carries.
double bcdSpan(int digits) { return std::pow(10.0, digits); }
double binarySpan(int bytes) { return std::ldexp(1.0, 8 * bytes); }

// Whole counts beyond the field roll over as a meter's register does; below zero a binary
// field carries two's complement. The result is an exact in-range integer, safe to convert.
double rolledOver(double whole, double span)
{
    const double r = std::fmod(whole, span);
    return r < 0 ? r + span : r;
}

std::uint64_t binaryBits(double whole, int bytes)
{
    const double r = rolledOver(whole, binarySpan(bytes));
    // 2^63 and above do not convert to a signed 64-bit value; their bits are the same unsigned.
    return r >= 9223372036854775808.0 ? static_cast<std::uint64_t>(r - 9223372036854775808.0) | (1ull << 63)
                                      : static_cast<std::uint64_t>(r);
}

// Why the data field of `coding` cannot carry `v`, or nothing when it can.
QString fitFault(std::uint8_t coding, double v)
{
    const int length = CodingLength(coding);
    const double whole = std::floor(v + 1e-9);
    if (isBcd(coding) && !(std::fabs(whole) < bcdSpan(2 * length)))
        return QStringLiteral("does not fit %1 BCD digits").arg(2 * length);
    if (isBinary(coding) && !(whole >= -binarySpan(length) / 2 && whole < binarySpan(length)))
        return QStringLiteral("does not fit %1 bytes").arg(length);
    if (coding == 0x5 && !(std::fabs(v) <= double(std::numeric_limits<float>::max())))
        return QStringLiteral("does not fit a 32-bit real");
    return {};
}

} // namespace

bool RecordShape::isDate() const
{
    const std::uint8_t key = vifKey(vif);
    return key == 0x6C || key == 0x6D;
}

QByteArray RecordShape::encode(const Progress &p) const
{
    if (isFiller())
        return dif;
    QByteArray out = dif + vif;
    const std::uint8_t c = coding();
    if (isDate()) {
        QDateTime when = p.now;
        if (date != QLatin1String("now")) {
            when = QDateTime::fromString(date, Qt::ISODate);
            if (!when.isValid())
                when = QDateTime(QDate::fromString(date, Qt::ISODate), QTime(0, 0));
        }
        const QByteArray encoded = vifKey(vif) == 0x6C ? EncodeDateG(when.date()) : EncodeDateTimeF(when);
        const int length = CodingLength(c);
        out += encoded.left(length);
        if (length > encoded.size())
            out += QByteArray(length - encoded.size(), 0);
        return out;
    }
    const double v = value.at(p);
    // Counters only ever show whole counts; rounding down keeps them from going backwards.
    const double whole = std::floor(v + 1e-9);
    switch (c) {
    case 0x0: case 0x8:
        break;
    case 0x1: case 0x2: case 0x3: case 0x4: case 0x6: case 0x7:
        out += littleEndian(binaryBits(whole, CodingLength(c)), CodingLength(c));
        break;
    case 0x5: {
        // A value that grew past the largest real stays there.
        const double limit = double(std::numeric_limits<float>::max());
        const float f = static_cast<float>(std::clamp(v, -limit, limit));
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        out += littleEndian(bits, 4);
        break;
    }
    case 0x9: case 0xA: case 0xB: case 0xC: case 0xE:
        out += bcd(static_cast<std::uint64_t>(rolledOver(std::fabs(whole), bcdSpan(CodingLength(c) * 2))),
                   CodingLength(c) * 2);
        break;
    case 0xD: {
        // ASCII data goes last character first, as EN 13757-3 sends every multi-byte field.
        QByteArray ascii = text.toLatin1().left(0xBF);
        std::reverse(ascii.begin(), ascii.end());
        out += static_cast<char>(ascii.size());
        out += ascii;
        break;
    }
    default:
        break;
    }
    return out;
}

namespace {

void putGrowing(QJsonObject &o, const GrowingValue &g)
{
    o.insert(QStringLiteral("value"), g.base);
    if (g.perHour != 0)
        o.insert(QStringLiteral("perHour"), g.perHour);
    if (g.perRead != 0)
        o.insert(QStringLiteral("perRead"), g.perRead);
}

void getGrowing(const QJsonObject &o, GrowingValue &g)
{
    g.base = o.value(QStringLiteral("value")).toDouble();
    g.perHour = o.value(QStringLiteral("perHour")).toDouble();
    g.perRead = o.value(QStringLiteral("perRead")).toDouble();
}

} // namespace

QJsonObject RecordShape::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("dif"), HexText(dif));
    if (isFiller())
        return o;
    o.insert(QStringLiteral("vif"), HexText(vif));
    if (isDate())
        o.insert(QStringLiteral("date"), date);
    else if (coding() == 0xD)
        o.insert(QStringLiteral("text"), text);
    else if (coding() != 0 && coding() != 8)
        putGrowing(o, value);
    if (counter)
        o.insert(QStringLiteral("counter"), true);
    return o;
}

bool RecordShape::fromJson(const QJsonObject &o, RecordShape &out, QString &error)
{
    out = RecordShape{};
    if (!ParseHex(o.value(QStringLiteral("dif")).toString(), out.dif) || out.dif.isEmpty()) {
        error = QStringLiteral("has no valid \"dif\"");
        return false;
    }
    if (out.dif == QByteArray(1, char(0x2F)))
        return true; // an idle filler: nothing else to it
    if (!ParseHex(o.value(QStringLiteral("vif")).toString(), out.vif) || out.vif.isEmpty()) {
        error = QStringLiteral("has no valid \"vif\"");
        return false;
    }
    // The chains must end where their extension bits say, or the record would swallow the next.
    for (int i = 0; i < out.dif.size(); ++i)
        if (((static_cast<std::uint8_t>(out.dif.at(i)) & 0x80) != 0) != (i + 1 < out.dif.size())) {
            error = QStringLiteral("\"dif\" %1: extension bits do not match its length").arg(HexText(out.dif));
            return false;
        }
    if ((out.coding() == 0x0F)) {
        error = QStringLiteral("has the special DIF %1; use the telegram's \"mfr\"").arg(HexText(out.dif));
        return false;
    }
    getGrowing(o, out.value);
    if (!out.isDate()) {
        const QString fault = fitFault(out.coding(), out.value.base);
        if (!fault.isEmpty()) {
            error = QStringLiteral("(DIF %1, VIF %2): value %3 %4")
                        .arg(HexText(out.dif), HexText(out.vif), QString::number(out.value.base), fault);
            return false;
        }
    }
    out.text = o.value(QStringLiteral("text")).toString();
    out.date = o.value(QStringLiteral("date")).toString();
    out.counter = o.value(QStringLiteral("counter")).toBool();
    if (out.isDate() && out.date.isEmpty())
        out.date = QStringLiteral("now");
    return true;
}

QByteArray TelegramShape::encode(const Progress &p, bool moreFollow) const
{
    QByteArray out;
    for (const RecordShape &r : records)
        out += r.encode(p);
    if (moreFollow || !mfr.isEmpty()) {
        QByteArray block = mfr;
        for (const BlockCounter &counter : mfrCounters) {
            const std::uint64_t raw = binaryBits(std::floor(counter.value.at(p) + 1e-9), 4);
            for (int i = 0; i < 4 && counter.offset + i < block.size(); ++i)
                block[counter.offset + i] = static_cast<char>((raw >> (8 * i)) & 0xFF);
        }
        out += static_cast<char>(moreFollow ? 0x1F : 0x0F);
        out += block;
    }
    return out;
}

QJsonObject TelegramShape::toJson() const
{
    QJsonObject o;
    QJsonArray list;
    for (const RecordShape &r : records)
        list.append(r.toJson());
    o.insert(QStringLiteral("records"), list);
    if (!mfr.isEmpty())
        o.insert(QStringLiteral("mfr"), HexText(mfr));
    if (!mfrCounters.isEmpty()) {
        QJsonArray counters;
        for (const BlockCounter &c : mfrCounters) {
            QJsonObject co;
            co.insert(QStringLiteral("offset"), c.offset);
            putGrowing(co, c.value);
            counters.append(co);
        }
        o.insert(QStringLiteral("mfrCounters"), counters);
    }
    return o;
}

bool TelegramShape::fromJson(const QJsonObject &o, TelegramShape &out, QString &error)
{
    out = TelegramShape{};
    for (const QJsonValue &v : o.value(QStringLiteral("records")).toArray()) {
        RecordShape r;
        if (!RecordShape::fromJson(v.toObject(), r, error)) {
            error = QStringLiteral("record %1 %2").arg(out.records.size() + 1).arg(error);
            return false;
        }
        out.records.append(r);
    }
    if (o.contains(QStringLiteral("mfr")) && !ParseHex(o.value(QStringLiteral("mfr")).toString(), out.mfr)) {
        error = QStringLiteral("\"mfr\" is not hex");
        return false;
    }
    for (const QJsonValue &v : o.value(QStringLiteral("mfrCounters")).toArray()) {
        BlockCounter c;
        c.offset = v.toObject().value(QStringLiteral("offset")).toInt(-1);
        getGrowing(v.toObject(), c.value);
        if (c.offset < 0 || c.offset + 4 > out.mfr.size()) {
            error = QStringLiteral("\"mfrCounters\" offset outside the \"mfr\" bytes");
            return false;
        }
        if (const QString fault = fitFault(0x4, c.value.base); !fault.isEmpty()) {
            error = QStringLiteral("\"mfrCounters\" at offset %1: value %2 %3").arg(c.offset).arg(c.value.base).arg(fault);
            return false;
        }
        out.mfrCounters.append(c);
    }
    return true;
}

} // namespace ravset::sim
