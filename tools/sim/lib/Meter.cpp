#include "lib/Meter.h"

#include <QJsonArray>

#include <algorithm>

#include "lib/LinkFrames.h"
#include "lib/SimLog.h"

namespace ravset::sim {
namespace {

constexpr int MaxAnswerRecords = link::MaxLongData - 12;

std::uint8_t byteAt(const QByteArray &b, int i) { return static_cast<std::uint8_t>(b.at(i)); }

bool isBcd(std::uint32_t value, int digits)
{
    for (int i = 0; i < digits; ++i)
        if (((value >> (4 * i)) & 0xF) > 9)
            return false;
    return true;
}

// Reads an integer or BCD data field of the given coding; false for other codings.
bool readNumber(const QByteArray &b, int from, std::uint8_t coding, std::uint64_t &value)
{
    const int length = CodingLength(coding);
    if (length <= 0 || from + length > b.size() || coding == 0x5 || coding == 0x8)
        return false;
    value = 0;
    if (coding >= 0x9) {
        for (int i = length - 1; i >= 0; --i) {
            const std::uint8_t digitPair = byteAt(b, from + i);
            if ((digitPair >> 4) > 9 || (digitPair & 0xF) > 9)
                return false;
            value = value * 100 + (digitPair >> 4) * 10 + (digitPair & 0xF);
        }
        return true;
    }
    for (int i = length - 1; i >= 0; --i)
        value = (value << 8) | byteAt(b, from + i);
    return true;
}

std::uint8_t pulseNibble(std::uint8_t code)
{
    switch (code) {
    case 1: return 0x2;  // 5 ms
    case 2: return 0x4;  // 10 ms
    case 3: return 0x6;  // 20 ms
    case 4: return 0x8;  // 50 ms
    case 5: return 0xA;  // 100 ms
    default: return 0xE; // back to the default of 50 ms
    }
}

int readByteField(const QJsonObject &o, const char *key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isString()) {
        bool ok = false;
        const int parsed = v.toString().toInt(&ok, 16);
        return ok ? parsed : -1;
    }
    if (v.isDouble())
        return v.toInt(-1);
    return fallback;
}

QString byteText(int value) { return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0')).toUpper(); }

} // namespace

int BaudForCi(std::uint8_t ci)
{
    static const int rates[8] = {300, 600, 1200, 2400, 4800, 9600, 19200, 38400};
    return ci >= 0xB8 && ci <= 0xBF ? rates[ci - 0xB8] : 0;
}

bool Meter::makerConfig() const
{
    return ManufacturerLetters(secondary.manufacturer) == QLatin1String("QVX");
}

QString Meter::label() const
{
    return QStringLiteral("meter %1 (%2 %3)").arg(address).arg(IdText(secondary.id), ManufacturerLetters(secondary.manufacturer));
}

Meter::Reach Meter::reach(std::uint8_t a) const
{
    if (a == link::BroadcastSilent)
        return Reach::Silent;
    if (a == link::BroadcastAnswer || a == address)
        return Reach::Answer;
    if (a == link::AddressSelected && m_selected)
        return Reach::Answer;
    return Reach::No;
}

void Meter::resetLink()
{
    m_page = 0;
    m_lastWasRequest = false;
    m_lastAnswer.clear();
}

std::optional<QByteArray> Meter::handleFrame(const LinkFrame &frame, const Progress &progress)
{
    if (frame.kind == LinkFrame::Kind::Ack)
        return std::nullopt;
    std::optional<QByteArray> answer = frame.kind == LinkFrame::Kind::Short ? handleShort(frame, progress) : handleLong(frame);
    if (damages && answer && !answer->isEmpty()) {
        // The byte before the stop byte is the checksum; a lone character has none.
        const qsizetype at = answer->size() >= 2 ? answer->size() - 2 : 0;
        (*answer)[at] = char(std::uint8_t(answer->at(at)) ^ 0x01);
        SimLog(QStringLiteral("%1: answer damaged on purpose").arg(label()));
    }
    return answer;
}

std::optional<QByteArray> Meter::handleShort(const LinkFrame &frame, const Progress &progress)
{
    const Reach r = reach(frame.a);
    if (r == Reach::No)
        return std::nullopt;
    const std::uint8_t function = frame.c & link::FunctionMask;
    switch (function) {
    case link::SndNke:
        resetLink();
        if (frame.a == link::AddressSelected)
            m_selected = false;
        return r == Reach::Answer ? std::optional(AckAnswer()) : std::nullopt;
    case link::ReqUd2: {
        if (r != Reach::Answer)
            return std::nullopt;
        const bool fcv = (frame.c & link::Fcv) != 0;
        const bool fcb = (frame.c & link::Fcb) != 0;
        if (fcbRepeats && fcv && m_lastWasRequest && fcb == m_lastFcb && !m_lastAnswer.isEmpty()) {
            SimLog(QStringLiteral("%1: same FCB again, repeating the last answer").arg(label()));
            return m_lastAnswer;
        }
        if (silentTelegram > 0 && m_page + 1 == silentTelegram) {
            SimLog(QStringLiteral("%1: telegram %2 is never sent").arg(label()).arg(silentTelegram));
            return std::nullopt;
        }
        const QByteArray answer = freshAnswer(progress);
        m_lastWasRequest = fcv;
        m_lastFcb = fcb;
        m_lastAnswer = answer;
        return answer;
    }
    case link::ReqUd1:
        // No alarms to report: class 1 requests are acknowledged.
        m_lastWasRequest = false;
        return r == Reach::Answer ? std::optional(AckAnswer()) : std::nullopt;
    default:
        SimLog(QStringLiteral("%1: short frame with C %2 not understood").arg(label(), byteText(frame.c)));
        return std::nullopt;
    }
}

std::optional<QByteArray> Meter::handleLong(const LinkFrame &frame)
{
    if ((frame.c & link::FunctionMask) != link::SndUd) {
        SimLog(QStringLiteral("%1: long frame with C %2 is no SND_UD").arg(label(), byteText(frame.c)));
        return std::nullopt;
    }
    if (frame.ci == link::CiSelection && frame.a == link::AddressSelected) {
        m_selected = MatchesSelection(secondary, frame.data);
        m_lastWasRequest = false;
        if (!m_selected)
            return std::nullopt;
        SimLog(QStringLiteral("%1: selected").arg(label()));
        return AckAnswer();
    }
    const Reach r = reach(frame.a);
    if (r == Reach::No)
        return std::nullopt;
    m_lastWasRequest = false;
    m_lastAnswer.clear();
    if (frame.isControlFrame() && BaudForCi(frame.ci) != 0) {
        // The acknowledgement still goes out at the old speed; the new one holds from then on.
        const int newBaud = BaudForCi(frame.ci);
        SimLog(QStringLiteral("%1: speed now %2 Bd").arg(label()).arg(newBaud));
        std::optional<QByteArray> answer = r == Reach::Answer ? std::optional(AckAnswer()) : std::nullopt;
        baudRate = newBaud;
        return answer;
    }
    if (frame.ci == link::CiDataSend) {
        const int before = address;
        applyRecords(frame.data);
        if (keepsAddress && address != before) {
            SimLog(QStringLiteral("%1: new address %2 acknowledged and not taken").arg(label()).arg(address));
            address = before;
        }
        if (silentAddressChange && address != before) {
            SimLog(QStringLiteral("%1: new address taken without an acknowledgement").arg(label()));
            return std::nullopt;
        }
    }
    else if (frame.ci == link::CiApplicationReset)
        resetLink();
    else
        SimLog(QStringLiteral("%1: CI %2 acknowledged, nothing to do").arg(label(), byteText(frame.ci)));
    return r == Reach::Answer ? std::optional(AckAnswer()) : std::nullopt;
}

RecordShape *Meter::counterRecord()
{
    for (TelegramShape &t : telegrams)
        for (RecordShape &r : t.records)
            if (r.counter)
                return &r;
    for (TelegramShape &t : telegrams)
        for (RecordShape &r : t.records)
            if (!r.isDate() && r.coding() != 0 && r.coding() != 0x8 && r.coding() != 0xD)
                return &r;
    return nullptr;
}

void Meter::applyRecords(const QByteArray &data)
{
    int i = 0;
    while (i < data.size()) {
        const int difAt = i;
        const std::uint8_t dif = byteAt(data, i);
        if (dif == 0x2F) {
            ++i;
            continue;
        }
        if ((dif & 0x0F) == 0x0F) {
            const QByteArray block = data.mid(i + 1);
            if (!makerConfig() || !applyMakerBlock(block))
                SimLog(QStringLiteral("%1: manufacturer block %2 ignored").arg(label(), HexText(block)));
            return;
        }
        while (i < data.size() && (byteAt(data, i) & 0x80))
            ++i;
        ++i; // past the last DIF/DIFE
        if (i >= data.size())
            break;
        const std::uint8_t vif = byteAt(data, i);
        while (i < data.size() && (byteAt(data, i) & 0x80))
            ++i;
        ++i; // past the last VIF/VIFE
        const int length = CodingLength(dif & 0x0F);
        if (length < 0 || i + length > data.size()) {
            SimLog(QStringLiteral("%1: record at %2 cut short, rest ignored").arg(label()).arg(difAt));
            return;
        }
        const std::uint8_t vifKey = vif & 0x7F;
        std::uint64_t number = 0;
        if (vifKey == 0x7A) {
            // 251..255 are the bus's own addresses: a meter keeps its address.
            if (readNumber(data, i, dif & 0x0F, number) && number <= 250) {
                SimLog(QStringLiteral("%1: primary address -> %2").arg(label()).arg(number));
                address = static_cast<int>(number);
            } else {
                SimLog(QStringLiteral("%1: primary address record %2 ignored").arg(label(), HexText(data.mid(difAt, i + length - difAt))));
            }
        } else if (vifKey == 0x79 && length == 4) {
            const std::uint32_t id = IdFromBytes(data, i);
            if (isBcd(id, 8)) {
                SimLog(QStringLiteral("%1: identification -> %2").arg(label(), IdText(id)));
                secondary.id = id;
            }
        } else if (vifKey == 0x79 && length == 8) {
            // The whole secondary address. Its identification names the meter meant (FFh
            // bytes: whichever meter has this address); FFh fields keep what the meter has.
            const std::uint32_t id = IdFromBytes(data, i);
            if (id != 0xFFFFFFFFu && id != secondary.id) {
                SimLog(QStringLiteral("%1: secondary address for %2 ignored").arg(label(), IdText(id)));
            } else {
                const std::uint16_t manufacturer = static_cast<std::uint16_t>(byteAt(data, i + 4) | (byteAt(data, i + 5) << 8));
                if (manufacturer != 0xFFFF)
                    secondary.manufacturer = manufacturer;
                if (byteAt(data, i + 6) != 0xFF)
                    secondary.version = byteAt(data, i + 6);
                if (byteAt(data, i + 7) != 0xFF)
                    secondary.medium = byteAt(data, i + 7);
                SimLog(QStringLiteral("%1: secondary address now medium %2").arg(label(), byteText(secondary.medium)));
            }
        } else if (RecordShape *counter = counterRecord(); counter && readNumber(data, i, dif & 0x0F, number)) {
            // A count of pulses: the counter keeps the unit its VIF gives each pulse.
            SimLog(QStringLiteral("%1: counter value -> %2 pulses").arg(label()).arg(number));
            counter->value.base = static_cast<double>(number);
            counter->value.perRead = counter->value.perHour = 0;
        } else {
            SimLog(QStringLiteral("%1: record %2 ignored").arg(label(), HexText(data.mid(difAt, i + length - difAt))));
        }
        i += length;
    }
}

bool Meter::applyMakerBlock(const QByteArray &block)
{
    // Unit and medium: v 03h m 01h 01h
    if (block.size() == 5 && byteAt(block, 1) == 0x03 && byteAt(block, 3) == 0x01 && byteAt(block, 4) == 0x01) {
        if (RecordShape *counter = counterRecord())
            counter->vif = block.left(1);
        secondary.medium = byteAt(block, 2);
        SimLog(QStringLiteral("%1: unit VIF %2, medium %3").arg(label(), byteText(byteAt(block, 0)), byteText(secondary.medium)));
        return true;
    }
    // Pulse width: FDh 0Bh 04h 00h 00h 00h w
    if (block.size() == 7 && block.startsWith(QByteArray::fromHex("FD0B04000000"))) {
        status = static_cast<std::uint8_t>((status & 0x0F) | (pulseNibble(byteAt(block, 6)) << 4));
        SimLog(QStringLiteral("%1: pulse width code %2, status %3").arg(label(), byteText(byteAt(block, 6)), byteText(status)));
        return true;
    }
    // Counter mode: FFh 00h 04h FFh FEh X Y
    if (block.size() == 7 && block.startsWith(QByteArray::fromHex("FF0004FFFE"))) {
        counterMode = block.mid(5, 2);
        SimLog(QStringLiteral("%1: counter mode %2").arg(label(), HexText(counterMode)));
        return true;
    }
    return false;
}

QByteArray Meter::freshAnswer(const Progress &progress)
{
    const QByteArray answer = buildAnswer(progress, m_page);
    if (!telegrams.isEmpty())
        m_page = (m_page + 1) % telegrams.size();
    ++m_reads;
    ++accessNumber;
    return answer;
}

QByteArray Meter::buildAnswer(const Progress &progress, int page) const
{
    Progress p = progress;
    p.reads = m_reads;
    QByteArray data;
    data += IdBytes(secondary.id);
    data.append(static_cast<char>(secondary.manufacturer & 0xFF));
    data.append(static_cast<char>(secondary.manufacturer >> 8));
    data.append(static_cast<char>(secondary.version));
    data.append(static_cast<char>(secondary.medium));
    data.append(static_cast<char>(accessNumber));
    data.append(static_cast<char>(status));
    data.append(static_cast<char>(signature & 0xFF));
    data.append(static_cast<char>(signature >> 8));
    if (!telegrams.isEmpty()) {
        const TelegramShape &t = telegrams.at(page % telegrams.size());
        const bool more = page % telegrams.size() + 1 < telegrams.size();
        QByteArray records;
        if (makerConfig() && !counterMode.isEmpty()) {
            TelegramShape withMode = t;
            if (!more)
                withMode.mfr = counterMode + withMode.mfr;
            records = withMode.encode(p, more);
        } else {
            records = t.encode(p, more);
        }
        data += records.left(MaxAnswerRecords);
    }
    return VariableDataAnswer(static_cast<std::uint8_t>(address), data);
}

QJsonObject Meter::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("address"), address);
    o.insert(QStringLiteral("id"), IdText(secondary.id));
    o.insert(QStringLiteral("manufacturer"), ManufacturerLetters(secondary.manufacturer));
    o.insert(QStringLiteral("version"), byteText(secondary.version));
    o.insert(QStringLiteral("medium"), byteText(secondary.medium));
    o.insert(QStringLiteral("status"), byteText(status));
    o.insert(QStringLiteral("accessNumber"), accessNumber);
    if (signature != 0)
        o.insert(QStringLiteral("signature"), QStringLiteral("%1").arg(signature, 4, 16, QLatin1Char('0')).toUpper());
    if (baudRate != 0)
        o.insert(QStringLiteral("baud"), baudRate);
    o.insert(QStringLiteral("fcbRepeats"), fcbRepeats);
    if (damages)
        o.insert(QStringLiteral("damages"), true);
    if (silentTelegram != 0)
        o.insert(QStringLiteral("silentTelegram"), silentTelegram);
    if (silentAddressChange)
        o.insert(QStringLiteral("silentAddressChange"), true);
    if (keepsAddress)
        o.insert(QStringLiteral("keepsAddress"), true);
    if (!counterMode.isEmpty())
        o.insert(QStringLiteral("counterMode"), HexText(counterMode));
    QJsonArray list;
    for (const TelegramShape &t : telegrams)
        list.append(t.toJson());
    o.insert(QStringLiteral("telegrams"), list);
    return o;
}

