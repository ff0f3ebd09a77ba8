#include "lib/Ravelin.h"

#include <QJsonArray>

#include <algorithm>

#include "lib/Bus.h"
#include "lib/SimLog.h"
#include "protocol/link/Frames.h"
#include "protocol/ravelin/RavelinTelegrams.h"

namespace ravset::sim {
namespace {

constexpr std::uint8_t FunctionMask = 0x0F;
constexpr std::uint8_t FunctionSndNke = 0x0;
constexpr std::uint8_t FunctionSndUd = 0x3;
constexpr std::uint8_t FunctionReqUd2 = 0xB;
constexpr std::uint8_t DefaultMedium = 0x0E; // bus/system component
// Records of 6 bytes (0C 79 and the ID) that fit one answer after the fixed header.
constexpr int MaxListedRecords = (mbus::MaxLongFrameData - 12) / 6;

std::uint8_t byteAt(const QByteArray &b, int i) { return static_cast<std::uint8_t>(b.at(i)); }

QByteArray ack() { return QByteArray(1, static_cast<char>(mbus::Ack)); }

std::uint32_t readId(const QByteArray &b, int from)
{
    std::uint32_t id = 0;
    for (int i = 3; i >= 0; --i)
        id = (id << 8) | byteAt(b, from + i);
    return id;
}

QByteArray idBytes(std::uint32_t id)
{
    QByteArray b(4, Qt::Uninitialized);
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    return b;
}

// An ID text of digits and F wildcards, as the program writes it.
bool parseEntryId(const QString &text, std::uint32_t &id)
{
    const std::optional<QByteArray> bcd = MeterIdToBcd(text);
    if (!bcd)
        return false;
    id = readId(*bcd, 0);
    return true;
}

QString byteText(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

QDateTime factoryClock() { return QDateTime(QDate(2000, 1, 1), QTime(0, 0)); }

// The clock record's four bytes (type F) to a date-time; invalid for an impossible one.
QDateTime decodeClock(const QByteArray &b)
{
    const int minute = byteAt(b, 0) & 0x3F;
    const int hour = byteAt(b, 1) & 0x1F;
    const int day = byteAt(b, 2) & 0x1F;
    const int month = byteAt(b, 3) & 0x0F;
    const int year = 2000 + ((byteAt(b, 3) >> 4) << 3 | byteAt(b, 2) >> 5);
    const QDate date(year, month, day);
    const QTime time(hour, minute);
    return date.isValid() && time.isValid() ? QDateTime(date, time) : QDateTime();
}

} // namespace

QString Ravelin::label() const
{
    return QStringLiteral("ravelin %1 (%2)").arg(address).arg(IdText(secondary.id));
}

int Ravelin::heardCount() const
{
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const Entry &e) {
        return std::any_of(radio.begin(), radio.end(), [&](const Meter &m) { return m.secondary.id == e.meter.secondary.id; });
    }));
}

const Ravelin::Entry *Ravelin::findEntry(std::uint32_t id) const
{
    for (const Entry &e : entries)
        if (e.meter.secondary.id == id)
            return &e;
    return nullptr;
}

Ravelin::Entry *Ravelin::findEntry(std::uint32_t id)
{
    return const_cast<Entry *>(std::as_const(*this).findEntry(id));
}

Meter Ravelin::entryMeter(std::uint32_t id, int entryAddress) const
{
    for (const Meter &heard : radio)
        if (heard.secondary.id == id) {
            Meter m = heard;
            m.address = entryAddress;
            return m;
        }
    Meter m;
    m.address = entryAddress;
    m.secondary.id = id;
    m.fcbRepeats = false;
    return m;
}

bool Ravelin::activate(std::uint32_t id)
{
    if (findEntry(id))
        return true;
    if (entries.size() >= MaxEntries)
        return false;
    entries.append(Entry{entryMeter(id, 0), {}});
    return true;
}

QDateTime Ravelin::clockNow(const Progress &progress) const
{
    if (!clockSetAt.isValid())
        return clock.isValid() ? clock : factoryClock();
    return clock.addSecs(clockSetAt.secsTo(progress.now));
}

bool Ravelin::isMuted(const QString &name, const QByteArray &command) const
{
    const QString commandText = HexText(command);
    return std::any_of(mute.begin(), mute.end(), [&](const QString &m) {
        return m == name || (!command.isEmpty() && commandText.startsWith(m, Qt::CaseInsensitive));
    });
}

