#include "lib/BusDevice.h"
#include "lib/Meter.h"

namespace ravset::sim {

const QList<DeviceKind> &DeviceKinds()
{
    static const QList<DeviceKind> kinds = {
        {QStringLiteral("meters"),
         [](const QJsonObject &o, QString &error) -> std::unique_ptr<BusDevice> {
             std::optional<Meter> meter = Meter::fromJson(o, error);
             return meter ? std::make_unique<Meter>(std::move(*meter)) : nullptr;
         }},
    };
    return kinds;
}

} // namespace ravset::sim
