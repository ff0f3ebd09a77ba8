#include "lib/Bus.h"

#include <QJsonArray>

#include <algorithm>
#include <QJsonObject>

#include "lib/LinkFrames.h"
#include "lib/Meter.h"
#include "lib/SimLog.h"

namespace ravset::sim {

Bus::Bus() : m_random(1) { m_clock.start(); }
Bus::~Bus() = default;

void Bus::addDevice(std::unique_ptr<BusDevice> device) { m_devices.push_back(std::move(device)); }

QList<Meter *> Bus::meters() const
{
    QList<Meter *> list;
    for (const auto &d : m_devices)
        if (auto *m = dynamic_cast<Meter *>(d.get()))
            list.append(m);
    return list;
}

void Bus::setFaults(const FaultOptions &faults)
{
    m_faults = faults;
    m_random.seed(faults.seed);
}

Progress Bus::progress() const
{
    Progress p;
    p.hours = m_clock.elapsed() / 3.6e6 + m_extraHours;
    p.now = QDateTime::currentDateTime().addSecs(static_cast<qint64>(m_extraHours * 3600));
    p.frozen = m_frozen;
    return p;
}

QByteArray OverlapAnswers(const QList<QByteArray> &answers)
{
    if (answers.isEmpty())
        return {};
    QByteArray wire = answers.first();
    for (int k = 1; k < answers.size(); ++k) {
        const QByteArray &other = answers.at(k);
        if (other.size() > wire.size())
            wire += other.mid(wire.size());
        for (int i = 0; i < other.size(); ++i)
            wire[i] = static_cast<char>(wire.at(i) & other.at(i));
    }
    const bool allSame = std::all_of(answers.begin(), answers.end(), [&](const QByteArray &a) { return a == answers.first(); });
    if (!allSame && PassesLongFrameChecks(wire))
        wire[wire.size() - 2] = static_cast<char>(wire.at(wire.size() - 2) ^ 0x55);
    return wire;
}

std::optional<BusAnswer> Bus::injectFaults(BusAnswer answer)
{
    if (m_faults.drop > 0 && m_random.generateDouble() < m_faults.drop) {
        SimLog(QStringLiteral("fault: answer dropped"));
        return std::nullopt;
    }
    if (m_faults.corrupt > 0 && m_random.generateDouble() < m_faults.corrupt) {
        const int at = static_cast<int>(m_random.bounded(static_cast<quint32>(answer.bytes.size())));
        answer.bytes[at] = static_cast<char>(answer.bytes.at(at) ^ (1 << m_random.bounded(8)));
        SimLog(QStringLiteral("fault: byte %1 of the answer damaged").arg(at));
    }
    return answer;
}

std::optional<BusAnswer> Bus::askEveryDevice(const DeviceQuestion &question, int lineBaud)
{
    const Progress p = progress();
    QList<QByteArray> answers;
    int baud = 0;
    for (const auto &device : m_devices) {
        if (lineBaud > 0 && device->baud() > 0 && device->baud() != lineBaud) {
            SimLog(QStringLiteral("%1 runs at %2 Bd and does not hear the line at %3 Bd")
                       .arg(device->label()).arg(device->baud()).arg(lineBaud));
            continue;
        }
        if (std::optional<QByteArray> a = question(*device, p)) {
            if (answers.isEmpty())
                baud = device->baud();
            answers.append(*a);
        }
    }
    if (answers.isEmpty())
        return std::nullopt;
    if (answers.size() > 1)
        SimLog(QStringLiteral("collision: %1 devices answer at once").arg(answers.size()));
    return injectFaults(BusAnswer{OverlapAnswers(answers), baud});
}

std::optional<BusAnswer> Bus::handleFrame(const LinkFrame &frame, int lineBaud)
{
    return askEveryDevice([&](BusDevice &device, const Progress &p) { return device.handleFrame(frame, p); }, lineBaud);
}

std::optional<BusAnswer> Bus::offerText(const QByteArray &bytes, const QString &source, int lineBaud)
{
    SimLog(QStringLiteral("%1: skipped %2 bytes that form no frame: %3").arg(source).arg(bytes.size()).arg(MaskedLogDump(bytes)));
    return askEveryDevice([&](BusDevice &device, const Progress &p) { return device.handleText(bytes, p); }, lineBaud);
}

QList<BusAnswer> Bus::hear(FrameCutter &cutter, const QByteArray &bytes, const QString &source, int lineBaud)
{
    QList<BusAnswer> out;
    // Receivers driven by text commands read the line first: a command reaches no meter.
    QByteArray rest = bytes;
    QList<QByteArray> said;
    for (const auto &device : m_devices)
        rest = device->takeCommands(rest, source, said);
    for (const QByteArray &answer : said) {
        SimLog(QStringLiteral("%1 tx: %2").arg(source, MaskedLogDump(answer)));
        out.append(BusAnswer{answer, 0});
    }
    for (const CutItem &item : cutter.feed(rest)) {
        if (item.kind == CutItem::Kind::Skipped) {
            if (std::optional<BusAnswer> a = offerText(item.skipped, source, lineBaud))
                out.append(*a);
            continue;
        }
        const LinkFrame &frame = item.frame;
        SimLog(QStringLiteral("%1 rx: %2").arg(source, MaskedLogDump(frame.bytes)));
        if (!frame.sumOk) {
            SimLog(QStringLiteral("%1: wrong checksum, no answer").arg(source));
            continue;
        }
        if (std::optional<BusAnswer> a = handleFrame(frame, lineBaud)) {
            SimLog(QStringLiteral("%1 tx: %2").arg(source, MaskedLogDump(a->bytes)));
            out.append(*a);
        }
    }
    return out;
}

QList<QByteArray> Bus::radioOutput(const QString &source)
{
    QList<QByteArray> writes;
    for (const auto &device : m_devices)
        writes += device->radioOutput(source);
    return writes;
}

QList<BusAnswer> Bus::lineIdle(FrameCutter &cutter, const QString &source, int lineBaud)
{
    QList<BusAnswer> out;
    // A truncated frame may hide whole ones behind its first byte: look again without it,
    // until nothing incomplete is left.
    while (cutter.hasPending()) {
        const QByteArray dropped = cutter.expire();
        SimLog(QStringLiteral("%1: incomplete frame dropped after the line went idle: %2").arg(source, MaskedLogDump(dropped)));
        out += hear(cutter, dropped.mid(1), source, lineBaud);
    }
    return out;
}

QJsonDocument Bus::toJson() const
{
    QJsonObject root;
    for (const DeviceKind &kind : DeviceKinds()) {
        QJsonArray list;
        for (const auto &d : m_devices)
            if (d->kind() == kind.key)
                list.append(d->toJson());
        if (!list.isEmpty() || kind.key == QLatin1String("meters"))
            root.insert(kind.key, list);
    }
    return QJsonDocument(root);
}

std::unique_ptr<Bus> Bus::fromJson(const QByteArray &json, QString &error)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (doc.isNull()) {
        error = QStringLiteral("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return nullptr;
    }
    if (!doc.isObject() || !doc.object().value(QStringLiteral("meters")).isArray()) {
        error = QStringLiteral("a bus description is an object with a \"meters\" array");
        return nullptr;
    }
    const QJsonObject root = doc.object();
    for (const QString &key : root.keys())
        if (std::none_of(DeviceKinds().begin(), DeviceKinds().end(), [&](const DeviceKind &k) { return k.key == key; })) {
            error = QStringLiteral("unknown kind of device \"%1\"").arg(key);
            return nullptr;
        }
    auto bus = std::make_unique<Bus>();
    for (const DeviceKind &kind : DeviceKinds())
        for (const QJsonValue &v : root.value(kind.key).toArray()) {
            std::unique_ptr<BusDevice> device = kind.load(v.toObject(), error);
            if (!device)
                return nullptr;
            bus->addDevice(std::move(device));
        }
    return bus;
}

std::unique_ptr<Bus> Bus::demo()
{
    QString error;
    std::unique_ptr<Bus> bus = fromJson(demoJson(), error);
    Q_ASSERT_X(bus, "Bus::demo", qPrintable(error));
    return bus;
}

} // namespace ravset::sim
