#include "protocol/link/GatewayPacket.h"

#include "protocol/link/Frames.h"

namespace ravset {

QString NetNumber::text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

bool ParseNetNumber(const QString &text, NetNumber &current)
{
    if (text.count(QLatin1Char('.')) != 3)
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    NetNumber parsed;
    for (int i = 0; i < 4; ++i) {
        const QString &part = parts.at(i);
        if (part.isEmpty())
            return false;
        for (const QChar ch : part) {
            if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
                return false;
        }
        bool ok = false;
        const int value = part.toInt(&ok);
        if (!ok || value > 255)
            return false;
        parsed.bytes[i] = std::uint8_t(value);
    }
    current = parsed;
    return true;
}

QByteArray WrapPacket(const QByteArray &content, std::uint8_t kind, const NetNumber &net,
                      std::uint32_t packetCounter)
{
    if (content.size() > gateway::MaxContent)
        return {};
    QByteArray packet;
    packet.reserve(gateway::PacketSize);
    packet.append(char(0x01));
    for (const auto b : net.bytes)
        packet.append(char(b));
    packet.append(char(0x00));
    packet.append(char((packetCounter >> 8) & 0xFF));
    packet.append(char(packetCounter & 0xFF));
    packet.append(char(0x00));
    packet.append(char(0x01));
    packet.append(char(FrameSum(packet)));
    packet.append(char(0x04));

    const auto sectionStart = packet.size();
    packet.append(char(kind));
    packet.append(char(std::uint8_t(content.size() + 2)));
    packet.append(char(kind == gateway::KindTelegram ? 0x10 : 0x00));
    packet.append(char(0x00));
    packet.append(content);
    packet.append(char(FrameSum(packet.mid(sectionStart + 1))));
    packet.append(char(0xAA));

    packet.append(QByteArray(gateway::PacketSize - 2 - packet.size(), '\0'));
    packet.append(char(FrameSum(packet)));
    packet.append(char(0x04));
    return packet;
}

QStringList ReportGatewayStatus(std::uint8_t result, std::uint8_t firstFlags, std::uint8_t secondFlags)
{
    if (result == 0)
        return {QStringLiteral("Done!")};
    static const char *const firstMessages[8] = {
        "Error in header checksum...",
        "Error in telegram checksum...",
        "Wrong telegram length...",
        "Bad telegram, unknow Start charachter...",
        "Action denied, no rights to perform it...",
        "Unknown telegram...",
        "Start/Stop charachter not recognized...",
        "Bad network number...",
    };
    QStringList lines;
    for (int bit = 0; bit < 8; ++bit) {
        if (firstFlags & (1u << bit))
            lines << QString::fromLatin1(firstMessages[bit]);
    }
    if (secondFlags & 0x02)
        lines << QStringLiteral("Timeout expired...");
    if (secondFlags & 0x40)
        lines << QStringLiteral("Bad m-bus command...");
    if (secondFlags & 0x80)
        lines << QStringLiteral("Bad packet, general communication error...");
    return lines;
}

PacketReading ReadPacket(const QByteArray &packet, NetNumber &current, std::uint32_t packetCounter)
{
    PacketReading reading;
    if (packet.size() != gateway::PacketSize)
        return reading;
    const auto byte = [&](int i) { return static_cast<std::uint8_t>(packet.at(i)); };

    if (byte(0) != 0x01) {
        reading.log << QStringLiteral("Error in START byte of Tolvar-2 response...");
        return reading;
    }
    if (FrameSum(packet.left(19)) != byte(19)) {
        reading.log << QStringLiteral("Error in header CRC of Tolvar-2 response...");
        return reading;
    }
    if (FrameSum(packet.left(298)) != byte(298)) {
        reading.log << QStringLiteral("Error in packet CRC of Tolvar-2 response...");
        return reading;
    }
    if (byte(299) != 0x04) {
        reading.log << QStringLiteral("Error in STOP byte of Tolvar-2 response...");
        return reading;
    }
    reading.passedChecks = true;

    const QString netText = QStringLiteral("%1.%2.%3.%4").arg(byte(1)).arg(byte(2)).arg(byte(3)).arg(byte(4));
    if (!ParseNetNumber(netText, current))
        current = NetNumber{};

    if (packetCounter == 1) {
        reading.greeting = true;
        reading.log << QStringLiteral("Connected Tolvar Network number: ") + current.text();
        return reading;
    }
    if (byte(21) == gateway::StatusOnly) {
        reading.log << ReportGatewayStatus(byte(24), byte(26), byte(25));
        return reading;
    }
    const int k = byte(22);
    const int m = k <= 3 ? 256 + k : k;
    reading.payload = packet.mid(25, m - 4);
    reading.log << ReportGatewayStatus(byte(m + 28), byte(m + 30), byte(m + 29));
    return reading;
}

} // namespace ravset