QByteArray Ravelin::reply(const QByteArray &data)
{
    QByteArray header = idBytes(secondary.id);
    header.append(static_cast<char>(secondary.manufacturer & 0xFF));
    header.append(static_cast<char>(secondary.manufacturer >> 8));
    header.append(static_cast<char>(secondary.version));
    header.append(static_cast<char>(secondary.medium));
    header.append(static_cast<char>(accessNumber++));
    header.append(QByteArray(3, char(0))); // status, signature
    return BuildLongFrame(mbus::RSP_UD, static_cast<std::uint8_t>(address), mbus::CI_RspUdVariable, header + data);
}

QByteArray Ravelin::statusTelegram(const Progress &progress)
{
    QByteArray data = QByteArray::fromHex("0FFF0604");
    data.append(static_cast<char>(entries.size()));
    data.append(static_cast<char>(heardCount()));
    data.append(static_cast<char>(MaxEntries));
    data.append(QByteArray(5, char(0)));
    data.append(idBytes(flags)); // least significant byte first, as the ID
    data.append(QByteArray::fromHex("046D"));
    data.append(EncodeDateTimeF(clockNow(progress)));
    return reply(data);
}

QByteArray Ravelin::storedMeters(int first, int count) const
{
    QByteArray records;
    const int from = std::max(first, 1) - 1;
    const int to = std::min<int>({from + count, static_cast<int>(entries.size()), from + MaxListedRecords});
    for (int i = from; i < to; ++i)
        records += QByteArray::fromHex("0C79") + idBytes(entries.at(i).meter.secondary.id);
    return records;
}

QByteArray Ravelin::storedAddresses(int first, int count) const
{
    QByteArray addresses;
    const int from = std::max(first, 1) - 1;
    const int to = std::min<int>(from + count, static_cast<int>(entries.size()));
    for (int i = from; i < to; ++i)
        addresses.append(static_cast<char>(entries.at(i).meter.address));
    addresses.append(QByteArray(2, char(0)));
    QByteArray data = QByteArray::fromHex("0FFF");
    data.append(static_cast<char>(ravelin::AddressReply));
    data.append(static_cast<char>(addresses.size()));
    return data + addresses;
}

QByteArray Ravelin::filterList(std::uint8_t code) const
{
    QByteArray list;
    for (int k = 0; k < 8; ++k) {
        if (code == ravelin::ReadIdFilters) {
            list += idFilters.at(k).isEmpty() ? QByteArray(4, char(0)) : idFilters.at(k);
        } else if (code == ravelin::ReadManufacturerFilters) {
            list.append(static_cast<char>(manufacturerFilters.at(k) >> 8)); // high byte first
            list.append(static_cast<char>(manufacturerFilters.at(k) & 0xFF));
        } else {
            list.append(static_cast<char>(mediumFilters.at(k)));
        }
    }
    QByteArray data = QByteArray::fromHex("0FFF");
    data.append(static_cast<char>(code + 0x10));
    data.append(static_cast<char>(list.size()));
    return data + list;
}

std::optional<QByteArray> Ravelin::handleFrame(const LinkFrame &frame, const Progress &progress)
{
    QList<QByteArray> answers;
    if (std::optional<QByteArray> own = handleOwn(frame, progress))
        answers.append(*own);
    for (Entry &entry : entries)
        if (std::optional<QByteArray> a = entry.meter.handleFrame(frame, progress))
            answers.append(*a);
    if (answers.isEmpty())
        return std::nullopt;
    if (answers.size() > 1)
        SimLog(QStringLiteral("%1: %2 of its slaves answer at once").arg(label()).arg(answers.size()));
    return OverlapAnswers(answers);
}

