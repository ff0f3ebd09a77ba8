// Fuzzes the simulator's bus description (JSON): any bytes are a bus or one refusal with its
// reason, never a crash; a bus that loads dumps to a description that loads again and dumps
// the same, and it answers a read request at every address without fault.
#include <QJsonDocument>

#include "FuzzCheck.h"
#include "lib/Bus.h"
#include "lib/FrameCutter.h"
#include "lib/SimLog.h"
#include "protocol/link/Frames.h"

using namespace ravset;
using namespace ravset::sim;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const bool quiet = [] {
        SetSimLogSink([](const QString &) {});
        return true;
    }();
    Q_UNUSED(quiet);
    QString error;
    const std::unique_ptr<Bus> bus = Bus::fromJson(fuzz::Bytes(data, size), error);
    if (!bus) {
        Require(!error.isEmpty());
        return 0;
    }
    bus->setFrozen(true);
    const QByteArray dumped = bus->toJson().toJson();
    const std::unique_ptr<Bus> again = Bus::fromJson(dumped, error);
    Require(again != nullptr);
    Require(again->toJson().toJson() == dumped);
    for (int address : {0, 1, 20, 250, 253, 254}) {
        FrameCutter cutter;
        bus->hear(cutter, BuildShortFrame(mbus::REQ_UD2, std::uint8_t(address)), QStringLiteral("fuzz"), 2400);
    }
    return 0;
}
