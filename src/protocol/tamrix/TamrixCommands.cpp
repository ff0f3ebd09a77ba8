#include "protocol/tamrix/TamrixCommands.h"

#include <QHash>

#include "protocol/decode/Conversions.h"

namespace ravset::tamrix {
namespace {

QByteArray twoDigits(int value)
{
    return QByteArray::number(value).rightJustified(2, '0');
}

Command command(const char *prefix, const QByteArray &argument, const QString &logLine)
{
    return Command{QByteArray(prefix), argument, logLine};
}

// A whole unsigned decimal number, or nothing: "-3", "1e2" and " 7" are not addresses.
std::optional<int> decimal(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    return text.toInt();
}

bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
}

bool isHexId(const QString &id)
{
    return id.size() == 8 && std::all_of(id.begin(), id.end(), isHexDigit);
}

// Version and device of a binding: one byte, 254 excluded.
std::optional<char> bindByte(const QString &text)
{
    const std::optional<int> value = decimal(text);
    if (!value || *value > 255 || *value == 254)
        return std::nullopt;
    return char(*value);
}

Checked refused(const QString &message) { return Checked{{}, message}; }

// The key of Edit_encryption as 16 bytes, or the message that refuses it.
std::optional<QByteArray> keyBytes(const KeyOptions &options, QString &refusal)
{
    const QString &text = options.keyText;
    if (options.ascii) {
        const QByteArray key = text.toLatin1();
        const bool latin1 = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 256; });
        if (text.size() != 16 || !latin1) {
            refusal = KeyLength;
            return std::nullopt;
        }
        return key;
    }
    if (text.size() != 32) {
        refusal = KeyLength;
        return std::nullopt;
    }
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F')))) {
            refusal = WrongHexKey;
            return std::nullopt;
        }
    return QByteArray::fromHex(text.toLatin1());
}

} // namespace

std::optional<QByteArray> KeyEntryBytes(const KeyOptions &options)
{
    QString refusal;
    return keyBytes(options, refusal);
}

QByteArray DateArgument(const QDate &date)
{
    const int year = date.year() < 100 ? date.year() : date.year() - 2000;
    return twoDigits(date.day()) + '/' + twoDigits(date.month()) + '/' + twoDigits(year);
}

QByteArray TimeArgument(const QTime &time)
{
    return twoDigits(time.hour()) + ':' + twoDigits(time.minute()) + ':' + twoDigits(time.second());
}

Command DateCommand(const QDate &date)
{
    return command("set date=", DateArgument(date), QStringLiteral("Setting date of Tamrix..."));
}

Command TimeCommand(const QTime &time)
{
    return command("set time=", TimeArgument(time), QStringLiteral("Setting time of Tamrix..."));
}

Command ReadoutCommand(int interval)
{
    return command("set pito=", QByteArray::number(interval), QStringLiteral("Setting readout intervals of Tamrix..."));
}

int RadioModeCode(const QString &text)
{
    static const QHash<QString, int> codes{{QStringLiteral("T1"), 1},   {QStringLiteral("T2"), 2},
                                           {QStringLiteral("S1"), 3},   {QStringLiteral("S2"), 0},
                                           {QStringLiteral("R"), 4},    {QStringLiteral("T1+C"), 10},
                                           {QStringLiteral("T2+C"), 11}};
    return codes.value(text, 1);
}

Command RadioModeCommand(const QString &text)
{
    return command("set wmod=", QByteArray::number(RadioModeCode(text)),
                   QStringLiteral("Setting wireless working mode of Tamrix..."));
}

std::optional<Command> RoleCommand(const QString &text)
{
    static const QHash<QString, int> codes{
        {QStringLiteral("Master"), 1}, {QStringLiteral("Repeater"), 2}, {QStringLiteral("Slave"), 0}};
    if (!codes.contains(text))
        return std::nullopt;
    return command("set nrol=", QByteArray::number(codes.value(text)), QStringLiteral("Setting wireless role of Tamrix..."));
}

std::optional<Command> WorkModeCommand(const QString &text)
{
    static const QHash<QString, int> codes{
        {QStringLiteral("Normal"), 0}, {QStringLiteral("Accept All"), 2}, {QStringLiteral("Install"), 1}};
    if (!codes.contains(text))
        return std::nullopt;
    return command("set wwrk=", QByteArray::number(codes.value(text)), QStringLiteral("Setting mode of work of Tamrix..."));
}

std::optional<Command> OnOffCommand(const QString &option, bool on)
{
    static const QHash<QString, const char *> prefixes{
        {QStringLiteral("RSSI"), "set rssi="},        {QStringLiteral("Timestamp"), "set tmst="},
        {QStringLiteral("Min/Hours"), "set minc="},   {QStringLiteral("Transparent"), "set trns="},
        {QStringLiteral("Secondary ID"), "set ambr="}, {QStringLiteral("Master Key"), "set mast="}};
    if (!prefixes.contains(option))
        return std::nullopt;
    return command(prefixes.value(option), on ? "1" : "0", QStringLiteral("Setting ") + option + QStringLiteral(" of Tamrix..."));
}

Command InfoCommand()
{
    Command query = command("get serv", {}, QString());
    query.replyLines = 0;
    return query;
}

Command RadioStatusCommand()
{
    Command query = command("get wsta", {}, QString());
    query.replyLines = 0;
    return query;
}

int ReplyLines(const QList<Command> &commands)
{
    int lines = 0;
    for (const Command &c : commands) {
        if (c.replyLines == 0)
            return 0;
        lines += c.replyLines;
    }
    return lines;
}
Command RadioOutputCommand(bool on) { return command("set rtra=", on ? "1" : "0", QString()); }

