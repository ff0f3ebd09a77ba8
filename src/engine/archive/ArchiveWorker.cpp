#include "engine/archive/ArchiveWorker.h"

#include <QTimer>

#include "engine/shell/ActivityLog.h"

namespace ravset::archive {

namespace {
// Read-outs sent to the server in one transaction.
constexpr int ForwardBatch = 500;
} // namespace

ArchiveWorker::ArchiveWorker(ActivityLog &log, ArchiveQueue &queue, ArchiveEvents &events)
    : m_log(log), m_queue(queue), m_events(events)
{
}

ArchiveWorker::~ArchiveWorker() = default;

void ArchiveWorker::open(const QString &file, const ArchiveSettings &settings, int retryMs)
{
    if (!m_retry) {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        connect(m_retry, &QTimer::timeout, this, &ArchiveWorker::forward);
    }
    m_retryMs = retryMs;
    m_settings = settings;
    m_serverDown = false;
    m_server.reset();
    m_local = std::make_unique<ArchiveDatabase>();
    if (!m_local->openFile(file))
        stop(QStringLiteral("Archive: %1; readings are not archived").arg(m_local->error()));
    else if (m_settings.shared())
        forward();
    opened();
}

void ArchiveWorker::opened()
{
    QMutexLocker locker(&m_queue.lock);
    m_queue.opening = false;
    m_queue.settled.wakeAll();
}

void ArchiveWorker::say(const QString &line)
{
    m_log.LogAdd(line);
    Q_EMIT m_events.notice(line);
}

void ArchiveWorker::drain()
{
    QList<ArchivedReading> batch;
    {
        QMutexLocker locker(&m_queue.lock);
        batch.swap(m_queue.waiting);
        m_queue.busy += batch.size();
        m_queue.drainPosted = false;
    }
    if (!batch.isEmpty() && m_local) {
        if (!m_local->insert(batch, m_settings.shared())) {
            stop(QStringLiteral("Archive: %1; archiving stopped").arg(m_local->error()));
        } else {
            Q_EMIT m_events.written(int(batch.size()));
            forward();
        }
    }
    QMutexLocker locker(&m_queue.lock);
    m_queue.busy -= batch.size();
    if (m_queue.waiting.isEmpty() && m_queue.busy == 0)
        m_queue.settled.wakeAll();
}

void ArchiveWorker::shutdown()
{
    drain();
    if (m_retry) {
        m_retry->stop();
        delete m_retry;
        m_retry = nullptr;
    }
    m_server.reset();
    m_local.reset();
    QMutexLocker locker(&m_queue.lock);
    m_queue.accepting = false;
    m_queue.settled.wakeAll();
}

void ArchiveWorker::stop(const QString &line)
{
    {
        QMutexLocker locker(&m_queue.lock);
        m_queue.accepting = false;
        m_queue.waiting.clear();
        m_queue.settled.wakeAll();
    }
    if (m_retry)
        m_retry->stop();
    m_server.reset();
    m_local.reset();
    say(line);
    Q_EMIT m_events.stopped(line);
}

void ArchiveWorker::forward()
{
    if (!m_local || !m_settings.shared() || (m_retry && m_retry->isActive()))
        return;
    if (!m_server)
        m_server = std::make_unique<ArchiveDatabase>();
    if (!m_server->isOpen() && !m_server->openServer(m_settings)) {
        serverUnreachable(m_server->error());
        return;
    }
    int sent = 0;
    for (;;) {
        const std::optional<PendingReadings> batch = m_local->pending(ForwardBatch);
        if (!batch) {
            stop(QStringLiteral("Archive: %1; archiving stopped").arg(m_local->error()));
            return;
        }
        if (batch->ids.isEmpty())
            break;
        if (!m_server->insert(batch->readings)) {
            const QString error = m_server->error();
            m_server->close();
            serverUnreachable(error);
            return;
        }
        if (!m_local->markSent(batch->ids)) {
            stop(QStringLiteral("Archive: %1; archiving stopped").arg(m_local->error()));
            return;
        }
        sent += int(batch->ids.size());
    }
    if (m_serverDown) {
        m_serverDown = false;
        say(QStringLiteral("Archive server %1 answers again: %2 waiting readings sent")
                         .arg(m_server->place())
                         .arg(sent));
    }
    if (sent > 0)
        Q_EMIT m_events.serverSent(sent);
}

void ArchiveWorker::serverUnreachable(const QString &error)
{
    if (!m_serverDown) {
        m_serverDown = true;
        say(QStringLiteral("Archive server %1; readings wait in %2 until it answers")
                         .arg(error, m_local ? m_local->place() : QString()));
    }
    m_retry->start(m_retryMs);
}

} // namespace ravset::archive
