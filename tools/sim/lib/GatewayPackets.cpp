#include "lib/GatewayPackets.h"

#include <QStringList>

#include <algorithm>

#include "lib/LinkFrames.h"

namespace ravset::sim {
namespace {

std::uint8_t at(const QByteArray &b, int i) { return static_cast<std::uint8_t>(b.at(i)); }

QByteArray header(const GatewayNumber &own, std::uint16_t counter)
{
    QByteArray h(21, 0);
    h[0] = 0x01;
    for (int i = 0; i < 4; ++i)
        h[1 + i] = static_cast<char>(own.bytes[static_cast<size_t>(i)]);
    h[6] = static_cast<char>(counter >> 8);
    h[7] = static_cast<char>(counter & 0xFF);
    h[9] = 0x01;
    h[19] = static_cast<char>(LinkSum(h.left(19)));
    h[20] = 0x04;
    return h;
}

QByteArray finish(QByteArray packet)
{
    packet.append(QByteArray(packetLayout::Size - 2 - packet.size(), 0));
    packet.append(static_cast<char>(LinkSum(packet)));
    packet.append(static_cast<char>(0x04));
    return packet;
}

} // namespace

QString GatewayNumber::text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

bool ParseGatewayNumber(const QString &text, GatewayNumber &out)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    GatewayNumber parsed;
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts.at(i);
        bool ok = !part.isEmpty()
                  && std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
        const int value = ok ? part.toInt(&ok) : -1;
        if (!ok || value > 255)
            return false;
        parsed.bytes[static_cast<size_t>(i)] = static_cast<std::uint8_t>(value);
    }
    out = parsed;
    return true;
}

GatewayRequest ReadRequestPacket(const QByteArray &packet, const GatewayNumber &own)
{
    GatewayRequest r;
    if (packet.size() != packetLayout::Size) {
        r.secondFlags |= flags::GeneralError;
        return r;
    }
    r.counter = static_cast<std::uint16_t>((at(packet, 6) << 8) | at(packet, 7));
    if (at(packet, 0) != 0x01 || at(packet, 11) != 0x04 || at(packet, 299) != 0x04)
        r.firstFlags |= flags::StartStop;
    if (LinkSum(packet.left(10)) != at(packet, 10))
        r.firstFlags |= flags::HeaderSum;
    if (LinkSum(packet.left(298)) != at(packet, 298))
        r.secondFlags |= flags::GeneralError;
    bool anyNet = true;
    bool ownNet = true;
    for (int i = 0; i < 4; ++i) {
        anyNet = anyNet && at(packet, 1 + i) == 0;
        ownNet = ownNet && at(packet, 1 + i) == own.bytes[static_cast<size_t>(i)];
    }
    if (!anyNet && !ownNet)
        r.firstFlags |= flags::BadNetNumber;
    r.kind = at(packet, 12);
    if (r.kind != packetLayout::KindTelegram && r.kind != packetLayout::KindData) {
        r.firstFlags |= flags::UnknownTelegram;
        return r;
    }
    // The length byte carries n + 2 modulo 256; the end-of-section byte tells the two readings apart.
    int n = -1;
    for (int candidate = at(packet, 13) - 2; candidate <= packetLayout::MaxCarried; candidate += 256)
        if (candidate >= 0 && at(packet, 17 + candidate) == 0xAA) {
            n = candidate;
            break;
        }
    if (n < 0) {
        r.firstFlags |= flags::WrongLength;
        return r;
    }
    if (LinkSum(packet.mid(13, 3 + n)) != at(packet, 16 + n))
        r.firstFlags |= flags::SectionSum;
    r.content = packet.mid(16, n);
    return r;
}

QByteArray BuildDataPacket(const GatewayNumber &own, std::uint16_t counter, std::uint8_t kind, const QByteArray &telegram)
{
    QByteArray p = header(own, counter);
    const int n = static_cast<int>(std::min<qsizetype>(telegram.size(), packetLayout::Size - 39));
    p.append(static_cast<char>(kind));
    p.append(static_cast<char>((n + 4) & 0xFF));
    p.append(static_cast<char>(kind == packetLayout::KindTelegram ? 0x10 : 0x00));
    p.append(static_cast<char>(0x00));
    p.append(telegram.left(n));
    p.append(static_cast<char>(LinkSum(p.mid(22))));
    p.append(static_cast<char>(0xAA));
    const int statusStart = p.size();
    p.append(QByteArray::fromHex("A507000000"));
    p.append(QByteArray(3, 0)); // result 0, no flags
    p.append(static_cast<char>(LinkSum(p.mid(statusStart + 1))));
    p.append(static_cast<char>(0xAA));
    return finish(p);
}

QByteArray BuildStatusPacket(const GatewayNumber &own, std::uint16_t counter, std::uint8_t result,
                             std::uint8_t firstFlags, std::uint8_t secondFlags)
{
    QByteArray p = header(own, counter);
    p.append(static_cast<char>(packetLayout::StatusOnly));
    p.append(static_cast<char>(0x04));
    p.append(static_cast<char>(0x00));
    p.append(static_cast<char>(result));
    p.append(static_cast<char>(secondFlags));
    p.append(static_cast<char>(firstFlags));
    p.append(static_cast<char>(LinkSum(p.mid(22))));
    p.append(static_cast<char>(0xAA));
    return finish(p);
}

QByteArray BuildGreetingPacket(const GatewayNumber &own)
{
    return BuildStatusPacket(own, 0, 0, 0, 0);
}

} // namespace ravset::sim