std::optional<QByteArray> Ravelin::handleOwn(const LinkFrame &frame, const Progress &progress)
{
    if (frame.kind == LinkFrame::Kind::Ack)
        return std::nullopt;
    // The receiver itself is reached by its primary address alone; selection by ID is
    // for the meters it lists.
    if (frame.a != address && frame.a != mbus::AddrBroadcast)
        return std::nullopt;
    const std::uint8_t function = frame.c & FunctionMask;
    if (!frame.isLong()) {
        if (function == FunctionSndNke)
            return ack();
        if (function == FunctionReqUd2) {
            if (isMuted(QStringLiteral("status"), {})) {
                SimLog(QStringLiteral("%1: status request left unanswered (muted)").arg(label()));
                return std::nullopt;
            }
            return statusTelegram(progress);
        }
        return std::nullopt;
    }
    if (function != FunctionSndUd || frame.ci != mbus::CI_DataSend)
        return std::nullopt;
    const QByteArray &data = frame.data;
    if (data.size() == 6 && byteAt(data, 0) == 0x04 && byteAt(data, 1) == 0x6D) {
        const QDateTime set = decodeClock(data.mid(2));
        if (!set.isValid() || isMuted(QStringLiteral("clock"), {})) {
            SimLog(QStringLiteral("%1: clock record %2 not taken").arg(label(), HexText(data)));
            return std::nullopt;
        }
        clock = set;
        clockSetAt = progress.now;
        SimLog(QStringLiteral("%1: clock set to %2").arg(label(), set.toString(Qt::ISODate)));
        return ack();
    }
    if (data.size() >= 4 && byteAt(data, 0) == 0x0F && byteAt(data, 1) == 0xFF)
        return handleCommand(data.mid(2), progress);
    SimLog(QStringLiteral("%1: data %2 not understood").arg(label(), KeySafeHexDump(data)));
    return std::nullopt;
}

std::optional<QByteArray> Ravelin::handleCommand(const QByteArray &command, const Progress &)
{
    const std::uint8_t code = byteAt(command, 0);
    const QByteArray args = command.mid(2);
    const auto silence = [&](const char *why) -> std::optional<QByteArray> {
        SimLog(QStringLiteral("%1: command %2 left unanswered: %3").arg(label(), byteText(code), QLatin1String(why)));
        return std::nullopt;
    };
    if (args.size() != byteAt(command, 1))
        return silence("wrong argument count");
    if (isMuted({}, command))
        return silence("muted");
    const auto needs = [&](int n) { return args.size() == n; };
    const auto position = [&]() { return needs(0) ? 0 : int(byteAt(args, 0)); };
    switch (code) {
    case ravelin::Activate:
        if (!needs(4))
            return silence("wrong argument count");
        if (!activate(readId(args, 0)))
            return silence("the list is full");
        SimLog(QStringLiteral("%1: %2 activated, %3 listed").arg(label(), IdText(readId(args, 0))).arg(entries.size()));
        return ack();
    case ravelin::Delete:
        if (!needs(4))
            return silence("wrong argument count");
        entries.removeIf([&](const Entry &e) { return e.meter.secondary.id == readId(args, 0); });
        return ack();
    case ravelin::DeleteRange: {
        if (!needs(4))
            return silence("wrong argument count");
        const int from = std::max<int>(byteAt(args, 0), 1) - 1;
        const int to = std::min<int>(from + byteAt(args, 1), static_cast<int>(entries.size()));
        if (from < to)
            entries.remove(from, to - from);
        SimLog(QStringLiteral("%1: entries deleted, %2 listed").arg(label()).arg(entries.size()));
        return ack();
    }
    case ravelin::ReadMeters:
        if (!needs(4))
            return silence("wrong argument count");
        return reply(storedMeters(byteAt(args, 0), byteAt(args, 1)));
    case ravelin::ReadAddresses:
        if (!needs(4))
            return silence("wrong argument count");
        return reply(storedAddresses(byteAt(args, 0), byteAt(args, 1)));
    case ravelin::Flag: {
        if (!needs(4) || position() < 1 || position() > 32 || byteAt(args, 1) > 1)
            return silence("no such flag");
        const std::uint32_t bit = 1u << (position() - 1);
        flags = byteAt(args, 1) ? flags | bit : flags & ~bit;
        return ack();
    }
    case ravelin::SetKey: {
        Entry *entry = needs(20) ? findEntry(readId(args, 0)) : nullptr;
        if (!entry)
            return silence("no listed meter with that ID");
        entry->key = args.mid(4, 16);
        SimLog(QStringLiteral("%1: key stored for %2").arg(label(), IdText(readId(args, 0))));
        return ack();
    }
    case ravelin::ReadKey: {
        const Entry *entry = needs(4) ? findEntry(readId(args, 0)) : nullptr;
        if (!entry)
            return silence("no listed meter with that ID");
        QByteArray data = QByteArray::fromHex("0FFF9A10");
        data += entry->key.isEmpty() ? QByteArray(16, char(0)) : entry->key;
        return reply(data);
    }
    case ravelin::SetIdFilter:
    case ravelin::SetManufacturerFilter:
    case ravelin::SetMediumFilter: {
        const int n = code == ravelin::SetIdFilter ? 5 : code == ravelin::SetManufacturerFilter ? 3 : 2;
        if (!needs(n) || position() < 1 || position() > 8)
            return silence("bad filter position");
        const int k = position() - 1;
        if (code == ravelin::SetIdFilter)
            idFilters[k] = args.mid(1, 4);
        else if (code == ravelin::SetManufacturerFilter)
            manufacturerFilters[k] = static_cast<std::uint16_t>(byteAt(args, 1) << 8 | byteAt(args, 2));
        else
            mediumFilters[k] = byteAt(args, 1);
        return ack();
    }
    case ravelin::ReadIdFilters:
    case ravelin::ReadManufacturerFilters:
    case ravelin::ReadMediumFilters:
        if (!needs(1))
            return silence("wrong argument count");
        return reply(filterList(code));
    default:
        return silence("unknown command");
    }
}

