#pragma once
#include <QByteArray>
#include <cstdint>

#include "engine/link/AnswerBuffer.h"
#include "protocol/link/GatewayPacket.h"
#include "protocol/link/PacketAssembler.h"

namespace ravset {

class ActivityLog;

// The packet side of the two gateway links (the Tolvar-2 client and the listener): the
// envelope each frame goes out in (the network number and the packet counter), the
// reassembly of what comes back into 300-byte packets, and the telegram of the last
// packet, kept for the channel's poll.
class PacketLink {
public:
    explicit PacketLink(ActivityLog &log) : m_log(log) {}

    // A new connection: the counter starts at 1 (its first packet is the greeting), and so
    // does a new packet.
    void restart();

    // The request packet around `content`; empty when the content is too long for one.
    QByteArray wrap(const QByteArray &content, std::uint8_t kind) const { return m_envelope.wrap(content, kind); }
    // A request packet went out: the next one carries the next number.
    void packetSent() { ++m_envelope.PacketCounter; }
    std::uint32_t counter() const { return m_envelope.PacketCounter; }
    NetNumber netNumber() const { return m_envelope.net; }
    // The network number the next packets carry; false and unchanged when `text` is none.
    bool setNetNumber(const QString &text) { return m_envelope.setNetNumber(text); }

    // What one piece of the stream completed.
    struct Arrival {
        PacketAssembler::Step::Kind kind = PacketAssembler::Step::Incomplete;
        QByteArray packet;     // the whole packet (Packet)
        PacketReading reading; // its reading (Packet)
    };
    // Takes one piece of the stream. A completed packet is read (its lines go to the log)
    // and its telegram becomes the payload; a broken stream is logged ("Wrong byte count...")
    // and leaves the payload alone.
    Arrival take(const QByteArray &bytes);
    // Bytes collected towards the next packet.
    int collected() const { return m_assembler.count(); }

    // The telegram of the last packet read, for the poll (locked: the search worker reads it).
    AnswerBuffer &payload() { return m_payload; }
    const AnswerBuffer &payload() const { return m_payload; }

private:
    ActivityLog &m_log;
    GatewayEnvelope m_envelope;
    PacketAssembler m_assembler;
    AnswerBuffer m_payload;
};

} // namespace ravset