QByteArray TamrixBindRecord(const QString &id, const QString &manufacturer, const QString &version,
                            const QString &device)
{
    const int code = PackManufacturer(manufacturer);
    const std::optional<char> ver = bindByte(version);
    const std::optional<char> dev = bindByte(device);
    if (!isHexId(id) || code == 0 || !ver || !dev)
        return {};
    QByteArray record;
    for (int pair = 3; pair >= 0; --pair)
        record += char(id.mid(pair * 2, 2).toInt(nullptr, 16));
    record += char(code & 0xFF);
    record += char((code >> 8) & 0xFF);
    record += *ver;
    record += *dev;
    return record;
}

Checked BindCommand(const std::optional<RowFields> &row, const QString &label)
{
    if (!row)
        return refused(NoRowSelected);
    if (!isHexId(row->id))
        return refused(WrongId);
    if (row->address.isEmpty())
        return {};
    if (decimal(row->address).value_or(65) > 64)
        return refused(QStringLiteral("Max primary address for de-binding is 64..."));
    if (row->manufacturer.isEmpty() || row->version.isEmpty() || row->device.isEmpty())
        return refused(QStringLiteral("Must have MFR, VER and Device to bind..."));
    if (PackManufacturer(row->manufacturer) == 0)
        return refused(QStringLiteral("Wrong manufacturer code, must be 3-letters..."));
    const QByteArray record = TamrixBindRecord(row->id, row->manufacturer, row->version, row->device);
    if (record.isEmpty())
        return {};
    const QByteArray argument = QByteArray::number(*decimal(row->address)) + ',' + record;
    return Checked{{command("set bind=", argument, QStringLiteral("Binding device with ") + label)}, {}};
}

Checked UnbindCommand(const std::optional<RowFields> &row, const QString &label)
{
    if (!row)
        return refused(NoRowSelected);
    if (row->address.isEmpty())
        return refused(WrongAddress);
    const int address = decimal(row->address).value_or(65);
    if (address > 64)
        return refused(QStringLiteral("Max primary address for de-binding is 64..."));
    return Checked{{command("del bind=", QByteArray::number(address), QStringLiteral("De-binding device with ") + label)}, {}};
}

Checked KeyCommands(const std::optional<RowFields> &row, const KeyOptions &options)
{
    if (!row)
        return refused(NoRowSelected);
    if (row->address.isEmpty())
        return refused(WrongAddress);
    const int address = decimal(row->address).value_or(129);
    if (address > 128)
        return refused(QStringLiteral("Max primary address for AES-128 key is ") + QString::number(128));
    QString refusal;
    const std::optional<QByteArray> key = keyBytes(options, refusal);
    if (!key)
        return refused(refusal);
    // A key for one meter never goes out under the master key's address or ID.
    if (options.byAddress && !options.oneKeyAll && address == 0)
        return refused(WrongAddress);
    if (options.byId && !options.oneKeyAll && (row->id.size() != 8 || row->id == QLatin1String("00000000")))
        return refused(WrongId);
    Checked out;
    if (options.byAddress)
        out.commands += options.oneKeyAll
            ? command("set encr=", "0," + *key, MasterKeyLog)
            : command("set encr=", QByteArray::number(address) + ',' + *key,
                      QStringLiteral("Setting encryption key of ") + QString::number(address));
    if (options.byId)
        out.commands += options.oneKeyAll
            ? command("set akey=", "00000000," + *key, MasterKeyLog)
            : command("set akey=", row->id.toLatin1() + ',' + *key, QStringLiteral("Setting encryption key of ") + row->id);
    return out;
}

Command ActivateCommand(int address, const QString &id)
{
    const QByteArray a = QByteArray::number(address);
    return Command{"set entr=" + a + ',', id.toLatin1(),
                   QStringLiteral("Activating device %1/%2...").arg(address).arg(id)};
}

Command UnitCommand(int address, int code)
{
    return Command{"set unit=" + QByteArray::number(address) + ',', QByteArray::number(code),
                   QStringLiteral("Setting unit of device %1...").arg(address)};
}

Command DeleteCommand(int address)
{
    return Command{"del entr=", QByteArray::number(address), QStringLiteral("Deleting device %1...").arg(address)};
}

QString NormaliseId(const QString &id)
{
    if (id.isEmpty())
        return id;
    return id.size() > 8 ? id.left(8) : id.rightJustified(8, QLatin1Char('0'));
}

int UnitCode(const QString &medium)
{
    static const QHash<QString, int> codes{
        // the radio table's own names
        {QStringLiteral("Other"), 0}, {QStringLiteral("Oil"), 1}, {QStringLiteral("Electricity"), 2},
        {QStringLiteral("Gas"), 3}, {QStringLiteral("Heat"), 12}, {QStringLiteral("Steam"), 5},
        {QStringLiteral("Hot water"), 6}, {QStringLiteral("Water"), 7}, {QStringLiteral("H.C.A"), 8},
        {QStringLiteral("Compr. air"), 9}, {QStringLiteral("Cool (out)"), 10}, {QStringLiteral("Cool (in)"), 11},
        {QStringLiteral("Heat/Cool"), 13}, {QStringLiteral("Bus"), 14}, {QStringLiteral("Unknown"), 15},
        {QStringLiteral("Cold water"), 16},
        // the meter table's names, for rows copied from it
        {QStringLiteral("Heat (rt)"), 12}, {QStringLiteral("Heat (ft)"), 12}, {QStringLiteral("Heat C.A."), 8},
        {QStringLiteral("Cooling, rt"), 10}, {QStringLiteral("Cooling, ft"), 11},
        {QStringLiteral("H/C load meter"), 13}, {QStringLiteral("Bus/System"), 14}, {QStringLiteral("Compr. Air"), 9}};
    return codes.value(medium, 15);
}

} // namespace ravset::tamrix
