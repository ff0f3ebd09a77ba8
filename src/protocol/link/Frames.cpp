#include "protocol/link/Frames.h"

namespace ravset {

std::uint8_t FrameSum(const QByteArray &bytes)
{
    unsigned sum = 0;
    for (const char c : bytes)
        sum += static_cast<std::uint8_t>(c);
    return static_cast<std::uint8_t>(sum);
}

QByteArray BuildShortFrame(std::uint8_t c, std::uint8_t a)
{
    QByteArray frame(5, Qt::Uninitialized);
    frame[0] = char(mbus::ShortStart);
    frame[1] = char(c);
    frame[2] = char(a);
    frame[3] = char(std::uint8_t(c + a));
    frame[4] = char(mbus::Stop);
    return frame;
}

QByteArray BuildLongFrame(std::uint8_t c, std::uint8_t a, std::uint8_t ci, const QByteArray &data)
{
    const auto length = std::uint8_t(3 + data.size());
    QByteArray frame;
    frame.reserve(data.size() + 9);
    frame.append(char(mbus::LongStart));
    frame.append(char(length));
    frame.append(char(length));
    frame.append(char(mbus::LongStart));
    frame.append(char(c));
    frame.append(char(a));
    frame.append(char(ci));
    frame.append(data);
    frame.append(char(std::uint8_t(c + a + ci + FrameSum(data))));
    frame.append(char(mbus::Stop));
    return frame;
}

FrameCheck CheckLongFrame(const QByteArray &received)
{
    FrameCheck check;
    const auto n = received.size();
    if (n <= 7)
        return check;
    const auto byte = [&](qsizetype i) { return static_cast<std::uint8_t>(received.at(i)); };
    bool ok = true;
    if (FrameSum(received.mid(4, n - 6)) != byte(n - 2)) {
        check.messages << QStringLiteral("Wrong CRC");
        ok = false;
    }
    if (byte(n - 1) != mbus::Stop) {
        check.messages << QStringLiteral("Wrong STOP byte");
        ok = false;
    }
    if (n != qsizetype(byte(1)) + 6) {
        check.messages << QStringLiteral("Wrong length in the header");
        ok = false;
    }
    check.valid = ok;
    return check;
}

qsizetype AppendBounded(QByteArray &answer, const QByteArray &more)
{
    const qsizetype room = std::max<qsizetype>(0, MaxAnswerBytes - answer.size());
    const qsizetype taken = std::min(room, more.size());
    answer.append(more.constData(), taken);
    return more.size() - taken;
}

QString AnswerCutText(const QString &where)
{
    return QStringLiteral("Answer from ") + where + QStringLiteral(" longer than ") + QString::number(MaxAnswerBytes)
           + QStringLiteral(" bytes, the rest dropped");
}

} // namespace ravset
