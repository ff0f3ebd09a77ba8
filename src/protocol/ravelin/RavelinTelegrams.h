#pragma once
// The telegrams that change or query the Ravelin receiver. All but the clock telegram are
// SND_UD long frames whose data area is 0Fh FFh, a command code, an argument count and the
// arguments. Each builder returns the whole frame with the log line that follows its
// sending, or no frame and the line that says why nothing goes out.
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace ravset {

namespace ravelin {
// Command codes (the request side; a reply carries the code with bit 4 set, 9Ah for 8Ah).
inline constexpr std::uint8_t Activate = 0x01;
inline constexpr std::uint8_t Delete = 0x81;
inline constexpr std::uint8_t DeleteRange = 0x82;
inline constexpr std::uint8_t ReadMeters = 0x02;
inline constexpr std::uint8_t ReadAddresses = 0x03;
inline constexpr std::uint8_t Flag = 0x05;
inline constexpr std::uint8_t SetKey = 0x0A;
inline constexpr std::uint8_t ReadKey = 0x8A;
inline constexpr std::uint8_t SetIdFilter = 0x16;
inline constexpr std::uint8_t SetManufacturerFilter = 0x17;
inline constexpr std::uint8_t SetMediumFilter = 0x18;
inline constexpr std::uint8_t ReadIdFilters = 0x96;
inline constexpr std::uint8_t ReadManufacturerFilters = 0x97;
inline constexpr std::uint8_t ReadMediumFilters = 0x98;
// Reply codes of the key, address list and filter lists.
inline constexpr std::uint8_t KeyReply = 0x9A;
inline constexpr std::uint8_t AddressReply = 0x13;
inline constexpr std::uint8_t IdFilterReply = 0xA6;
inline constexpr std::uint8_t ManufacturerFilterReply = 0xA7;
inline constexpr std::uint8_t MediumFilterReply = 0xA8;
inline constexpr std::uint8_t StatusCode = 0x06;

inline constexpr int MaxEntries = 64;   // the list entries the program works with
inline constexpr int FilterPositions = 8;
inline constexpr int KeyBytes = 16;
inline constexpr int KeySymbols = 32;
} // namespace ravelin

enum class RavelinFilter { Id, Manufacturer, Medium };

// One telegram ready for the channel, or a refusal.
struct RavelinTelegram {
    QByteArray frame;        // empty: nothing is sent
    QString logLine;         // after sending (may be empty), or the refusal's message
    bool carriesKey = false; // key telegrams go out without the "Sent: " line
    bool refused() const { return frame.isEmpty(); }
};

// The two fields naming the target receiver: its own ID (exactly 8 characters) and its
// primary address (decimal digits, at most 255: a larger number would reach another slave
// through its low byte). `address` is set when a command may be sent; else `message` says why.
struct RavelinTargetCheck {
    std::optional<std::uint8_t> address;
    QString message;
};
RavelinTargetCheck CheckRavelinTarget(const QString &ravelinId, const QString &addressText);

// 68h L L 68h 53h A 51h
QByteArray RavelinHead(std::uint8_t a, std::uint8_t l);

// An 8-character ID of digits and "F" (wildcard nibble) as 4 packed BCD bytes, least
// significant first. nullopt for anything else; `fault` then holds the log line, naming
// the length or the first bad character.
std::optional<QByteArray> MeterIdToBcd(const QString &id, QString *fault = nullptr);

// 01h (activate) or 81h (delete) with the meter's ID; an empty ID means every meter.
RavelinTelegram SendMeterId(std::uint8_t a, const QString &id, bool activate);

// A range command (82h delete, 02h read the stored IDs, 03h read their addresses):
// first entry, number of entries, 00h, 00h.
RavelinTelegram SendEntryRange(std::uint8_t a, std::uint8_t code, std::uint8_t first, std::uint8_t count);

// The flag names of the pick-list, in its order, and the bit number each is sent with
// (bit 0 of the flag word is number 1); 0 for a name not in the list.
QStringList RavelinFlagNames();
std::uint8_t RavelinFlagNumber(const QString &name);
RavelinTelegram SendFlag(std::uint8_t a, const QString &flagName, bool set);

// 32 hex symbols (0-9, A-F) to the 16 key bytes; nullopt with the log line in `fault`.
std::optional<QByteArray> AesKeyTextToBytes(const QString &text, QString *fault = nullptr);
RavelinTelegram SendAesKey(std::uint8_t a, const QString &id, const QByteArray &key);
RavelinTelegram SendReadAesKey(std::uint8_t a, const QString &id);

// The pick-lists of the manufacturer and medium filters, in their order.
QStringList RavelinManufacturerFilterNames();
QStringList RavelinMediumFilterNames();
// The filter value at a position (1..8): an ID text with "F" wildcards, three manufacturer
// letters ("N/A" and any text not three long: 0), or a medium name.
RavelinTelegram SendFilter(std::uint8_t a, RavelinFilter kind, const QString &value, std::uint8_t position);
RavelinTelegram SendReadFilters(std::uint8_t a, RavelinFilter kind);

// The clock record 04h 6Dh with minute, hour, day and month and the year number in their
// spare bits; refused for a year the 7-bit year number cannot carry.
RavelinTelegram SendDateTime(std::uint8_t a, const QDateTime &now);

} // namespace ravset
