#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QList>
#include <functional>
#include <memory>
#include <optional>

#include "lib/FrameCutter.h"
#include "lib/Records.h"

namespace ravset::sim {

// Anything that sits on the simulated bus: meters and the wireless receivers. The bus
// offers every frame with a good checksum to every device; each decides whether it is meant
// and what it answers. Several answers to one frame overlap on the wire.
class BusDevice {
public:
    virtual ~BusDevice() = default;
    // The answer to one frame, or nothing when the device stays silent.
    virtual std::optional<QByteArray> handleFrame(const LinkFrame &frame, const Progress &progress) = 0;
    // Bytes on the line that form no M-Bus frame (text commands of a receiver, noise).
    virtual std::optional<QByteArray> handleText(const QByteArray &, const Progress &) { return std::nullopt; }
    // The raw bytes of one line (named `source`) before the frame cutter sees them: a device
    // driven by text commands takes its commands out, appends its answers, and returns the
    // bytes that are left for the meters.
    virtual QByteArray takeCommands(const QByteArray &bytes, const QString &source, QList<QByteArray> &answers)
    {
        Q_UNUSED(source);
        Q_UNUSED(answers);
        return bytes;
    }
    // What the device sends unasked on `source` now (a receiver's radio output), one write each.
    virtual QList<QByteArray> radioOutput(const QString &source)
    {
        Q_UNUSED(source);
        return {};
    }
    // The speed the device answers at; 0 means the line's own.
    virtual int baud() const { return 0; }
    virtual QString label() const = 0;
    // The array of the bus description the device is listed in ("meters", ...).
    virtual QString kind() const = 0;
    virtual QJsonObject toJson() const = 0;
};

// One kind of device a bus description may list: the name of its array and its loader.
// A new kind of device (a receiver) adds its row to DeviceKinds() in DeviceKinds.cpp.
struct DeviceKind {
    QString key;
    std::function<std::unique_ptr<BusDevice>(const QJsonObject &, QString &error)> load;
};
const QList<DeviceKind> &DeviceKinds();

} // namespace ravset::sim
