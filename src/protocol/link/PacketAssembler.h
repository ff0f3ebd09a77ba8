#pragma once
#include <QByteArray>

namespace ravset {

// Collects the byte stream of a gateway connection into its 300-byte packets. The link
// hands its bytes over at most one packet's worth at a time; bytes that run past a
// packet's end (a broken stream) are an overrun, after which collecting starts afresh.
class PacketAssembler {
public:
    struct Step {
        enum Kind { Incomplete, Packet, Overrun } kind = Incomplete;
        QByteArray packet; // the whole packet (Packet)
        int count = 0;     // the bytes collected, the overrun's included
    };

    Step feed(const QByteArray &bytes);
    // Drops what was collected: a new connection starts a new packet.
    void reset() { m_collected.clear(); }
    // Bytes collected towards the next packet.
    int count() const { return int(m_collected.size()); }

private:
    QByteArray m_collected; // never more than two packets' worth
};

} // namespace ravset
