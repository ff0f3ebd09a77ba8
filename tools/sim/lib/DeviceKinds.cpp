#include "lib/BusDevice.h"
#include "lib/Meter.h"
#include "lib/Ravelin.h"
#include "lib/Tamrix.h"

namespace ravset::sim {

const QList<DeviceKind> &DeviceKinds()
{
    static const QList<DeviceKind> kinds = {
        {QStringLiteral("meters"),
         [](const QJsonObject &o, QString &error) -> std::unique_ptr<BusDevice> {
             std::optional<Meter> meter = Meter::fromJson(o, error);
             return meter ? std::make_unique<Meter>(std::move(*meter)) : nullptr;
         }},
        {QStringLiteral("ravelins"),
         [](const QJsonObject &o, QString &error) -> std::unique_ptr<BusDevice> {
             std::optional<Ravelin> ravelin = Ravelin::fromJson(o, error);
             return ravelin ? std::make_unique<Ravelin>(std::move(*ravelin)) : nullptr;
         }},
        {QStringLiteral("tamrix"),
         [](const QJsonObject &o, QString &error) -> std::unique_ptr<BusDevice> {
             std::optional<Tamrix> tamrix = Tamrix::fromJson(o, error);
             return tamrix ? std::make_unique<Tamrix>(std::move(*tamrix)) : nullptr;
         }},
    };
    return kinds;
}

} // namespace ravset::sim
