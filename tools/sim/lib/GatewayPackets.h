#pragma once
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

namespace ravset::sim {

// The gateway's side of the 300-byte packet: reading a request and building the answers,
// in the simulator's own code, so that a slip in the program's packet code shows.
//
// Request layout read here (n = length of the carried telegram or data):
//   0 01h | 1..4 network number | 5 00h | 6..7 counter, high byte first | 8..9 00h 01h |
//   10 sum of 0..9 | 11 04h | 12 kind (A8h telegram, A1h data) | 13 n + 2 | 14 10h/00h |
//   15 00h | 16.. the telegram | 16+n sum of 13..15+n | 17+n AAh | 00h up to 297 |
//   298 sum of 0..297 | 299 04h.
//
// Response layout written here (offsets from 0, n = length of the carried telegram):
//   0 01h | 1..4 network number | 5 00h | 6..7 counter of the request, high byte first |
//   8..9 00h 01h | 10..18 00h | 19 sum of 0..18 | 20 04h end of header |
//   21 section kind (the request's, or A5h status only) | 22 n + 4 | 23 10h/00h | 24 00h |
//   data packet:   25.. telegram | 25+n section sum | 26+n AAh | 27+n A5h | 28+n 07h |
//                  29+n..31+n 00h | 32+n result | 33+n second flags | 34+n first flags |
//                  35+n status sum | 36+n AAh
//   status packet: 24 result | 25 second flags | 26 first flags | 27 section sum | 28 AAh
//   then 00h up to 297 | 298 sum of 0..297 | 299 04h.
namespace packetLayout {
inline constexpr int Size = 300;
inline constexpr int MaxCarried = 280;                  // longest telegram a request carries
inline constexpr std::uint8_t KindTelegram = 0xA8;
inline constexpr std::uint8_t KindData = 0xA1;
inline constexpr std::uint8_t StatusOnly = 0xA5;
} // namespace packetLayout

// The four bytes a.b.c.d that name a gateway.
struct GatewayNumber {
    std::array<std::uint8_t, 4> bytes{};
    QString text() const;
};
// a.b.c.d with four decimal parts below 256; false for anything else.
bool ParseGatewayNumber(const QString &text, GatewayNumber &out);

namespace flags {
inline constexpr std::uint8_t HeaderSum = 0x01;      // first flags
inline constexpr std::uint8_t SectionSum = 0x02;
inline constexpr std::uint8_t WrongLength = 0x04;
inline constexpr std::uint8_t BadStart = 0x08;
inline constexpr std::uint8_t UnknownTelegram = 0x20;
inline constexpr std::uint8_t StartStop = 0x40;
inline constexpr std::uint8_t BadNetNumber = 0x80;
inline constexpr std::uint8_t Timeout = 0x02;        // second flags
inline constexpr std::uint8_t GeneralError = 0x80;
} // namespace flags

struct GatewayRequest {
    std::uint8_t firstFlags = 0;   // what was wrong with the packet; 0 and 0: nothing
    std::uint8_t secondFlags = 0;
    std::uint16_t counter = 0;
    std::uint8_t kind = 0;
    QByteArray content;            // the telegram or data it carries
    bool ok() const { return firstFlags == 0 && secondFlags == 0; }
};

// Checks one 300-byte request packet addressed to the gateway `own`. A request naming
// 0.0.0.0 is taken as meant for whatever gateway receives it.
GatewayRequest ReadRequestPacket(const QByteArray &packet, const GatewayNumber &own);

// The answer carrying `telegram` (at most 261 bytes) with result 0.
QByteArray BuildDataPacket(const GatewayNumber &own, std::uint16_t counter, std::uint8_t kind, const QByteArray &telegram);
// A packet with the result and flags only.
QByteArray BuildStatusPacket(const GatewayNumber &own, std::uint16_t counter, std::uint8_t result,
                             std::uint8_t firstFlags, std::uint8_t secondFlags);
// The first packet on every new connection: names the gateway, result 0.
QByteArray BuildGreetingPacket(const GatewayNumber &own);

} // namespace ravset::sim