std::optional<Meter> Meter::fromJson(const QJsonObject &o, QString &error)
{
    Meter m;
    m.address = o.value(QStringLiteral("address")).toInt(-1);
    if (m.address < 0 || m.address > 250) {
        error = QStringLiteral("\"address\" must be 0..250");
        return std::nullopt;
    }
    const QString where = QStringLiteral("meter at address %1: ").arg(m.address);
    if (!ParseIdText(o.value(QStringLiteral("id")).toString(), m.secondary.id)) {
        error = where + QStringLiteral("\"id\" must be 8 decimal digits");
        return std::nullopt;
    }
    if (!PackManufacturerCode(o.value(QStringLiteral("manufacturer")).toString(), m.secondary.manufacturer)) {
        error = where + QStringLiteral("\"manufacturer\" must be three capital letters");
        return std::nullopt;
    }
    const int version = readByteField(o, "version", 0);
    const int medium = readByteField(o, "medium", 0);
    const int status = readByteField(o, "status", 0);
    const int access = readByteField(o, "accessNumber", 0);
    if (version < 0 || version > 255 || medium < 0 || medium > 255 || status < 0 || status > 255 || access < 0 || access > 255) {
        error = where + QStringLiteral("\"version\", \"medium\", \"status\" and \"accessNumber\" are bytes");
        return std::nullopt;
    }
    m.secondary.version = static_cast<std::uint8_t>(version);
    m.secondary.medium = static_cast<std::uint8_t>(medium);
    m.status = static_cast<std::uint8_t>(status);
    m.accessNumber = static_cast<std::uint8_t>(access);
    m.signature = static_cast<std::uint16_t>(o.value(QStringLiteral("signature")).toString().toUInt(nullptr, 16));
    m.baudRate = o.value(QStringLiteral("baud")).toInt(0);
    m.fcbRepeats = o.value(QStringLiteral("fcbRepeats")).toBool(true);
    m.damages = o.value(QStringLiteral("damages")).toBool(false);
    m.silentTelegram = o.value(QStringLiteral("silentTelegram")).toInt(0);
    m.silentAddressChange = o.value(QStringLiteral("silentAddressChange")).toBool(false);
    m.keepsAddress = o.value(QStringLiteral("keepsAddress")).toBool(false);
    if (m.silentTelegram < 0) {
        error = where + QStringLiteral("\"silentTelegram\" must be 0 (none) or a telegram's number");
        return std::nullopt;
    }
    if (o.contains(QStringLiteral("counterMode"))
        && (!ParseHex(o.value(QStringLiteral("counterMode")).toString(), m.counterMode) || m.counterMode.size() != 2)) {
        error = where + QStringLiteral("\"counterMode\" must be two hex bytes");
        return std::nullopt;
    }
    const bool paged = o.contains(QStringLiteral("telegrams"));
    auto addTelegram = [&](const QJsonObject &t) {
        TelegramShape telegram;
        if (!TelegramShape::fromJson(t, telegram, error)) {
            error = where + (paged ? QStringLiteral("telegram %1, ").arg(m.telegrams.size() + 1) : QString()) + error;
            return false;
        }
        m.telegrams.append(telegram);
        return true;
    };
    if (paged) {
        for (const QJsonValue &t : o.value(QStringLiteral("telegrams")).toArray())
            if (!addTelegram(t.toObject()))
                return std::nullopt;
    } else if (!addTelegram(o)) {
        return std::nullopt;
    }
    // Every telegram must fit one long frame.
    Progress probe;
    probe.now = QDateTime::currentDateTime();
    for (int page = 0; page < m.telegrams.size(); ++page) {
        const bool more = page + 1 < m.telegrams.size();
        if (m.telegrams.at(page).encode(probe, more).size() + 2 > MaxAnswerRecords) {
            error = where + QStringLiteral("telegram %1 does not fit one long frame").arg(page + 1);
            return std::nullopt;
        }
    }
    return m;
}

} // namespace ravset::sim
