#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace ravset {

// The 300-byte packet in which the Tolvar-2 and Serrin-1A gateways carry every telegram.
namespace gateway {
inline constexpr int PacketSize = 300;
inline constexpr int MaxContent = 280;           // longest telegram or data a request carries
inline constexpr std::uint8_t KindTelegram = 0xA8;
inline constexpr std::uint8_t KindData = 0xA1;
inline constexpr std::uint8_t StatusOnly = 0xA5;  // byte 21 of a response without telegram
} // namespace gateway

// Four bytes a.b.c.d naming the gateway.
struct NetNumber {
    std::array<std::uint8_t, 4> bytes{};
    QString text() const;
    bool operator==(const NetNumber &) const = default;
};

// Parses a.b.c.d: exactly three dots, four decimal parts each below 256 (leading zeros
// allowed, empty parts not). Returns false and leaves `current` alone when it fails.
bool ParseNetNumber(const QString &text, NetNumber &current);

// The request packet carrying `content` (kind A8h or A1h), or an empty string when the
// content is longer than 280 bytes. Only the low 16 bits of the counter are carried.
QByteArray WrapPacket(const QByteArray &content, std::uint8_t kind, const NetNumber &net,
                      std::uint32_t packetCounter);

// The gateway's result and flag bytes as log lines: "Done!" for result 0, else the
// message of every set flag bit, first flags from 01h to 80h, then second flags 02h, 40h, 80h.
QStringList ReportGatewayStatus(std::uint8_t result, std::uint8_t firstFlags, std::uint8_t secondFlags);

// What reading one response packet gave.
struct PacketReading {
    QByteArray payload;   // the carried telegram, possibly empty
    QStringList log;      // the lines to append to the activity log, in order
    bool passedChecks = false; // start, header sum, packet sum and stop byte were right
    bool greeting = false;     // read while the packet counter was 1
};

// Checks and unwraps one 300-byte response packet. On passing the checks the gateway's
// network number becomes `current`. While `packetCounter` is 1 the packet is the
// gateway's greeting: its number is logged and nothing is returned.
PacketReading ReadPacket(const QByteArray &packet, NetNumber &current, std::uint32_t packetCounter);

// The gateway's state shared by the two gateway channels: the current network number
// and the counter carried by the next request packet.
struct GatewayEnvelope {
    NetNumber net;
    std::uint32_t PacketCounter = 1;

    QByteArray wrap(const QByteArray &content, std::uint8_t kind) const
    {
        return WrapPacket(content, kind, net, PacketCounter);
    }
    PacketReading read(const QByteArray &packet) { return ReadPacket(packet, net, PacketCounter); }
    bool setNetNumber(const QString &text) { return ParseNetNumber(text, net); }
};

} // namespace ravset
