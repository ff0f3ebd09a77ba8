#include "protocol/link/AnswerCheck.h"

#include "protocol/link/Frames.h"

namespace ravset {

namespace {

constexpr int ShortFrameBytes = 5;
constexpr int LongFrameOverhead = 6; // 68h L L 68h ... CS 16h around the L bytes

AnswerJudgement damaged(Damage damage)
{
    return {AnswerJudgement::Damaged, damage, false};
}

std::uint8_t at(const QByteArray &bytes, qsizetype i)
{
    return static_cast<std::uint8_t>(bytes.at(i));
}

// The frame's own checks once its announced length is in: the length first (a wrong count
// moves the sum and the stop byte), then the sum, then the stop byte.
AnswerJudgement judgeWhole(const QByteArray &bytes, qsizetype expected, qsizetype sumFrom)
{
    if (bytes.size() < expected)
        return {};
    if (bytes.size() > expected)
        return damaged(Damage::Length);
    if (FrameSum(bytes.mid(sumFrom, expected - sumFrom - 2)) != at(bytes, expected - 2))
        return damaged(Damage::Checksum);
    if (at(bytes, expected - 1) != mbus::Stop)
        return damaged(Damage::StopByte);
    return {AnswerJudgement::Complete, Damage::None, false};
}

} // namespace

QString DamageText(Damage damage)
{
    switch (damage) {
    case Damage::Checksum: return QStringLiteral("checksum");
    case Damage::StopByte: return QStringLiteral("stop byte");
    case Damage::Length: return QStringLiteral("length");
    case Damage::Collision: return QStringLiteral("collision");
    case Damage::None: break;
    }
    return {};
}

AnswerJudgement JudgeFrameAnswer(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    switch (at(bytes, 0)) {
    case mbus::Ack:
        if (bytes.size() == 1)
            return {AnswerJudgement::Complete, Damage::None, true};
        return damaged(Damage::Length);
    case mbus::ShortStart:
        return judgeWhole(bytes, ShortFrameBytes, 1);
    case mbus::LongStart:
        if (bytes.size() < 2)
            return {};
        return judgeWhole(bytes, qsizetype(at(bytes, 1)) + LongFrameOverhead, 4);
    default:
        return damaged(Damage::Length);
    }
}

AnswerJudgement JudgeSelectionAnswer(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    if (IsAck(bytes))
        return {AnswerJudgement::Complete, Damage::None, true};
    return damaged(Damage::Collision);
}

bool TextReplyComplete(const QByteArray &bytes, int lines)
{
    return bytes.count('\n') >= qMax(1, lines);
}

int SlaveResponseWindowMs(int baud, int requestBytes)
{
    if (baud <= 0)
        return 0;
    const qint64 bitTimes = qint64(requestBytes) * 11 + 330;
    return int((bitTimes * 1000 + baud - 1) / baud) + 50;
}

} // namespace ravset
