#include "engine/link/PacketLink.h"

#include "engine/shell/ActivityLog.h"

namespace ravset {

void PacketLink::restart()
{
    m_envelope.PacketCounter = 1;
    m_assembler.reset();
}

PacketLink::Arrival PacketLink::take(const QByteArray &bytes)
{
    const PacketAssembler::Step step = m_assembler.feed(bytes);
    Arrival arrival;
    arrival.kind = step.kind;
    if (step.kind == PacketAssembler::Step::Overrun) {
        m_log.LogAdd(QStringLiteral("Wrong byte count in the telegram, ") + QString::number(step.count));
        return arrival;
    }
    if (step.kind == PacketAssembler::Step::Incomplete)
        return arrival;
    arrival.packet = step.packet;
    arrival.reading = m_envelope.read(step.packet);
    for (const QString &line : std::as_const(arrival.reading.log))
        m_log.LogAdd(line);
    m_payload.set(arrival.reading.payload);
    return arrival;
}

} // namespace ravset
