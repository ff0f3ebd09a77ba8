#include "lib/Tamrix.h"

#include <QJsonArray>
#include <QJsonObject>

#include "lib/RadioCipher.h"
#include "lib/Records.h"
#include "lib/Selection.h"
#include "lib/SimLog.h"

namespace ravset::sim {
namespace {

// How a command's argument is cut: by its own shape, since nothing ends a command.
enum class Arg {
    None,           // "get serv"
    Text8,          // "set date=05/03/24"
    Number,         // "set wmod=10"
    NumberKey,      // "set encr=3," + 16 bytes
    IdKey,          // "set akey=12345678," + 16 bytes
    NumberRecord,   // "set bind=5," + 8 bytes
    NumberId,       // "set entr=5,12345678"
    NumberNumber,   // "set unit=5,16"
};

struct Grammar {
    const char *head; // verb, space, name and "=" (or the whole query)
    Arg arg;
};

const Grammar Commands[] = {
    {"get serv", Arg::None},        {"get wsta", Arg::None},        {"set date=", Arg::Text8},
    {"set time=", Arg::Text8},      {"set pito=", Arg::Number},     {"set wmod=", Arg::Number},
    {"set nrol=", Arg::Number},     {"set wwrk=", Arg::Number},     {"set rssi=", Arg::Number},
    {"set tmst=", Arg::Number},     {"set minc=", Arg::Number},     {"set trns=", Arg::Number},
    {"set ambr=", Arg::Number},     {"set mast=", Arg::Number},     {"set rtra=", Arg::Number},
    {"set bind=", Arg::NumberRecord}, {"set encr=", Arg::NumberKey}, {"set akey=", Arg::IdKey},
    {"set entr=", Arg::NumberId},   {"set unit=", Arg::NumberNumber}, {"del bind=", Arg::Number},
    {"del entr=", Arg::Number},
};

constexpr int KeyBytes = 16;
constexpr int MaxQueuedHalves = 8;   // split radio frames waiting for the line
constexpr int RecordBytes = 8;
constexpr int MaxPending = 64;       // longer than any command
constexpr qint64 PendingMs = 1000;   // an unfinished command is given up after this

const QByteArray Done = QByteArrayLiteral("Done!\n");
const QByteArray Error = QByteArrayLiteral("Error\n");

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexText(const QByteArray &text, int length)
{
    if (text.size() != length)
        return false;
    for (const char c : text)
        if (!isDigit(c) && !(c >= 'A' && c <= 'F') && !(c >= 'a' && c <= 'f'))
            return false;
    return true;
}

// The end of the digits that start at `p`.
int digitsFrom(const QByteArray &b, int p)
{
    int e = p;
    while (e < b.size() && isDigit(b.at(e)))
        ++e;
    return e;
}

std::optional<int> numberOf(const QByteArray &digits, int low, int high)
{
    if (digits.isEmpty() || digits.size() > 4)
        return std::nullopt;
    const int value = digits.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

QByteArray idBytes(const QString &id)
{
    QByteArray out;
    for (int pair = 3; pair >= 0; --pair)
        out += char(id.mid(pair * 2, 2).toInt(nullptr, 16));
    return out;
}

QByteArray manufacturerBytes(const QString &letters)
{
    std::uint16_t field = 0;
    PackManufacturerCode(letters, field);
    return QByteArray(1, char(field & 0xFF)) + char(field >> 8);
}

bool validDate(const QByteArray &t)
{
    return t.size() == 8 && t.at(2) == '/' && t.at(5) == '/'
        && QDate::fromString(QString::fromLatin1(t), QStringLiteral("dd/MM/yy")).isValid();
}

bool validTime(const QByteArray &t)
{
    return t.size() == 8 && QTime::fromString(QString::fromLatin1(t), QStringLiteral("HH:mm:ss")).isValid();
}

// A byte given as hex text ("7A"); -1 when it is not one.
int hexByteField(const QJsonObject &o, const char *key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return fallback;
    QByteArray b;
    return ParseHex(v.toString(), b) && b.size() == 1 ? quint8(b.at(0)) : -1;
}

QString hexByteText(int b) { return QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper(); }

} // namespace

QByteArray RadioMeter::telegram(int access) const
{
    const QByteArray sender = manufacturerBytes(manufacturer) + idBytes(id) + char(version) + char(deviceType);
    // The meter whose values these are: the long header's, else the sender.
    QByteArray owner = sender;
    QByteArray tpl; // CI and the transport layer header
    tpl += char(ci);
    if (!longId.isEmpty()) {
        const QByteArray m = manufacturerBytes(longManufacturer.isEmpty() ? manufacturer : longManufacturer);
        const char v = char(longVersion >= 0 ? longVersion : version);
        const char t = char(longDeviceType >= 0 ? longDeviceType : deviceType);
        owner = m + idBytes(longId) + v + t;
        tpl += idBytes(longId) + m + v + t;
    }
    QByteArray data = payload;
    if (!records.isEmpty()) {
        data = records;
        const bool mode5 = !key.isEmpty() && ell != 0x8D && ci != 0x78;
        if (ci != 0x78) {
            int cf = 0;
            if (mode5) {
                // Security mode 5: 2F 2F first, 2F fillers up to whole blocks, IV from the
                // owner's M and A and the access number eight times.
                data = QByteArray(2, char(0x2F)) + records;
                while (data.size() % 16)
                    data += char(0x2F);
                const QByteArray iv = owner + QByteArray(8, char(access));
                data = EncryptCbc(key, iv, data);
                cf = 0x0500 | (int(data.size() / 16) << 4);
            }
            tpl += char(access) + QByteArray(1, '\0') + char(cf & 0xFF) + char(cf >> 8);
        }
    }
    QByteArray body = char(c) + sender;
    if (ell == 0x8C) {
        body += QByteArray(1, char(0x8C)) + char(0x20) + char(access);
        body += tpl + data;
    } else if (ell == 0x8D) {
        // CC: synchronous; SN: session 1 with encryption field 1 (AES-CTR) when keyed.
        const quint32 sn = (key.isEmpty() ? 0u : 1u << 29) | 0x00000001u;
        QByteArray snBytes;
        for (int k = 0; k < 4; ++k)
            snBytes += char((sn >> (8 * k)) & 0xFF);
        const QByteArray inner = tpl + data;
        const quint16 crc = RadioCrc(inner);
        QByteArray secret = QByteArray(1, char(crc & 0xFF)) + char(crc >> 8) + inner;
        if (!key.isEmpty()) {
            const QByteArray counter = sender + char(0x20) + snBytes + QByteArray(3, '\0');
            secret = EncryptCtr(key, counter, secret);
        }
        body += QByteArray(1, char(0x8D)) + char(0x20) + char(access) + snBytes + secret;
    } else {
        body += tpl + data;
    }
    const QByteArray plain = QByteArray(1, char(body.size())) + body;
    if (frameFormat == 'A')
        return WithFormatACrcs(plain);
    if (frameFormat == 'B')
        return WithFormatBCrcs(plain);
    return plain;
}

QByteArray RadioMeter::frame(int access) const
{
    return char(0x68) + telegram(access) + char(0x16);
}

Tamrix::Parse Tamrix::parseAt(const QByteArray &b, int at, Parsed &out)
{
    const QByteArray rest = b.mid(at);
    for (const Grammar &g : Commands) {
        const QByteArray head(g.head);
        if (rest.size() < head.size()) {
            if (head.startsWith(rest))
                return Parse::NeedMore; // may still become this command
            continue;
        }
        if (!rest.startsWith(head))
            continue;
        out = Parsed{};
        out.verb = head.left(3);
        out.name = head.mid(4, 4);
        int p = head.size();
        auto fixed = [&](int n, QByteArray &into) {
            if (rest.size() < p + n)
                return false;
            into = rest.mid(p, n);
            p += n;
            return true;
        };
        auto number = [&](QByteArray &into) {
            const int e = digitsFrom(rest, p);
            into = rest.mid(p, e - p);
            p = e;
        };
        // Number, then a comma: the comma must have arrived.
        auto numberComma = [&]() -> std::optional<Parse> {
            number(out.number);
            if (p >= rest.size())
                return Parse::NeedMore;
            if (rest.at(p) != ',') {
                out.bad = true;
                out.length = p;
                return Parse::Complete;
            }
            ++p;
            return std::nullopt;
        };
        switch (g.arg) {
        case Arg::None:
            break;
        case Arg::Text8:
            if (!fixed(8, out.data))
                return Parse::NeedMore;
            break;
        case Arg::Number:
            if (p >= rest.size())
                return Parse::NeedMore;
            number(out.number);
            break;
        case Arg::NumberKey:
        case Arg::NumberRecord:
        case Arg::NumberId:
            if (std::optional<Parse> early = numberComma())
                return *early;
            if (!fixed(g.arg == Arg::NumberKey ? KeyBytes : RecordBytes, out.data))
                return Parse::NeedMore;
            break;
        case Arg::IdKey: {
            QByteArray comma;
            if (!fixed(8, out.number) || !fixed(1, comma) || (comma == "," && !fixed(KeyBytes, out.data)))
                return Parse::NeedMore;
            out.bad = comma != ",";
            break;
        }
        case Arg::NumberNumber:
            if (std::optional<Parse> early = numberComma())
                return *early;
            if (p >= rest.size())
                return Parse::NeedMore;
            number(out.data);
            break;
        }
        out.length = p;
        return Parse::Complete;
    }
    return Parse::NoCommand;
}

QString Tamrix::logText(const Parsed &c) const
{
    QString text = QString::fromLatin1(c.verb + ' ' + c.name);
    if (c.verb == "get")
        return text;
    text += QLatin1Char('=') + QString::fromLatin1(c.number);
    if (c.name == "encr" || c.name == "akey")
        return text + QStringLiteral(",<%1 key bytes>").arg(c.data.size());
    if (c.name == "bind" && c.verb == "set")
        return text + QLatin1Char(',') + SpacedHex(c.data).trimmed();
    if (!c.data.isEmpty())
        text += (c.name == "date" || c.name == "time" ? QString() : QStringLiteral(",")) + QString::fromLatin1(c.data);
    return text;
}

std::optional<QByteArray> Tamrix::execute(const Parsed &c, const QString &source)
{
    SimLog(QStringLiteral("tamrix %1: %2").arg(source, logText(c)));
    if (c.bad)
        return Error;
    const QString name = QString::fromLatin1(c.name);
    if (c.verb == "get")
        return c.name == "serv" ? serviceText() : radioStatusText();
    if (c.verb == "del") {
        const std::optional<int> address = numberOf(c.number, 0, c.name == "bind" ? 64 : 463);
        if (!address || (c.name == "entr" && refusedAddresses.contains(*address)))
            return Error;
        if (c.name == "bind")
            bindings.remove(*address);
        else {
            entries.remove(*address);
            units.remove(*address);
        }
        return Done;
    }
    if (c.name == "date" || c.name == "time") {
        if (!(c.name == "date" ? validDate(c.data) : validTime(c.data)))
            return Error;
        settings.insert(name, QString::fromLatin1(c.data));
        // The receiver's clock runs on from what it was set to.
        const QDateTime now = QDateTime::currentDateTime();
        QDateTime clock = now.addSecs(m_clockOffsetSecs);
        if (c.name == "date")
            clock.setDate(QDate::fromString(QString::fromLatin1(c.data), QStringLiteral("dd/MM/yy")).addYears(100));
        else
            clock.setTime(QTime::fromString(QString::fromLatin1(c.data), QStringLiteral("HH:mm:ss")));
        m_clockOffsetSecs = now.secsTo(clock);
        return Done;
    }
    if (c.name == "encr" || c.name == "akey") {
        if (c.name == "encr") {
            const std::optional<int> address = numberOf(c.number, 0, 128);
            if (!address || refusedAddresses.contains(*address))
                return Error;
            keys.insert(QString::number(*address), c.data);
        } else {
            if (!isHexText(c.number, 8))
                return Error;
            keys.insert(QStringLiteral("id ") + QString::fromLatin1(c.number), c.data);
        }
        return Done;
    }
    if (c.name == "bind") {
        const std::optional<int> address = numberOf(c.number, 0, 64);
        if (!address)
            return Error;
        bindings.insert(*address, c.data);
        return Done;
    }
    if (c.name == "entr") {
        const std::optional<int> address = numberOf(c.number, 1, 463);
        if (!address || !isHexText(c.data, 8) || refusedAddresses.contains(*address))
            return Error;
        const QString id = QString::fromLatin1(c.data);
        const bool stored = entries.value(*address) == id;
        entries.insert(*address, id);
        if (silentEntries.contains(*address))
            return std::nullopt;
        return stored ? QByteArrayLiteral("Entry already exists\n") : Done;
    }
    if (c.name == "unit") {
        const std::optional<int> address = numberOf(c.number, 1, 463);
        const std::optional<int> code = numberOf(c.data, 0, 16);
        if (!address || !code || refusedAddresses.contains(*address))
            return Error;
        units.insert(*address, *code);
        return Done;
    }
    // The plain settings.
    std::optional<int> value;
    if (c.name == "pito")
        value = numberOf(c.number, 1, 240);
    else if (c.name == "wmod") {
        value = numberOf(c.number, 0, 11);
        if (value && *value > 4 && *value < 10)
            value.reset();
    } else if (c.name == "nrol" || c.name == "wwrk")
        value = numberOf(c.number, 0, 2);
    else
        value = numberOf(c.number, 0, 1);
    if (!value)
        return Error;
    settings.insert(name, QString::number(*value));
    if (c.name == "rtra") {
        m_delayed.clear();
        m_radioSource = *value ? source : QString();
        if (!m_clock.isValid())
            m_clock.start();
        m_nextDue.clear();
        for (const RadioMeter &m : radioMeters)
            m_nextDue.append(m_clock.elapsed() + m.periodMs);
        while (m_access.size() < radioMeters.size())
            m_access.append(int(m_access.size() * 37 + 1) & 0xFF);
    }
    return Done;
}

QByteArray Tamrix::serviceText() const
{
    QString text = QStringLiteral("Tamrix service\n");
    const QDateTime clock = QDateTime::currentDateTime().addSecs(m_clockOffsetSecs);
    text += QStringLiteral("Date: %1 Time: %2\n").arg(clock.toString(QStringLiteral("dd/MM/yy")),
                                                      clock.toString(QStringLiteral("HH:mm:ss")));
    QStringList values;
    for (const char *name : {"pito", "nrol", "wwrk", "rssi", "tmst", "minc", "trns", "ambr", "mast"})
        values << QStringLiteral("%1=%2").arg(QLatin1String(name), settings.value(QLatin1String(name), QStringLiteral("0")));
    return (text + values.join(QLatin1Char(' ')) + QLatin1Char('\n')).toLatin1();
}

QByteArray Tamrix::radioStatusText() const
{
    QString text = QStringLiteral("wmod=%1 rtra=%2\n").arg(settings.value(QStringLiteral("wmod"), QStringLiteral("1")),
                                                          settings.value(QStringLiteral("rtra"), QStringLiteral("0")));
    for (auto it = entries.begin(); it != entries.end(); ++it)
        text += QStringLiteral("entr %1,%2 unit %3\n").arg(it.key()).arg(it.value())
                    .arg(units.contains(it.key()) ? QString::number(units.value(it.key())) : QStringLiteral("-"));
    text += QStringLiteral("entries %1\n").arg(entries.size());
    return text.toLatin1();
}

QByteArray Tamrix::takeCommands(const QByteArray &bytes, const QString &source, QList<QByteArray> &answers)
{
    if (!m_clock.isValid())
        m_clock.start();
    QByteArray b = bytes;
    QByteArray rest;
    if (m_pending.contains(source)) {
        const QByteArray pending = m_pending.take(source);
        const qint64 since = m_clock.elapsed() - pending.left(8).toLongLong();
        // A stale start of a command is no command: the meters hear those bytes after all.
        if (since <= PendingMs)
            b.prepend(pending.mid(8));
        else
            rest = pending.mid(8);
    }
    int i = 0;
    while (i < b.size()) {
        Parsed command;
        const Parse r = parseAt(b, i, command);
        if (r == Parse::Complete) {
            if (std::optional<QByteArray> answer = execute(command, source))
                answers.append(*answer);
            i += command.length;
            continue;
        }
        if (r == Parse::NeedMore && b.size() - i <= MaxPending) {
            // Held with the time it came, as eight digits of milliseconds.
            m_pending.insert(source, QByteArray::number(m_clock.elapsed()).rightJustified(8, '0') + b.mid(i));
            break;
        }
        rest += b.at(i);
        ++i;
    }
    return rest;
}

QByteArray Tamrix::withReceiverBytes(const QByteArray &frame, const RadioMeter &meter) const
{
    // What "set rssi=1" and "set tmst=1" add after the telegram, before the 16h: the raw
    // signal byte, then the receiver's clock as seconds since 1970 (UTC), least
    // significant byte first.
    QByteArray extra;
    if (settings.value(QStringLiteral("rssi")) == u"1")
        extra += char(meter.rssi);
    if (settings.value(QStringLiteral("tmst")) == u"1") {
        const quint32 secs = quint32(QDateTime::currentSecsSinceEpoch() + m_clockOffsetSecs);
        for (int k = 0; k < 4; ++k)
            extra += char((secs >> (8 * k)) & 0xFF);
    }
    return frame.left(frame.size() - 1) + extra + frame.right(1);
}

QList<QByteArray> Tamrix::radioOutput(const QString &source)
{
    if (source != m_radioSource || !m_clock.isValid())
        return {};
    const qint64 now = m_clock.elapsed();
    QList<QByteArray> writes;
    QByteArray joined;
    auto out = [&](const QByteArray &bytes) {
        if (framesInOneWrite)
            joined += bytes;
        else
            writes.append(bytes);
    };
    for (int k = 0; k < radioMeters.size() && k < m_nextDue.size(); ++k) {
        if (now < m_nextDue.at(k))
            continue;
        const RadioMeter &meter = radioMeters.at(k);
        m_nextDue[k] = std::max(m_nextDue.at(k) + meter.periodMs, now + 1);
        const int access = m_access.value(k);
        if (k < m_access.size())
            m_access[k] = (access + 1) & 0xFF;
        const QByteArray frame = withReceiverBytes(meter.frame(access), meter);
        if (splitMs <= 0) {
            out(frame);
            continue;
        }
        // A split frame keeps the line until its second half is out: the next frame waits.
        if (m_delayed.size() >= MaxQueuedHalves)
            continue; // the receiver is busy: this telegram is not passed on
        const qint64 start = m_delayed.isEmpty() ? now : std::max(now, m_delayed.last().due);
        const int half = int(frame.size() / 2);
        m_delayed.append({start, frame.left(half)});
        m_delayed.append({start + splitMs, frame.mid(half)});
    }
    while (!m_delayed.isEmpty() && m_delayed.first().due <= now)
        out(m_delayed.takeFirst().bytes);
    if (!joined.isEmpty())
        writes.append(joined);
    return writes;
}

QJsonObject Tamrix::toJson() const
{
    QJsonObject o;
    QJsonObject s;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        s.insert(it.key(), it.value());
    o.insert(QStringLiteral("settings"), s);
    QJsonArray e;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        QJsonObject entry{{QStringLiteral("address"), it.key()}, {QStringLiteral("id"), it.value()}};
        if (units.contains(it.key()))
            entry.insert(QStringLiteral("unit"), units.value(it.key()));
        e.append(entry);
    }
    o.insert(QStringLiteral("entries"), e);
    QJsonArray k;
    for (auto it = keys.begin(); it != keys.end(); ++it)
        k.append(QJsonObject{{QStringLiteral("target"), it.key()}, {QStringLiteral("key"), QString::fromLatin1(it.value().toHex().toUpper())}});
    o.insert(QStringLiteral("keys"), k);
    QJsonArray b;
    for (auto it = bindings.begin(); it != bindings.end(); ++it)
        b.append(QJsonObject{{QStringLiteral("address"), it.key()}, {QStringLiteral("record"), QString::fromLatin1(it.value().toHex().toUpper())}});
    o.insert(QStringLiteral("bindings"), b);
    QJsonArray silent;
    for (int a : silentEntries)
        silent.append(a);
    o.insert(QStringLiteral("silentEntries"), silent);
    QJsonArray refused;
    for (int a : refusedAddresses)
        refused.append(a);
    o.insert(QStringLiteral("refusedAddresses"), refused);
    QJsonArray radio;
    for (const RadioMeter &m : radioMeters) {
        QJsonObject r{{QStringLiteral("manufacturer"), m.manufacturer}, {QStringLiteral("id"), m.id},
                      {QStringLiteral("version"), m.version},           {QStringLiteral("deviceType"), m.deviceType},
                      {QStringLiteral("c"), hexByteText(m.c)},          {QStringLiteral("ci"), hexByteText(m.ci)},
                      {QStringLiteral("payload"), QString::fromLatin1(m.payload.toHex().toUpper())},
                      {QStringLiteral("periodMs"), m.periodMs}};
        if (!m.longId.isEmpty())
            r.insert(QStringLiteral("longId"), m.longId);
        if (!m.longManufacturer.isEmpty())
            r.insert(QStringLiteral("longManufacturer"), m.longManufacturer);
        if (m.longVersion >= 0)
            r.insert(QStringLiteral("longVersion"), m.longVersion);
        if (m.longDeviceType >= 0)
            r.insert(QStringLiteral("longDeviceType"), m.longDeviceType);
        if (!m.records.isEmpty())
            r.insert(QStringLiteral("records"), QString::fromLatin1(m.records.toHex().toUpper()));
        if (!m.key.isEmpty())
            r.insert(QStringLiteral("key"), QString::fromLatin1(m.key.toHex().toUpper()));
        if (m.ell)
            r.insert(QStringLiteral("ell"), hexByteText(m.ell));
        if (m.frameFormat)
            r.insert(QStringLiteral("frameFormat"), QString(QLatin1Char(m.frameFormat)));
        r.insert(QStringLiteral("rssi"), m.rssi);
        radio.append(r);
    }
    o.insert(QStringLiteral("radioMeters"), radio);
    o.insert(QStringLiteral("framesInOneWrite"), framesInOneWrite);
    o.insert(QStringLiteral("splitMs"), splitMs);
    return o;
}

std::optional<Tamrix> Tamrix::fromJson(const QJsonObject &o, QString &error)
{
    Tamrix t;
    const QJsonObject s = o.value(QStringLiteral("settings")).toObject();
    for (auto it = s.begin(); it != s.end(); ++it)
        t.settings.insert(it.key(), it.value().toVariant().toString());
    auto fail = [&](const QString &what) {
        error = QStringLiteral("tamrix: ") + what;
        return std::nullopt;
    };
    for (const QJsonValue &v : o.value(QStringLiteral("entries")).toArray()) {
        const QJsonObject e = v.toObject();
        const int address = e.value(QStringLiteral("address")).toInt(-1);
        const QString id = e.value(QStringLiteral("id")).toString();
        if (address < 1 || address > 463 || !isHexText(id.toLatin1(), 8))
            return fail(QStringLiteral("an entry has an \"address\" 1..463 and an \"id\" of 8 hex digits"));
        t.entries.insert(address, id);
        if (e.contains(QStringLiteral("unit")))
            t.units.insert(address, e.value(QStringLiteral("unit")).toInt());
    }
    for (const QJsonValue &v : o.value(QStringLiteral("keys")).toArray()) {
        QByteArray key;
        if (!ParseHex(v.toObject().value(QStringLiteral("key")).toString(), key) || key.size() != KeyBytes)
            return fail(QStringLiteral("a key is 16 hex bytes"));
        t.keys.insert(v.toObject().value(QStringLiteral("target")).toString(), key);
    }
    for (const QJsonValue &v : o.value(QStringLiteral("bindings")).toArray()) {
        QByteArray record;
        if (!ParseHex(v.toObject().value(QStringLiteral("record")).toString(), record) || record.size() != RecordBytes)
            return fail(QStringLiteral("a binding's \"record\" is 8 hex bytes"));
        t.bindings.insert(v.toObject().value(QStringLiteral("address")).toInt(), record);
    }
    for (const QJsonValue &v : o.value(QStringLiteral("silentEntries")).toArray())
        t.silentEntries.insert(v.toInt());
    for (const QJsonValue &v : o.value(QStringLiteral("refusedAddresses")).toArray())
        t.refusedAddresses.insert(v.toInt());
    for (const QJsonValue &v : o.value(QStringLiteral("radioMeters")).toArray()) {
        const QJsonObject r = v.toObject();
        RadioMeter m;
        m.manufacturer = r.value(QStringLiteral("manufacturer")).toString();
        m.id = r.value(QStringLiteral("id")).toString();
        m.version = r.value(QStringLiteral("version")).toInt();
        m.deviceType = r.value(QStringLiteral("deviceType")).toInt();
        m.c = hexByteField(r, "c", 0x44);
        m.ci = hexByteField(r, "ci", 0x7A);
        m.longId = r.value(QStringLiteral("longId")).toString();
        m.periodMs = r.value(QStringLiteral("periodMs")).toInt(1000);
        m.longManufacturer = r.value(QStringLiteral("longManufacturer")).toString();
        m.longVersion = r.value(QStringLiteral("longVersion")).toInt(-1);
        m.longDeviceType = r.value(QStringLiteral("longDeviceType")).toInt(-1);
        m.ell = hexByteField(r, "ell", 0);
        m.rssi = r.value(QStringLiteral("rssi")).toInt(0xB4);
        const QString format = r.value(QStringLiteral("frameFormat")).toString();
        m.frameFormat = format == u"A" ? 'A' : format == u"B" ? 'B' : 0;
        if (!format.isEmpty() && !m.frameFormat)
            return fail(QStringLiteral("a radio meter's \"frameFormat\" is \"A\" or \"B\""));
        if (!ParseHex(r.value(QStringLiteral("records")).toString(), m.records)
            || !ParseHex(r.value(QStringLiteral("key")).toString(), m.key) || (!m.key.isEmpty() && m.key.size() != KeyBytes))
            return fail(QStringLiteral("a radio meter's \"records\" are hex bytes and its \"key\" 16 hex bytes"));
        if ((m.ell != 0 && m.ell != 0x8C && m.ell != 0x8D) || m.rssi < 0 || m.rssi > 255)
            return fail(QStringLiteral("a radio meter's \"ell\" is 8C or 8D and its \"rssi\" a byte"));
        std::uint16_t field = 0;
        if (!PackManufacturerCode(m.manufacturer, field) || !isHexText(m.id.toLatin1(), 8)
            || (!m.longId.isEmpty() && !isHexText(m.longId.toLatin1(), 8)))
            return fail(QStringLiteral("a radio meter has three capital letters as \"manufacturer\" and 8 hex digits as \"id\""));
        if (!ParseHex(r.value(QStringLiteral("payload")).toString(), m.payload) || m.periodMs < 10)
            return fail(QStringLiteral("a radio meter's \"payload\" is hex bytes and its \"periodMs\" at least 10"));
        for (const int b : {m.version, m.deviceType, m.c, m.ci})
            if (b < 0 || b > 255)
                return fail(QStringLiteral("\"version\", \"deviceType\", \"c\" and \"ci\" are bytes"));
        RadioMeter plain = m;
        plain.frameFormat = 0;
        if (plain.telegram(0).size() > 256 - (m.frameFormat == 'B' ? 4 : 0))
            return fail(QStringLiteral("a radio telegram is at most 255 bytes after its L field"));
        t.radioMeters.append(m);
    }
    t.framesInOneWrite = o.value(QStringLiteral("framesInOneWrite")).toBool(false);
    t.splitMs = o.value(QStringLiteral("splitMs")).toInt(0);
    return t;
}

} // namespace ravset::sim
