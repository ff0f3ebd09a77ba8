#include "protocol/link/PacketAssembler.h"

#include "protocol/link/GatewayPacket.h"

namespace ravset {

PacketAssembler::Step PacketAssembler::feed(const QByteArray &bytes)
{
    // A piece longer than a packet is an overrun whatever came before; only its length counts.
    if (bytes.size() > gateway::PacketSize) {
        Step overrun{Step::Overrun, {}, count() + int(bytes.size())};
        reset();
        return overrun;
    }
    m_collected.append(bytes);
    Step step;
    step.count = count();
    if (step.count < gateway::PacketSize)
        return step;
    if (step.count > gateway::PacketSize) {
        step.kind = Step::Overrun;
    } else {
        step.kind = Step::Packet;
        step.packet = m_collected;
    }
    reset();
    return step;
}

} // namespace ravset
