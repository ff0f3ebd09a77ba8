#pragma once
#include <QByteArray>
#include <QStringList>
#include <cstdint>

namespace ravset {

// EN 13757-2 link-layer frames: the single character, the short frame and the long frame.
namespace mbus {
// Frame characters
inline constexpr std::uint8_t Ack = 0xE5;          // single character: acknowledgement
inline constexpr std::uint8_t ShortStart = 0x10;
inline constexpr std::uint8_t LongStart = 0x68;
inline constexpr std::uint8_t Stop = 0x16;
// C fields
inline constexpr std::uint8_t SND_NKE = 0x40;      // link reset
inline constexpr std::uint8_t REQ_UD2 = 0x7B;      // request class 2 data, FCB set
inline constexpr std::uint8_t REQ_UD2_5B = 0x5B;   // the same with FCB clear ("Use 0x5B")
inline constexpr std::uint8_t FCB = 0x20;          // frame count bit of a request's C field
inline constexpr std::uint8_t SND_UD = 0x53;       // send user data, FCB clear
inline constexpr std::uint8_t SND_UD_FCB = 0x73;   // send user data, FCB set
inline constexpr std::uint8_t RSP_UD = 0x08;       // a meter's answer (the C field a slave sends)
// CI fields
inline constexpr std::uint8_t CI_DataSend = 0x51;        // data records follow
inline constexpr std::uint8_t CI_SelectSecondary = 0x52; // select a slave by secondary address
inline constexpr std::uint8_t CI_Baud300 = 0xB8;         // control frames setting the slave's speed
inline constexpr std::uint8_t CI_Baud2400 = 0xBB;
inline constexpr std::uint8_t CI_Baud4800 = 0xBC;
inline constexpr std::uint8_t CI_RspUdVariable = 0x72;   // variable data answer (never tested by the decoder)
// A fields
inline constexpr std::uint8_t AddrSelected = 0xFD;        // network layer: the slave selected by secondary address
inline constexpr std::uint8_t AddrBroadcast = 0xFE;       // broadcast, every slave answers
inline constexpr std::uint8_t AddrBroadcastNoReply = 0xFF;// broadcast, no slave answers
inline constexpr std::uint8_t AddrKeepAlive = 0xF9;       // target of the keep-alive SND_NKE
// A long frame carries at most 252 data bytes (L <= 255).
inline constexpr int MaxLongFrameData = 252;
} // namespace mbus

// An answer is at most a few long frames: the serial and LAN adapter channels keep this many
// bytes of one answer and drop the rest, so a flood cannot take the memory or the log.
inline constexpr int MaxAnswerBytes = 4096;
// Appends `more` to `answer` as far as MaxAnswerBytes allows; returns the bytes dropped.
qsizetype AppendBounded(QByteArray &answer, const QByteArray &more);
// The log line for an answer cut at MaxAnswerBytes; `where` names the device or host:port.
QString AnswerCutText(const QString &where);

// 8-bit arithmetic sum of every byte, carry dropped.
std::uint8_t FrameSum(const QByteArray &bytes);

// 10h C A CS 16h
QByteArray BuildShortFrame(std::uint8_t c, std::uint8_t a);

// 68h L L 68h C A CI data CS 16h, with L = 3 + data length (the caller keeps L <= 255).
QByteArray BuildLongFrame(std::uint8_t c, std::uint8_t a, std::uint8_t ci, const QByteArray &data);

// The check applied to a received long frame. A string of 7 bytes or fewer is invalid
// with no message; otherwise each failing check adds its message, in the order
// "Wrong CRC", "Wrong STOP byte", "Wrong length in the header". Start bytes and the
// repeated L are not checked.
struct FrameCheck {
    bool valid = false;
    QStringList messages;
};
FrameCheck CheckLongFrame(const QByteArray &received);

// An answer that is exactly the single character E5h.
inline bool IsAck(const QByteArray &answer)
{
    return answer.size() == 1 && static_cast<std::uint8_t>(answer.at(0)) == mbus::Ack;
}

} // namespace ravset
