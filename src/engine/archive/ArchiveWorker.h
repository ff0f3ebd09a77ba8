#pragma once
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QWaitCondition>
#include <memory>

#include "engine/archive/ArchiveDatabase.h"
#include "engine/archive/ArchiveEvents.h"
#include "protocol/archive/ArchiveReading.h"
#include "protocol/archive/ArchiveSettings.h"

class QTimer;

namespace ravset {
class ActivityLog;
}

namespace ravset::archive {

// The read-outs handed to the archive and not yet written, shared by the thread that hands
// them in and the archive's own thread.
struct ArchiveQueue {
    QMutex lock;
    QWaitCondition settled; // woken whenever the queue is empty and nothing is being written
    QList<ArchivedReading> waiting;
    qsizetype busy = 0;        // read-outs taken by the worker and not yet written or dropped
    bool drainPosted = false;  // a drain is on its way to the worker
    bool opening = false;      // an open is on its way to the worker or running
    bool accepting = false;    // open (or opening) and not stopped: Store keeps read-outs
};

// The archive's own thread's object: it opens the local file (and the server), writes what
// waits in the queue, one transaction for everything taken at once, and sends the file's
// waiting read-outs to the server. Its failures are lines in the activity log (which takes
// lines from any thread); nothing it does waits for the thread that hands read-outs in.
class ArchiveWorker : public QObject {
    Q_OBJECT
public:
    ArchiveWorker(ActivityLog &log, ArchiveQueue &queue, ArchiveEvents &events);
    ~ArchiveWorker() override;

public Q_SLOTS:
    void open(const QString &file, const ravset::archive::ArchiveSettings &settings, int retryMs);
    void drain();
    // Writes what waits, closes the connections and drops the timer (blocking call from the
    // owner before the thread ends).
    void shutdown();

private:
    void stop(const QString &line);
    void say(const QString &line);
    void opened();
    void forward();
    void serverUnreachable(const QString &error);

    ActivityLog &m_log;
    ArchiveQueue &m_queue;
    ArchiveEvents &m_events;
    std::unique_ptr<ArchiveDatabase> m_local;
    std::unique_ptr<ArchiveDatabase> m_server;
    ArchiveSettings m_settings;
    QTimer *m_retry = nullptr;
    int m_retryMs = 10000;
    bool m_serverDown = false;
};

} // namespace ravset::archive
