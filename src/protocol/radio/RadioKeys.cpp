#include "protocol/radio/RadioKeys.h"

#include <QList>
#include <QRegularExpression>

#include <algorithm>

namespace ravset::radio {
namespace {

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

bool IsIdText(QStringView text)
{
    if (text.size() != 8)
        return false;
    for (const QChar c : text)
        if (HexDigit(c) < 0)
            return false;
    return true;
}

} // namespace

std::optional<AesKey> ParseAesKey(QStringView text)
{
    AesKey key;
    int digits = 0;
    for (const QChar c : text) {
        if (c == u' ')
            continue;
        const int d = HexDigit(c);
        if (d < 0 || digits >= 32)
            return std::nullopt;
        if (digits % 2 == 0)
            key.bytes[digits / 2] = std::uint8_t(d << 4);
        else
            key.bytes[digits / 2] |= std::uint8_t(d);
        ++digits;
    }
    if (digits != 32)
        return std::nullopt;
    return key;
}

void RadioKeyring::add(const QString &id, const AesKey &key, const QString &source)
{
    QList<Key> &keys = m_byId[id.toUpper()];
    for (const Key &k : keys)
        if (k.key == key)
            return;
    keys.append({key, source});
}

void RadioKeyring::addForEveryMeter(const AesKey &key, const QString &source)
{
    for (const Key &k : m_everyMeter)
        if (k.key == key)
            return;
    m_everyMeter.append({key, source});
}

QList<RadioKeyring::Key> RadioKeyring::candidates(const QString &id) const
{
    QList<Key> keys = m_byId.value(id.toUpper());
    for (const Key &k : m_everyMeter)
        if (std::none_of(keys.cbegin(), keys.cend(), [&](const Key &own) { return own.key == k.key; }))
            keys.append(k);
    return keys;
}

KeyFile ParseKeyFile(const QByteArray &text, const QString &source)
{
    KeyFile file;
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype n = 0; n < lines.size(); ++n) {
        const QString line = QString::fromLatin1(lines[n]).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        const qsizetype gap = line.indexOf(QRegularExpression(QStringLiteral("\\s")));
        const QStringView id = gap < 0 ? QStringView() : QStringView(line).first(gap);
        const std::optional<AesKey> key = gap < 0 ? std::nullopt : ParseAesKey(QStringView(line).sliced(gap).trimmed());
        if (!IsIdText(id) || !key) {
            file.errors << QStringLiteral("line %1 is not an 8-digit ID and a key of 32 hex digits").arg(n + 1);
            continue;
        }
        file.keys.add(id.toString(), *key, source);
        ++file.count;
    }
    return file;
}

} // namespace ravset::radio