QJsonObject Ravelin::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("address"), address);
    o.insert(QStringLiteral("id"), IdText(secondary.id));
    o.insert(QStringLiteral("manufacturer"), ManufacturerLetters(secondary.manufacturer));
    o.insert(QStringLiteral("version"), byteText(secondary.version));
    o.insert(QStringLiteral("medium"), byteText(secondary.medium));
    o.insert(QStringLiteral("flags"), QStringLiteral("%1").arg(flags, 8, 16, QLatin1Char('0')).toUpper());
    QJsonArray list;
    for (const Entry &e : entries) {
        QJsonObject entry{{QStringLiteral("id"), IdText(e.meter.secondary.id)}, {QStringLiteral("address"), e.meter.address}};
        if (!e.key.isEmpty())
            entry.insert(QStringLiteral("key"), HexText(e.key));
        list.append(entry);
    }
    o.insert(QStringLiteral("entries"), list);
    QJsonArray ids, manufacturers, media;
    for (int k = 0; k < 8; ++k) {
        ids.append(IdText(idFilters.at(k).isEmpty() ? 0 : readId(idFilters.at(k), 0)));
        manufacturers.append(manufacturerFilters.at(k) ? ManufacturerLetters(manufacturerFilters.at(k)) : QStringLiteral("N/A"));
        media.append(byteText(mediumFilters.at(k)));
    }
    o.insert(QStringLiteral("idFilters"), ids);
    o.insert(QStringLiteral("manufacturerFilters"), manufacturers);
    o.insert(QStringLiteral("mediumFilters"), media);
    QJsonArray heard;
    for (const Meter &m : radio) {
        QJsonObject r = m.toJson();
        r.remove(QStringLiteral("address"));
        heard.append(r);
    }
    o.insert(QStringLiteral("radio"), heard);
    if (!mute.isEmpty())
        o.insert(QStringLiteral("mute"), QJsonArray::fromStringList(mute));
    if (clockSetAt.isValid()) {
        Progress now;
        now.now = QDateTime::currentDateTime();
        o.insert(QStringLiteral("clock"), clockNow(now).toString(Qt::ISODate));
    }
    return o;
}

