#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QList>
#include <QRandomGenerator>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

#include "lib/BusDevice.h"
#include "lib/FrameCutter.h"

namespace ravset::sim {

class Meter;

// What the line carries back after one frame: the answer bytes and the speed they go at.
struct BusAnswer {
    QByteArray bytes;
    int baud = 0;     // 0: the line's own speed
};

// Fault injection, per answer, from a seeded generator so that a run can be repeated.
struct FaultOptions {
    double drop = 0;     // probability that an answer is lost
    double corrupt = 0;  // probability that one byte of an answer is damaged
    quint32 seed = 1;
};

// The simulated bus: the devices on it, the simulated time, and how simultaneous answers
// overlap. The transports hand it the bytes they receive and send back what it answers.
class Bus {
public:
    Bus();
    ~Bus();

    void addDevice(std::unique_ptr<BusDevice> device);
    const std::vector<std::unique_ptr<BusDevice>> &devices() const { return m_devices; }
    QList<Meter *> meters() const;

    void setFaults(const FaultOptions &faults);
    void setFrozen(bool frozen) { m_frozen = frozen; }
    void advanceHours(double hours) { m_extraHours += hours; }

    // Every device's answer to one frame with a good sum; several answers overlap.
    // `lineBaud` is the speed the master talks at (0: not known, every device hears): a
    // device set to another speed neither hears the frame nor answers it.
    std::optional<BusAnswer> handleFrame(const LinkFrame &frame, int lineBaud = 0);
    // Cuts `bytes` with `cutter`, logs what came in, and returns the answers in order.
    // `source` names the connection in the log.
    QList<BusAnswer> hear(FrameCutter &cutter, const QByteArray &bytes, const QString &source, int lineBaud = 0);
    // What the devices send unasked on `source` now, one write each (radio output).
    QList<QByteArray> radioOutput(const QString &source);
    // The line went idle: whatever incomplete frame the cutter holds is dropped (and logged),
    // and the frames inside it, if any, are answered.
    QList<BusAnswer> lineIdle(FrameCutter &cutter, const QString &source, int lineBaud = 0);

    QJsonDocument toJson() const;
    static std::unique_ptr<Bus> fromJson(const QByteArray &json, QString &error);
    static std::unique_ptr<Bus> demo();
    static QByteArray demoJson();

private:
    Progress progress() const;
    std::optional<BusAnswer> injectFaults(BusAnswer answer);
    std::optional<BusAnswer> offerText(const QByteArray &bytes, const QString &source, int lineBaud);
    // Asks every device that hears `lineBaud` in turn; the answers overlap on the wire at
    // the first one's speed.
    using DeviceQuestion = std::function<std::optional<QByteArray>(BusDevice &, const Progress &)>;
    std::optional<BusAnswer> askEveryDevice(const DeviceQuestion &question, int lineBaud);

    std::vector<std::unique_ptr<BusDevice>> m_devices;
    QElapsedTimer m_clock;
    double m_extraHours = 0;
    bool m_frozen = false;
    FaultOptions m_faults;
    QRandomGenerator m_random;
};

// What several slaves answering at once look like to the master. A slave sends a 0 bit by
// drawing current, so on the wire a 0 from any of them wins: overlapping bytes are ANDed,
// and the longer answer's tail stands alone. Answers that overlap into a frame that would
// still check (a fluke) are spoiled, because real overlaps also break the parity bits.
QByteArray OverlapAnswers(const QList<QByteArray> &answers);

} // namespace ravset::sim
