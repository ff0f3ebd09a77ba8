#include "protocol/tamrix/RadioTelegram.h"

#include "protocol/decode/Conversions.h"
#include "protocol/link/HexDump.h"
#include "protocol/radio/RadioCrc.h"

namespace ravset::tamrix {
namespace {

constexpr char Start = 0x68;
constexpr char Stop = 0x16;

enum class Candidate { Complete, Waiting, NoFrame };

// The bytes a receiver adds after a telegram: none, the signal byte, its clock, both.
constexpr int ExtraLengths[] = {0, 1, 4, 5};

// What the 68h at `s` of `b` starts. A complete frame fills `out`. With `cleanOnly`, an end
// that neither a 68h nor the end of the bytes follows does not count.
Candidate candidateAt(const QByteArray &b, qsizetype s, RadioFrame *out, bool cleanOnly = false)
{
    if (s + 1 >= b.size())
        return Candidate::Waiting;
    const int l = static_cast<quint8>(b.at(s + 1));
    const qsizetype plain = 1 + l;
    const qsizetype withCrcs = plain + radio::FormatACrcBytes(l);
    bool waiting = false;
    // A telegram whose CRCs of format A check first: they leave no doubt where it ends.
    for (const qsizetype length : {withCrcs, plain}) {
        if (length == withCrcs) {
            if (s + 1 + length > b.size()) {
                waiting = true;
                continue;
            }
            if (radio::RemoveBlockCrcs(QByteArrayView(b).sliced(s + 1, length)).format != radio::FrameFormat::A)
                continue;
        }
        qsizetype loose = -1; // an end with a 16h that no 68h or end of the bytes follows
        for (const int extra : ExtraLengths) {
            const qsizetype end = s + 1 + length + extra;
            if (end >= b.size()) {
                waiting = true;
                continue;
            }
            if (b.at(end) != Stop)
                continue;
            const bool clean = end + 1 == b.size() || b.at(end + 1) == Start;
            if (!clean) {
                if (loose < 0 && !cleanOnly)
                    loose = end;
                continue;
            }
            loose = end;
            break;
        }
        if (loose < 0)
            continue;
        if (out) {
            const qsizetype extra = loose - (s + 1 + length);
            out->received = b.mid(s, loose - s + 1);
            out->telegram = b.mid(s + 1, length);
            const QByteArray bare = length == plain ? out->telegram : radio::RemoveBlockCrcs(out->telegram).bytes;
            out->frame = Start + bare + Stop;
            out->rssi.reset();
            out->timestamp.reset();
            const qsizetype at = s + 1 + length;
            if (extra == 1 || extra == 5)
                out->rssi = static_cast<quint8>(b.at(at));
            if (extra >= 4) {
                const qsizetype t = at + (extra == 5 ? 1 : 0);
                quint32 secs = 0;
                for (int k = 3; k >= 0; --k)
                    secs = secs << 8 | static_cast<quint8>(b.at(t + k));
                out->timestamp = secs;
            }
        }
        return Candidate::Complete;
    }
    return waiting ? Candidate::Waiting : Candidate::NoFrame;
}

// A telegram holds at least C, M and A after its L field: a 68h inside a frame's bytes with
// a smaller L behind it is taken for no frame.
constexpr int ShortestL = 9;

bool completeFrameBehind(const QByteArray &b, qsizetype s)
{
    for (qsizetype p = b.indexOf(Start, s + 1); p >= 0; p = b.indexOf(Start, p + 1))
        if (p + 1 < b.size() && static_cast<quint8>(b.at(p + 1)) >= ShortestL
            && candidateAt(b, p, nullptr, true) == Candidate::Complete)
            return true;
    return false;
}

QString idText(const QByteArray &frame, int first)
{
    QString text;
    for (int i = first + 3; i >= first; --i)
        text += QStringLiteral("%1").arg(static_cast<quint8>(frame.at(i)), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}

QString hexByte(char b)
{
    return QStringLiteral("%1").arg(static_cast<quint8>(b), 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

QList<RadioFrame> RadioFrameCutter::feed(const QByteArray &bytes)
{
    m_held += bytes;
    QList<RadioFrame> frames;
    for (;;) {
        const qsizetype s = m_held.indexOf(Start);
        if (s < 0) {
            m_held.clear();
            break;
        }
        m_held.remove(0, s);
        RadioFrame frame;
        const Candidate c = candidateAt(m_held, 0, &frame);
        if (c == Candidate::Complete) {
            m_held.remove(0, frame.received.size());
            frames.append(frame);
            continue;
        }
        if (c == Candidate::NoFrame || completeFrameBehind(m_held, 0)) {
            m_dropped.append(m_held.left(std::min<qsizetype>(m_held.size(), m_held.size() > 1 ? 2 + static_cast<quint8>(m_held.at(1)) : 1)));
            m_held.remove(0, 1);
            continue;
        }
        break; // waiting for the rest of this frame
    }
    Q_ASSERT(m_held.size() < MaxFrame);
    return frames;
}

std::optional<QString> RadioMediumText(int deviceType)
{
    static const char *const names[] = {"Other",      "Oil",        "Electricity", "Gas",       "Heat",
                                        "Steam",      "Hot water",  "Water",       "H.C.A",     "Compr. air",
                                        "Cool (out)", "Cool (in)",  "Heat",        "Heat/Cool", "Bus",
                                        "Unknown"};
    if (deviceType >= 0 && deviceType < int(std::size(names)))
        return QString::fromLatin1(names[deviceType]);
    // EN 13757-3 codes cold water 16h.
    if (deviceType == 0x16)
        return QStringLiteral("Cold water");
    return std::nullopt;
}

std::optional<RadioRow> ParseRadioTelegram(const QByteArray &frame)
{
    if (frame.size() < 12)
        return std::nullopt;
    auto byte = [&](int i) { return static_cast<quint8>(frame.at(i)); };
    RadioRow row;
    row.id = idText(frame, 5);
    row.manufacturer = UnpackManufacturer(byte(3), byte(4));
    row.version = QString::number(byte(9));
    row.device = QString::number(byte(10));
    row.medium = RadioMediumText(byte(10));
    row.note = QStringLiteral("L=0x") + hexByte(frame.at(1)) + QStringLiteral(", C=0x") + hexByte(frame.at(2));
    if (byte(11) == 0x72 && frame.size() >= 16)
        row.auxiliaryId = idText(frame, 12);
    row.telegram = HexDump(frame.mid(11));
    return row;
}

} // namespace ravset::tamrix