std::optional<Ravelin> Ravelin::fromJson(const QJsonObject &o, QString &error)
{
    Ravelin r;
    r.address = o.value(QStringLiteral("address")).toInt(-1);
    if (r.address < 0 || r.address > 250) {
        error = QStringLiteral("ravelin: \"address\" must be 0..250");
        return std::nullopt;
    }
    const QString where = QStringLiteral("ravelin at address %1: ").arg(r.address);
    const auto fail = [&](const QString &why) -> std::optional<Ravelin> {
        error = where + why;
        return std::nullopt;
    };
    if (!ParseIdText(o.value(QStringLiteral("id")).toString(), r.secondary.id))
        return fail(QStringLiteral("\"id\" must be 8 decimal digits"));
    if (!PackManufacturerCode(o.value(QStringLiteral("manufacturer")).toString(QStringLiteral("QVX")), r.secondary.manufacturer))
        return fail(QStringLiteral("\"manufacturer\" must be three capital letters"));
    bool ok = true;
    const auto byteField = [&](const char *key, int fallback) {
        const QString text = o.value(QLatin1String(key)).toString();
        if (text.isEmpty())
            return std::uint8_t(fallback);
        bool good = false;
        const uint v = text.toUInt(&good, 16);
        ok = ok && good && v <= 255;
        return std::uint8_t(v);
    };
    r.secondary.version = byteField("version", 1);
    r.secondary.medium = byteField("medium", DefaultMedium);
    if (!ok)
        return fail(QStringLiteral("\"version\" and \"medium\" are hex bytes"));
    r.flags = o.value(QStringLiteral("flags")).toString(QStringLiteral("0")).toUInt(&ok, 16);
    if (!ok)
        return fail(QStringLiteral("\"flags\" is the flag word in hex"));

    for (const QJsonValue &v : o.value(QStringLiteral("radio")).toArray()) {
        QJsonObject heard = v.toObject();
        heard.insert(QStringLiteral("address"), 0);
        QString meterError;
        std::optional<Meter> m = Meter::fromJson(heard, meterError);
        if (!m)
            return fail(QStringLiteral("radio meter: ") + meterError);
        r.radio.append(*m);
    }
    const QJsonArray entries = o.value(QStringLiteral("entries")).toArray();
    if (entries.size() > MaxEntries)
        return fail(QStringLiteral("at most %1 \"entries\"").arg(MaxEntries));
    for (const QJsonValue &v : entries) {
        const QJsonObject e = v.toObject();
        std::uint32_t id = 0;
        if (!parseEntryId(e.value(QStringLiteral("id")).toString(), id))
            return fail(QStringLiteral("entry \"id\" must be 8 digits or F"));
        if (r.findEntry(id))
            return fail(QStringLiteral("entry %1 listed twice").arg(IdText(id)));
        const int entryAddress = e.value(QStringLiteral("address")).toInt(0);
        if (entryAddress < 0 || entryAddress > 250)
            return fail(QStringLiteral("entry \"address\" must be 0..250"));
        Entry entry{r.entryMeter(id, entryAddress), {}};
        if (e.contains(QStringLiteral("key"))
            && (!ParseHex(e.value(QStringLiteral("key")).toString(), entry.key) || entry.key.size() != 16))
            return fail(QStringLiteral("entry \"key\" must be 16 hex bytes"));
        r.entries.append(entry);
    }
    const auto filterArray = [&](const char *key) {
        const QJsonArray a = o.value(QLatin1String(key)).toArray();
        ok = ok && a.size() <= 8;
        return a;
    };
    const QJsonArray ids = filterArray("idFilters");
    const QJsonArray manufacturers = filterArray("manufacturerFilters");
    const QJsonArray media = filterArray("mediumFilters");
    if (!ok)
        return fail(QStringLiteral("each filter list holds at most 8 values"));
    for (int k = 0; k < ids.size(); ++k) {
        const std::optional<QByteArray> bcd = MeterIdToBcd(ids.at(k).toString());
        if (!bcd)
            return fail(QStringLiteral("\"idFilters\" hold 8 digits or F each"));
        r.idFilters[k] = *bcd;
    }
    for (int k = 0; k < manufacturers.size(); ++k) {
        const QString letters = manufacturers.at(k).toString();
        if (letters != QLatin1String("N/A") && !PackManufacturerCode(letters, r.manufacturerFilters[k]))
            return fail(QStringLiteral("\"manufacturerFilters\" hold three capital letters or N/A each"));
    }
    for (int k = 0; k < media.size(); ++k) {
        const uint v = media.at(k).toString().toUInt(&ok, 16);
        if (!ok || v > 255)
            return fail(QStringLiteral("\"mediumFilters\" hold hex bytes"));
        r.mediumFilters[k] = std::uint8_t(v);
    }
    for (const QJsonValue &m : o.value(QStringLiteral("mute")).toArray())
        r.mute.append(m.toString());
    if (o.contains(QStringLiteral("clock"))) {
        r.clock = QDateTime::fromString(o.value(QStringLiteral("clock")).toString(), Qt::ISODate);
        if (!r.clock.isValid())
            return fail(QStringLiteral("\"clock\" must be an ISO date and time"));
        r.clockSetAt = QDateTime::currentDateTime();
    }
    return r;
}

} // namespace ravset::sim
