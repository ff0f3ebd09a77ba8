#include "lib/Records.h"

#include <QJsonArray>

#include <algorithm>
#include <QJsonValue>
#include <cmath>
#include <cstring>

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

} // namespace

bool RecordSpec::isDate() const
{
    const std::uint8_t key = vifKey(vif);
    return key == 0x6C || key == 0x6D;
}

QByteArray RecordSpec::encode(const Progress &p) const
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
        out += littleEndian(static_cast<std::uint64_t>(static_cast<std::int64_t>(whole)), CodingLength(c));
        break;
    case 0x5: {
        const float f = static_cast<float>(v);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        out += littleEndian(bits, 4);
        break;
    }
    case 0x9: case 0xA: case 0xB: case 0xC: case 0xE:
        out += bcd(static_cast<std::uint64_t>(std::fabs(whole)), CodingLength(c) * 2);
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

QJsonObject RecordSpec::toJson() const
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

bool RecordSpec::fromJson(const QJsonObject &o, RecordSpec &out, QString &error)
{
    out = RecordSpec{};
    if (!ParseHex(o.value(QStringLiteral("dif")).toString(), out.dif) || out.dif.isEmpty()) {
        error = QStringLiteral("record without a valid \"dif\"");
        return false;
    }
    if (out.dif == QByteArray(1, char(0x2F)))
        return true; // an idle filler: nothing else to it
    if (!ParseHex(o.value(QStringLiteral("vif")).toString(), out.vif) || out.vif.isEmpty()) {
        error = QStringLiteral("record without a valid \"vif\"");
        return false;
    }
    // The chains must end where their extension bits say, or the record would swallow the next.
    for (int i = 0; i < out.dif.size(); ++i)
        if (((static_cast<std::uint8_t>(out.dif.at(i)) & 0x80) != 0) != (i + 1 < out.dif.size())) {
            error = QStringLiteral("record \"dif\" %1: extension bits do not match its length").arg(HexText(out.dif));
            return false;
        }
    if ((out.coding() == 0x0F)) {
        error = QStringLiteral("special DIF %1 in a record; use the telegram's \"mfr\"").arg(HexText(out.dif));
        return false;
    }
    getGrowing(o, out.value);
    out.text = o.value(QStringLiteral("text")).toString();
    out.date = o.value(QStringLiteral("date")).toString();
    out.counter = o.value(QStringLiteral("counter")).toBool();
    if (out.isDate() && out.date.isEmpty())
        out.date = QStringLiteral("now");
    return true;
}

QByteArray TelegramSpec::encode(const Progress &p, bool moreFollow) const
{
    QByteArray out;
    for (const RecordSpec &r : records)
        out += r.encode(p);
    if (moreFollow || !mfr.isEmpty()) {
        QByteArray block = mfr;
        for (const BlockCounter &counter : mfrCounters) {
            const std::uint32_t raw = static_cast<std::uint32_t>(static_cast<std::int64_t>(std::floor(counter.value.at(p) + 1e-9)));
            for (int i = 0; i < 4 && counter.offset + i < block.size(); ++i)
                block[counter.offset + i] = static_cast<char>((raw >> (8 * i)) & 0xFF);
        }
        out += static_cast<char>(moreFollow ? 0x1F : 0x0F);
        out += block;
    }
    return out;
}

QJsonObject TelegramSpec::toJson() const
{
    QJsonObject o;
    QJsonArray list;
    for (const RecordSpec &r : records)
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

bool TelegramSpec::fromJson(const QJsonObject &o, TelegramSpec &out, QString &error)
{
    out = TelegramSpec{};
    for (const QJsonValue &v : o.value(QStringLiteral("records")).toArray()) {
        RecordSpec r;
        if (!RecordSpec::fromJson(v.toObject(), r, error))
            return false;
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
        out.mfrCounters.append(c);
    }
    return true;
}

} // namespace ravset::sim
