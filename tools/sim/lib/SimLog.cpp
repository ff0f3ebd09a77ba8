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

} // namespace ravset::sim
