#include "lib/LinkFrames.h"

#include <numeric>

namespace ravset::sim {

std::uint8_t LinkSum(const QByteArray &bytes)
{
    return std::accumulate(bytes.begin(), bytes.end(), std::uint8_t(0),
                           [](std::uint8_t sum, char b) { return std::uint8_t(sum + std::uint8_t(b)); });
}

QByteArray AckAnswer() { return QByteArray(1, char(link::Ack)); }

QByteArray VariableDataAnswer(std::uint8_t address, const QByteArray &userData)
{
    // The part the checksum and L cover: C, A, CI and the user data.
    QByteArray body;
    body += char(link::RspUd);
    body += char(address);
    body += char(link::CiVariableAnswer);
    body += userData.left(link::MaxLongData);
    const char l = char(body.size());
    return QByteArray(1, char(link::LongStart)) + l + l + char(link::LongStart) + body + char(LinkSum(body))
           + char(link::Stop);
}

bool PassesLongFrameChecks(const QByteArray &bytes)
{
    if (bytes.size() < 8)
        return false;
    const auto at = [&](qsizetype i) { return std::uint8_t(bytes.at(i)); };
    const int l = at(1);
    return bytes.size() == l + 6 && at(bytes.size() - 1) == link::Stop && LinkSum(bytes.mid(4, l)) == at(bytes.size() - 2);
}

} // namespace ravset::sim
