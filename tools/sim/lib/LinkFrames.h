#pragma once
// The EN 13757-2 link layer as the simulated slaves speak it: the field values they act on
// and the frames they send back. The simulator keeps its own copy of these rules, written
// from the standard, so that a mistake in the program's frame code makes an exchange with
// the simulator fail instead of passing on both sides.
#include <QByteArray>
#include <cstdint>

namespace ravset::sim {

namespace link {
// Start and stop characters, and the single-character acknowledgement.
inline constexpr std::uint8_t Ack = 0xE5;
inline constexpr std::uint8_t ShortStart = 0x10;
inline constexpr std::uint8_t LongStart = 0x68;
inline constexpr std::uint8_t Stop = 0x16;

// The C field of a request: the function in its low nibble, FCV and FCB above it.
inline constexpr std::uint8_t FunctionMask = 0x0F;
inline constexpr std::uint8_t SndNke = 0x0;
inline constexpr std::uint8_t SndUd = 0x3;
inline constexpr std::uint8_t ReqUd1 = 0xA;
inline constexpr std::uint8_t ReqUd2 = 0xB;
inline constexpr std::uint8_t Fcv = 0x10;
inline constexpr std::uint8_t Fcb = 0x20;
// The C field a slave answers with: RSP_UD, no access demand, no data flow control.
inline constexpr std::uint8_t RspUd = 0x08;

// CI fields.
inline constexpr std::uint8_t CiApplicationReset = 0x50;
inline constexpr std::uint8_t CiDataSend = 0x51;
inline constexpr std::uint8_t CiSelection = 0x52;
inline constexpr std::uint8_t CiVariableAnswer = 0x72;

// A fields beyond the primary addresses 0..250.
inline constexpr std::uint8_t AddressSelected = 0xFD;    // the slave selected by secondary address
inline constexpr std::uint8_t BroadcastAnswer = 0xFE;    // every slave, and each answers
inline constexpr std::uint8_t BroadcastSilent = 0xFF;    // every slave, none answers

// L is one byte and counts C, A and CI besides the data.
inline constexpr int MaxLongData = 0xFF - 3;
} // namespace link

// The frame checksum: the sum of the bytes, carry dropped.
std::uint8_t LinkSum(const QByteArray &bytes);

// E5h, the acknowledgement of a request that needs no data.
QByteArray AckAnswer();

// RSP_UD with a variable data structure from the slave at `address`: 68h L L 68h 08h A 72h,
// `userData` (fixed header and records), the checksum over C, A, CI and the data, 16h.
QByteArray VariableDataAnswer(std::uint8_t address, const QByteArray &userData);

// True when `bytes` passes what any master checks of a long frame at the least: the length
// the first L byte gives, the checksum over the bytes it counts and the stop character.
// (The start characters and the second L are left alone, as some masters do.)
bool PassesLongFrameChecks(const QByteArray &bytes);

} // namespace ravset::sim
