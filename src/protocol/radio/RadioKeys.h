#pragma once
// AES-128 keys of radio meters, by meter ID. A key is never turned back into text: no log
// line, message or file written by the decoder can carry one.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

namespace ravset::radio {

struct AesKey {
    std::array<std::uint8_t, 16> bytes{};
    friend bool operator==(const AesKey &, const AesKey &) = default;
};

// 32 hex digits (either case; spaces between them allowed); nothing for any other text.
std::optional<AesKey> ParseAesKey(QStringView text);

// The keys to try for a meter: its own keys first (in the order given), then the keys that
// are tried for every meter.
class RadioKeyring {
public:
    struct Key {
        AesKey key;
        QString source; // where it came from, for messages ("radio table", "--key")
    };

    // `id` is the meter's 8-digit ID text as the decoder writes it.
    void add(const QString &id, const AesKey &key, const QString &source);
    void addForEveryMeter(const AesKey &key, const QString &source);
    QList<Key> candidates(const QString &id) const;
    // The IDs that have keys of their own.
    QStringList ids() const { return m_byId.keys(); }

private:
    QHash<QString, QList<Key>> m_byId;
    QList<Key> m_everyMeter;
};

// A key file: one "ID KEY" a line (8 hex digits, white space, 32 hex digits); empty lines
// and lines starting with "#" are skipped. A line that is neither is named by its number in
// `errors`, never by its text, which may hold a key.
struct KeyFile {
    RadioKeyring keys;
    int count = 0;
    QStringList errors;
};
KeyFile ParseKeyFile(const QByteArray &text, const QString &source);

// Files larger than this are no key file: refused before they are read.
inline constexpr qint64 MaxKeyFileBytes = 1 << 20;

} // namespace ravset::radio
