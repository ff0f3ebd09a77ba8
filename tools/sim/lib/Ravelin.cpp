#include "lib/Ravelin.h"

#include <QJsonArray>

#include <algorithm>

#include "lib/Bus.h"
#include "lib/LinkFrames.h"
#include "lib/SimLog.h"

namespace ravset::sim {
namespace {

// The receiver's command codes (SND_UD, CI 51h, data 0Fh FFh code count arguments). A reply
// in the same layout carries the code it answers plus 10h (03h: 13h, 8Ah: 9Ah, 96h: A6h);
// the stored meter list comes as plain data records, the status with code 06h.
namespace code {
constexpr std::uint8_t Activate = 0x01;
constexpr std::uint8_t Delete = 0x81;
constexpr std::uint8_t DeleteRange = 0x82;
constexpr std::uint8_t ReadMeters = 0x02;       // answered with data records, no code
constexpr std::uint8_t ReadAddresses = 0x03;
constexpr std::uint8_t Flag = 0x05;
constexpr std::uint8_t Status = 0x06;           // the status telegram, the answer to REQ_UD2
constexpr std::uint8_t SetKey = 0x0A;
constexpr std::uint8_t ReadKey = 0x8A;
constexpr std::uint8_t SetIdFilter = 0x16;
constexpr std::uint8_t SetManufacturerFilter = 0x17;
constexpr std::uint8_t SetMediumFilter = 0x18;
constexpr std::uint8_t ReadIdFilters = 0x96;
constexpr std::uint8_t ReadManufacturerFilters = 0x97;
constexpr std::uint8_t ReadMediumFilters = 0x98;
constexpr std::uint8_t ReplyStep = 0x10;
} // namespace code

constexpr std::uint8_t DefaultMedium = 0x0E; // bus/system component
constexpr int KeyBytes = 16;
constexpr int FilterPositions = 8;
constexpr int FlagBits = 32;
// Records of 6 bytes (0C 79 and the ID) that fit one answer after the fixed header.
constexpr int MaxListedRecords = (link::MaxLongData - 12) / 6;

std::uint8_t byteAt(const QByteArray &b, int i) { return static_cast<std::uint8_t>(b.at(i)); }

// 0Fh FFh, the code, the count of the bytes that follow, those bytes.
QByteArray commandLayout(std::uint8_t replyCode, const QByteArray &payload)
{
    QByteArray data = QByteArray::fromHex("0FFF");
    data += char(replyCode);
    data += char(payload.size());
    return data + payload;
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

bool Ravelin::isRefused(const QByteArray &command) const
{
    const QString commandText = HexText(command);
    return std::any_of(refuse.begin(), refuse.end(),
                       [&](const QString &r) { return commandText.startsWith(r, Qt::CaseInsensitive); });
}

QByteArray Ravelin::reply(const QByteArray &data)
{
    QByteArray header = IdBytes(secondary.id);
    header.append(static_cast<char>(secondary.manufacturer & 0xFF));
    header.append(static_cast<char>(secondary.manufacturer >> 8));
    header.append(static_cast<char>(secondary.version));
    header.append(static_cast<char>(secondary.medium));
    header.append(static_cast<char>(accessNumber++));
    header.append(QByteArray(3, char(0))); // status, signature
    return VariableDataAnswer(static_cast<std::uint8_t>(address), header + data);
}

QByteArray Ravelin::statusTelegram(const Progress &progress)
{
    // The count byte says 4 whatever follows: the receiver's own layout.
    QByteArray data = QByteArray::fromHex("0FFF");
    data += char(code::Status);
    data += char(4);
    data.append(static_cast<char>(entries.size()));
    data.append(static_cast<char>(heardCount()));
    data.append(static_cast<char>(MaxEntries));
    data.append(QByteArray(5, char(0)));
    data.append(IdBytes(flags)); // least significant byte first, as the ID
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
        records += QByteArray::fromHex("0C79") + IdBytes(entries.at(i).meter.secondary.id);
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
    return commandLayout(code::ReadAddresses + code::ReplyStep, addresses);
}

QByteArray Ravelin::filterList(std::uint8_t request) const
{
    QByteArray list;
    for (int k = 0; k < FilterPositions; ++k) {
        if (request == code::ReadIdFilters) {
            list += idFilters.at(k).isEmpty() ? QByteArray(4, char(0)) : idFilters.at(k);
        } else if (request == code::ReadManufacturerFilters) {
            list.append(static_cast<char>(manufacturerFilters.at(k) >> 8)); // high byte first
            list.append(static_cast<char>(manufacturerFilters.at(k) & 0xFF));
        } else {
            list.append(static_cast<char>(mediumFilters.at(k)));
        }
    }
    return commandLayout(request + code::ReplyStep, list);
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

bool Ravelin::reaches(std::uint8_t a) const
{
    return a == address || a == link::BroadcastAnswer || (a == link::AddressSelected && m_selected);
}

std::optional<QByteArray> Ravelin::handleOwn(const LinkFrame &frame, const Progress &progress)
{
    if (frame.kind == LinkFrame::Kind::Ack)
        return std::nullopt;
    const std::uint8_t function = frame.c & link::FunctionMask;
    // Like any slave, the receiver takes part in the selection by secondary address with its
    // own identification; any selection it does not match leaves it deselected.
    if (frame.isLong() && function == link::SndUd && frame.ci == link::CiSelection && frame.a == link::AddressSelected) {
        m_selected = MatchesSelection(secondary, frame.data);
        if (!m_selected)
            return std::nullopt;
        SimLog(QStringLiteral("%1: selected").arg(label()));
        return AckAnswer();
    }
    if (!reaches(frame.a))
        return std::nullopt;
    if (!frame.isLong()) {
        if (function == link::SndNke) {
            if (frame.a == link::AddressSelected)
                m_selected = false;
            return AckAnswer();
        }
        if (function == link::ReqUd2) {
            if (isMuted(QStringLiteral("status"), {})) {
                SimLog(QStringLiteral("%1: status request left unanswered (muted)").arg(label()));
                return std::nullopt;
            }
            return statusTelegram(progress);
        }
        return std::nullopt;
    }
    if (function != link::SndUd || frame.ci != link::CiDataSend)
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
        return AckAnswer();
    }
    if (data.size() >= 4 && byteAt(data, 0) == 0x0F && byteAt(data, 1) == 0xFF)
        return handleCommand(data.mid(2), progress);
    SimLog(QStringLiteral("%1: data %2 not understood").arg(label(), MaskedLogDump(data)));
    return std::nullopt;
}

std::optional<QByteArray> Ravelin::handleCommand(const QByteArray &command, const Progress &progress)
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
    if (isRefused(command)) {
        // No acknowledgement: the receiver's status instead, and nothing changes.
        SimLog(QStringLiteral("%1: command %2 refused").arg(label(), byteText(code)));
        return statusTelegram(progress);
    }
    const auto needs = [&](int n) { return args.size() == n; };
    const auto position = [&]() { return needs(0) ? 0 : int(byteAt(args, 0)); };
    switch (code) {
    case code::Activate:
        if (!needs(4))
            return silence("wrong argument count");
        if (!activate(IdFromBytes(args, 0)))
            return silence("the list is full");
        SimLog(QStringLiteral("%1: %2 activated, %3 listed").arg(label(), IdText(IdFromBytes(args, 0))).arg(entries.size()));
        return AckAnswer();
    case code::Delete:
        if (!needs(4))
            return silence("wrong argument count");
        entries.removeIf([&](const Entry &e) { return e.meter.secondary.id == IdFromBytes(args, 0); });
        return AckAnswer();
    case code::DeleteRange: {
        if (!needs(4))
            return silence("wrong argument count");
        const int from = std::max<int>(byteAt(args, 0), 1) - 1;
        const int to = std::min<int>(from + byteAt(args, 1), static_cast<int>(entries.size()));
        if (from < to)
            entries.remove(from, to - from);
        SimLog(QStringLiteral("%1: entries deleted, %2 listed").arg(label()).arg(entries.size()));
        return AckAnswer();
    }
    case code::ReadMeters:
        if (!needs(4))
            return silence("wrong argument count");
        return reply(storedMeters(byteAt(args, 0), byteAt(args, 1)));
    case code::ReadAddresses:
        if (!needs(4))
            return silence("wrong argument count");
        return reply(storedAddresses(byteAt(args, 0), byteAt(args, 1)));
    case code::Flag: {
        // Flag number n is bit n - 1 of the flag word.
        if (!needs(4) || position() < 1 || position() > FlagBits || byteAt(args, 1) > 1)
            return silence("no such flag");
        const std::uint32_t bit = 1u << (position() - 1);
        flags = byteAt(args, 1) ? flags | bit : flags & ~bit;
        return AckAnswer();
    }
    case code::SetKey: {
        Entry *entry = needs(4 + KeyBytes) ? findEntry(IdFromBytes(args, 0)) : nullptr;
        if (!entry)
            return silence("no listed meter with that ID");
        entry->key = args.mid(4, KeyBytes);
        SimLog(QStringLiteral("%1: key stored for %2").arg(label(), IdText(IdFromBytes(args, 0))));
        return AckAnswer();
    }
    case code::ReadKey: {
        const Entry *entry = needs(4) ? findEntry(IdFromBytes(args, 0)) : nullptr;
        if (!entry)
            return silence("no listed meter with that ID");
        // An entry that was never given a key reads as sixteen zero bytes.
        return reply(commandLayout(code::ReadKey + code::ReplyStep, entry->key.isEmpty() ? QByteArray(KeyBytes, char(0)) : entry->key));
    }
    case code::SetIdFilter:
    case code::SetManufacturerFilter:
    case code::SetMediumFilter: {
        const int n = code == code::SetIdFilter ? 5 : code == code::SetManufacturerFilter ? 3 : 2;
        if (!needs(n) || position() < 1 || position() > FilterPositions)
            return silence("bad filter position");
        const int k = position() - 1;
        if (code == code::SetIdFilter)
            idFilters[k] = args.mid(1, 4);
        else if (code == code::SetManufacturerFilter)
            manufacturerFilters[k] = static_cast<std::uint16_t>(byteAt(args, 1) << 8 | byteAt(args, 2));
        else
            mediumFilters[k] = byteAt(args, 1);
        return AckAnswer();
    }
    case code::ReadIdFilters:
    case code::ReadManufacturerFilters:
    case code::ReadMediumFilters:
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
        ids.append(IdText(idFilters.at(k).isEmpty() ? 0 : IdFromBytes(idFilters.at(k), 0)));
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
    if (!refuse.isEmpty())
        o.insert(QStringLiteral("refuse"), QJsonArray::fromStringList(refuse));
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
        if (!ParseIdPattern(e.value(QStringLiteral("id")).toString(), id))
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
        std::uint32_t pattern = 0;
        if (!ParseIdPattern(ids.at(k).toString(), pattern))
            return fail(QStringLiteral("\"idFilters\" hold 8 digits or F each"));
        r.idFilters[k] = IdBytes(pattern);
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
    for (const QJsonValue &m : o.value(QStringLiteral("refuse")).toArray())
        r.refuse.append(m.toString());
    if (o.contains(QStringLiteral("clock"))) {
        r.clock = QDateTime::fromString(o.value(QStringLiteral("clock")).toString(), Qt::ISODate);
        if (!r.clock.isValid())
            return fail(QStringLiteral("\"clock\" must be an ISO date and time"));
        r.clockSetAt = QDateTime::currentDateTime();
    }
    return r;
}

} // namespace ravset::sim
