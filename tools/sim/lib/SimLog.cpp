#include "lib/SimLog.h"

#include <QDateTime>
#include <QMutex>
#include <cstdio>

namespace ravset::sim {
namespace {
QMutex &sinkLock()
{
    static QMutex lock;
    return lock;
}
std::function<void(const QString &)> &sink()
{
    static std::function<void(const QString &)> current;
    return current;
}
} // namespace

void SimLog(const QString &line)
{
    QMutexLocker locker(&sinkLock());
    if (sink()) {
        sink()(line);
        return;
    }
    const QByteArray text = QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz ")).toUtf8()
                            + line.toUtf8() + '\n';
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

void SetSimLogSink(std::function<void(const QString &)> newSink)
{
    QMutexLocker locker(&sinkLock());
    sink() = std::move(newSink);
}

QString SpacedHex(const QByteArray &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    text.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        text += QLatin1Char(digits[b >> 4]);
        text += QLatin1Char(digits[b & 0x0F]);
        text += QLatin1Char(' ');
    }
    return text;
}

QString MaskedLogDump(const QByteArray &bytes)
{
    // Where a key starts and how long it is, behind each marker it follows.
    struct KeyMark {
        QByteArray marker;
        int keyOffset;
    };
    static const KeyMark marks[] = {
        {QByteArray::fromHex("0FFF0A14"), 8},  // the command: marker, ID, key
        {QByteArray::fromHex("0FFF9A10"), 4},  // the reply: marker, key
    };
    QList<bool> hidden(bytes.size(), false);
    for (const KeyMark &mark : marks)
        for (qsizetype at = bytes.indexOf(mark.marker); at >= 0; at = bytes.indexOf(mark.marker, at + 1))
            for (qsizetype i = at + mark.keyOffset; i < std::min<qsizetype>(at + mark.keyOffset + 16, bytes.size()); ++i)
                hidden[i] = true;
    QString text;
    text.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        text += hidden.at(i) ? QStringLiteral("** ") : SpacedHex(bytes.mid(i, 1));
    return text;
}

} // namespace ravset::sim
