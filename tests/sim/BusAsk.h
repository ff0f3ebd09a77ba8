#pragma once
// Frame-level helper of the simulator tests: one frame in, the bus's answer out.
#include <QByteArray>
#include <QString>

#include "lib/Bus.h"
#include "lib/FrameCutter.h"

namespace ravset::sim {

// Sends one frame as bytes and returns the bytes the bus answers (empty: silence).
inline QByteArray ask(Bus &bus, const QByteArray &frame)
{
    FrameCutter cutter;
    QByteArray out;
    for (const BusAnswer &a : bus.hear(cutter, frame, QStringLiteral("test")))
        out += a.bytes;
    return out;
}

} // namespace ravset::sim
