#include "protocol/link/KeyMask.h"

#include <algorithm>

#include "protocol/link/HexDump.h"

namespace ravset {

namespace {

constexpr qsizetype KeyLength = 16;

// A receiver telegram's marker and where its key starts after the marker's first byte.
struct FramedKey {
    const char *marker;
    qsizetype markerLength;
    qsizetype keyOffset;
};
// The Ravelin's data area: 0Fh FFh, the command or reply code, the argument count.
constexpr FramedKey framedKeys[] = {
    {"\x0F\xFF\x0A\x14", 4, 8}, // key write: marker, the meter's ID (4 bytes), the key
    {"\x0F\xFF\x9A\x10", 4, 4}, // key reply: marker, the key
};

// The Tamrix commands that carry a key after their target and a comma.
constexpr const char *textKeyPrefixes[] = {"set encr=", "set akey="};
constexpr qsizetype TextPrefixLength = 9;
// The longest target before the comma: an 8-character ID.
constexpr qsizetype TextTargetMax = 8;

void hide(QList<bool> &hidden, qsizetype from, qsizetype count)
{
    const qsizetype end = std::min(hidden.size(), from + count);
    for (qsizetype i = std::max<qsizetype>(from, 0); i < end; ++i)
        hidden[i] = true;
}

bool startsWithoutCase(const QByteArray &bytes, qsizetype at, const char *prefix)
{
    if (at + TextPrefixLength > bytes.size())
        return false;
    for (qsizetype k = 0; k < TextPrefixLength; ++k) {
        char c = bytes.at(at + k);
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != prefix[k])
            return false;
    }
    return true;
}

void hideTextKey(const QByteArray &bytes, qsizetype afterPrefix, QList<bool> &hidden)
{
    const qsizetype comma = bytes.indexOf(',', afterPrefix);
    // Without its comma where the target ends the command is malformed: what follows the
    // prefix is hidden all the same, as far as a target and a key could reach.
    if (comma < 0 || comma > afterPrefix + TextTargetMax)
        hide(hidden, afterPrefix, TextTargetMax + 1 + KeyLength);
    else
        hide(hidden, comma + 1, KeyLength);
}

} // namespace

QList<bool> KeyBytePositions(const QByteArray &bytes)
{
    QList<bool> hidden(bytes.size(), false);
    for (const FramedKey &key : framedKeys) {
        const QByteArrayView marker(key.marker, key.markerLength);
        for (qsizetype at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker, at + 1))
            hide(hidden, at + key.keyOffset, KeyLength);
    }
    // Every 's' may start a command; the comparison ignores letter case.
    for (qsizetype at = 0; at + TextPrefixLength <= bytes.size(); ++at) {
        const char first = bytes.at(at);
        if (first != 's' && first != 'S')
            continue;
        for (const char *prefix : textKeyPrefixes)
            if (startsWithoutCase(bytes, at, prefix))
                hideTextKey(bytes, at + TextPrefixLength, hidden);
    }
    return hidden;
}

QString KeySafeHexDump(const QByteArray &bytes)
{
    QString text = HexDump(bytes);
    const QList<bool> hidden = KeyBytePositions(bytes);
    const qsizetype shown = std::min<qsizetype>(bytes.size(), HexDumpMaxBytes);
    for (qsizetype i = 0; i < shown; ++i)
        if (hidden.at(i)) {
            text[3 * i] = QLatin1Char('*');
            text[3 * i + 1] = QLatin1Char('*');
        }
    return text;
}

QString KeySafeText(const QByteArray &bytes)
{
    QString text = QString::fromLatin1(bytes);
    const QList<bool> hidden = KeyBytePositions(bytes);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        if (hidden.at(i))
            text[i] = QLatin1Char('*');
    return text;
}

} // namespace ravset
