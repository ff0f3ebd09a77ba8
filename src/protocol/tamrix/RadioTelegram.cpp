#include "protocol/tamrix/RadioTelegram.h"

#include "protocol/decode/Conversions.h"
#include "protocol/link/HexDump.h"

namespace ravset::tamrix {
namespace {

constexpr char Start = 0x68;
constexpr char Stop = 0x16;

enum class Candidate { Complete, Waiting, NoFrame };

// What the 68h at `s` of `b` starts; `end` is the index of its 16h when complete.
Candidate candidateAt(const QByteArray &b, qsizetype s, qsizetype &end)
{
    if (s + 1 >= b.size())
        return Candidate::Waiting;
    end = s + static_cast<quint8>(b.at(s + 1)) + 2;
    if (end >= b.size())
        return Candidate::Waiting;
    return b.at(end) == Stop ? Candidate::Complete : Candidate::NoFrame;
}

bool completeFrameBehind(const QByteArray &b, qsizetype s)
{
    for (qsizetype p = b.indexOf(Start, s + 1); p >= 0; p = b.indexOf(Start, p + 1)) {
        qsizetype end = 0;
        if (candidateAt(b, p, end) == Candidate::Complete)
            return true;
    }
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

QList<QByteArray> RadioFrameCutter::feed(const QByteArray &bytes)
{
    m_held += bytes;
    QList<QByteArray> frames;
    for (;;) {
        const qsizetype s = m_held.indexOf(Start);
        if (s < 0) {
            m_held.clear();
            break;
        }
        m_held.remove(0, s);
        qsizetype end = 0;
        const Candidate c = candidateAt(m_held, 0, end);
        if (c == Candidate::Complete) {
            frames.append(m_held.left(end + 1));
            m_held.remove(0, end + 1);
            continue;
        }
        if (c == Candidate::NoFrame || completeFrameBehind(m_held, 0)) {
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
