#pragma once
// Response packets as a Tolvar-2 or Serrin-1A gateway sends them, for the tests.
#include <QByteArray>

#include "protocol/link/Frames.h"
#include "protocol/link/GatewayPacket.h"

namespace ravset::testing {

// Fills in the two sums a response is checked by.
inline QByteArray sealed(QByteArray p)
{
    p[19] = char(FrameSum(p.left(19)));
    p[298] = char(FrameSum(p.left(298)));
    return p;
}

// `telegram` at offset 25 with its length + 4 at offset 22, the result and flag bytes after
// it; the sums are not filled in.
inline QByteArray unsealedResponse(const QByteArray &telegram, std::uint8_t result = 0, std::uint8_t flags1 = 0,
                                   std::uint8_t flags2 = 0, NetNumber net = {{1, 2, 3, 4}})
{
    QByteArray p(gateway::PacketSize, '\0');
    p[0] = 0x01;
    for (int i = 0; i < 4; ++i)
        p[1 + i] = char(net.bytes[i]);
    p[22] = char(std::uint8_t(telegram.size() + 4));
    p.replace(25, telegram.size(), telegram);
    const int m = int(telegram.size()) + 4;
    p[m + 28] = char(result);
    p[m + 29] = char(flags2);
    p[m + 30] = char(flags1);
    p[299] = 0x04;
    return p;
}

inline QByteArray gatewayResponse(const QByteArray &telegram, std::uint8_t result = 0, std::uint8_t flags1 = 0,
                                  std::uint8_t flags2 = 0, NetNumber net = {{1, 2, 3, 4}})
{
    return sealed(unsealedResponse(telegram, result, flags1, flags2, net));
}

inline QByteArray statusPacket(std::uint8_t result, std::uint8_t flags1, std::uint8_t flags2)
{
    QByteArray p(gateway::PacketSize, '\0');
    p[0] = 0x01;
    p[21] = char(gateway::StatusOnly);
    p[24] = char(result);
    p[25] = char(flags2);
    p[26] = char(flags1);
    p[299] = 0x04;
    return sealed(p);
}

} // namespace ravset::testing
