#include "protocol/ravelin/RavelinTelegrams.h"

#include "protocol/config/ConfigTelegrams.h"
#include "protocol/decode/Conversions.h"
#include "protocol/link/Frames.h"

namespace ravset {

namespace {

struct FlagRow {
    const char16_t *name;
    std::uint8_t number;
};
constexpr FlagRow flags[] = {
    {u"Search mode", 1},     {u"Return timestamp", 2}, {u"Return RSSI", 4},
    {u"DECRYPT AES", 5},     {u"Decode Apator", 9},    {u"Decode Techem", 10},
    {u"Filter by MFR", 29},  {u"Filter by ID", 30},    {u"Filter by Medium", 31},
};

// Head, data area, sum of everything after the head's start bytes, stop.
QByteArray frameOf(std::uint8_t a, const QByteArray &data)
{
    QByteArray frame = RavelinHead(a, std::uint8_t(3 + data.size()));
    frame.append(data);
    frame.append(char(FrameSum(frame.mid(4))));
    frame.append(char(mbus::Stop));
    return frame;
}

// The common layout: 0Fh FFh, code, count, arguments.
QByteArray command(std::uint8_t a, std::uint8_t code, const QByteArray &arguments)
{
    QByteArray data;
    data.reserve(4 + arguments.size());
    data.append(char(0x0F));
    data.append(char(0xFF));
    data.append(char(code));
    data.append(char(arguments.size()));
    data.append(arguments);
    return frameOf(a, data);
}

RavelinTelegram sent(QByteArray frame, QString logLine = {})
{
    return RavelinTelegram{std::move(frame), std::move(logLine), false};
}

RavelinTelegram refusal(QString message)
{
    return RavelinTelegram{{}, std::move(message), false};
}

int hexValue(QChar c)
{
    if (c >= u'0' && c <= u'9')
        return c.unicode() - u'0';
    if (c >= u'A' && c <= u'F')
        return c.unicode() - u'A' + 10;
    return -1;
}

// Year number of the clock record; nullopt for a year it cannot carry.
std::optional<int> yearNumber(int year)
{
    if (year >= 2000 && year <= 2127)
        return year - 2000;
    if (year >= 1901 && year <= 1999)
        return year - 1900;
    if (year >= 0 && year < 100)
        return year;
    return std::nullopt;
}

} // namespace

RavelinTargetCheck CheckRavelinTarget(const QString &ravelinId, const QString &addressText)
{
    if (ravelinId.size() != 8)
        return {std::nullopt, QStringLiteral("Ravelin ID is wrong, must be 8 digits...")};
    if (addressText.isEmpty())
        return {std::nullopt, QStringLiteral("No primary address for Ravelin...")};
    bool allDigits = addressText.size() <= 3;
    for (const QChar c : addressText)
        allDigits = allDigits && c >= u'0' && c <= u'9';
    const int address = allDigits ? addressText.toInt() : -1;
    if (address < 0 || address > 255)
        return {std::nullopt, QStringLiteral("Error in RavelinPrimary address, skipping...")};
    return {std::uint8_t(address), {}};
}

QByteArray RavelinHead(std::uint8_t a, std::uint8_t l)
{
    QByteArray head(7, Qt::Uninitialized);
    head[0] = char(mbus::LongStart);
    head[1] = char(l);
    head[2] = char(l);
    head[3] = char(mbus::LongStart);
    head[4] = char(mbus::SND_UD);
    head[5] = char(a);
    head[6] = char(mbus::CI_DataSend);
    return head;
}

std::optional<QByteArray> MeterIdToBcd(const QString &id, QString *fault)
{
    const auto fail = [&](const QString &why) -> std::optional<QByteArray> {
        if (fault)
            *fault = QStringLiteral("Error in Ravelin ID, exception ") + why;
        return std::nullopt;
    };
    if (id.size() != 8)
        return fail(QStringLiteral("\"%1\" has %2 characters, 8 needed").arg(id).arg(id.size()));
    QByteArray bcd(4, Qt::Uninitialized);
    for (int pair = 0; pair < 4; ++pair) {
        int nibbles[2];
        for (int k = 0; k < 2; ++k) {
            const int at = 6 - 2 * pair + k;
            const QChar c = id.at(at);
            nibbles[k] = (c >= u'0' && c <= u'9') ? c.unicode() - u'0' : c == u'F' ? 0xF : -1;
            if (nibbles[k] < 0)
                return fail(QStringLiteral("character '%1' at position %2 is not a digit or F").arg(c).arg(at + 1));
        }
        bcd[pair] = char(nibbles[0] << 4 | nibbles[1]);
    }
    return bcd;
}

RavelinTelegram SendMeterId(std::uint8_t a, const QString &id, bool activate)
{
    const QString text = id.isEmpty() ? QStringLiteral("FFFFFFFF") : id;
    QString fault;
    const std::optional<QByteArray> bcd = MeterIdToBcd(text, &fault);
    if (!bcd)
        return refusal(fault);
    return sent(command(a, activate ? ravelin::Activate : ravelin::Delete, *bcd),
                (activate ? QStringLiteral("Activating meter ") : QStringLiteral("Deleting meter ")) + text);
}

RavelinTelegram SendEntryRange(std::uint8_t a, std::uint8_t code, std::uint8_t first, std::uint8_t count)
{
    QByteArray arguments(4, char(0));
    arguments[0] = char(first);
    arguments[1] = char(count);
    return sent(command(a, code, arguments));
}

QStringList RavelinFlagNames()
{
    QStringList names;
    for (const FlagRow &row : flags)
        names << QString::fromUtf16(row.name);
    return names;
}

std::uint8_t RavelinFlagNumber(const QString &name)
{
    for (const FlagRow &row : flags)
        if (name == QStringView(row.name))
            return row.number;
    return 0;
}

RavelinTelegram SendFlag(std::uint8_t a, const QString &flagName, bool set)
{
    QByteArray arguments(4, char(0));
    arguments[0] = char(RavelinFlagNumber(flagName));
    arguments[1] = char(set ? 1 : 0);
    return sent(command(a, ravelin::Flag, arguments));
}

std::optional<QByteArray> AesKeyTextToBytes(const QString &text, QString *fault)
{
    const auto fail = [&](const char *why) -> std::optional<QByteArray> {
        if (fault)
            *fault = QString::fromLatin1(why);
        return std::nullopt;
    };
    if (text.size() != ravelin::KeySymbols)
        return fail("Encryption key must be 16 bytes exactly (32 symbols), skipping...");
    QByteArray key(ravelin::KeyBytes, Qt::Uninitialized);
    for (int i = 0; i < ravelin::KeyBytes; ++i) {
        const int high = hexValue(text.at(2 * i));
        const int low = hexValue(text.at(2 * i + 1));
        if (high < 0 || low < 0)
            return fail("Wrong HEX key, 0..F uppercase allowed only");
        key[i] = char(high << 4 | low);
    }
    return key;
}

RavelinTelegram SendAesKey(std::uint8_t a, const QString &id, const QByteArray &key)
{
    if (key.size() != ravelin::KeyBytes)
        return refusal(QStringLiteral("Error in AES key for ") + id);
    QString fault;
    const std::optional<QByteArray> bcd = MeterIdToBcd(id, &fault);
    if (!bcd)
        return refusal(fault);
    RavelinTelegram telegram = sent(command(a, ravelin::SetKey, *bcd + key));
    telegram.carriesKey = true;
    return telegram;
}

RavelinTelegram SendReadAesKey(std::uint8_t a, const QString &id)
{
    QString fault;
    const std::optional<QByteArray> bcd = MeterIdToBcd(id, &fault);
    if (!bcd)
        return refusal(fault);
    // The request holds no key, but its answer does: the pair stays out of the log.
    RavelinTelegram telegram = sent(command(a, ravelin::ReadKey, *bcd));
    telegram.carriesKey = true;
    return telegram;
}

QStringList RavelinManufacturerFilterNames()
{
    return {QStringLiteral("QVX"), QStringLiteral("BMT"), QStringLiteral("SON"), QStringLiteral("APA"),
            QStringLiteral("DWZ"), QStringLiteral("REL"), QStringLiteral("N/A")};
}

QStringList RavelinMediumFilterNames()
{
    return {QStringLiteral("Water"),       QStringLiteral("Cold water"),  QStringLiteral("Hot water"),
            QStringLiteral("Heat (rt)"),   QStringLiteral("Heat (ft)"),   QStringLiteral("Cooling, rt"),
            QStringLiteral("Cooling, ft"), QStringLiteral("Electricity"), QStringLiteral("Steam"),
            QStringLiteral("H.C.A"),       QStringLiteral("Gas"),         QStringLiteral("Pressure"),
            QStringLiteral("Dual water"),  QStringLiteral("Other")};
}

RavelinTelegram SendFilter(std::uint8_t a, RavelinFilter kind, const QString &value, std::uint8_t position)
{
    QByteArray arguments(1, char(position));
    switch (kind) {
    case RavelinFilter::Id: {
        QString fault;
        const std::optional<QByteArray> bcd = MeterIdToBcd(value, &fault);
        if (!bcd)
            return refusal(fault);
        return sent(command(a, ravelin::SetIdFilter, arguments + *bcd));
    }
    case RavelinFilter::Manufacturer: {
        const int code = value == u"N/A" ? 0 : PackManufacturer(value);
        // High byte first: the reverse of the manufacturer field of a response header.
        arguments.append(char(code >> 8));
        arguments.append(char(code & 0xFF));
        return sent(command(a, ravelin::SetManufacturerFilter, arguments));
    }
    case RavelinFilter::Medium:
        arguments.append(char(MediumCode(value)));
        return sent(command(a, ravelin::SetMediumFilter, arguments));
    }
    return refusal({});
}

RavelinTelegram SendReadFilters(std::uint8_t a, RavelinFilter kind)
{
    const std::uint8_t code = kind == RavelinFilter::Id             ? ravelin::ReadIdFilters
                              : kind == RavelinFilter::Manufacturer ? ravelin::ReadManufacturerFilters
                                                                    : ravelin::ReadMediumFilters;
    return sent(command(a, code, QByteArray(1, char(0))));
}

RavelinTelegram SendDateTime(std::uint8_t a, const QDateTime &now)
{
    const QDate date = now.date();
    const QTime time = now.time();
    const std::optional<int> year = yearNumber(date.year());
    if (!year)
        return refusal(QStringLiteral("Incorrect year of the PC, skipping datetime set..."));
    QByteArray record(6, Qt::Uninitialized);
    record[0] = char(0x04);
    record[1] = char(0x6D);
    record[2] = char(time.minute());
    record[3] = char(time.hour());
    record[4] = char(date.day() | (*year & 0x07) << 5);
    record[5] = char(date.month() | (*year >> 3) << 4);
    return sent(frameOf(a, record));
}

} // namespace ravset
