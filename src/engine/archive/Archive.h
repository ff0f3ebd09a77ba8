#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

#include "engine/archive/ArchiveDatabase.h"
#include "engine/archive/ArchiveEvents.h"
#include "engine/archive/ArchiveWorker.h"
#include "protocol/archive/ArchiveReading.h"
#include "protocol/archive/ArchiveSettings.h"

namespace ravset {

class ActivityLog;
class Channel;
class ResponseDecoder;

// The archive of read-outs: every decoded answer handed to `Store` is written to the SQLite
// file (and, when the settings name one, to the PostgreSQL server, the file keeping what
// the server has not taken yet) on the archive's own thread. Handing a read-out in costs a
// copy and a lock, never a wait for the disk or the network, so archiving never slows a run.
// A file that cannot be used, or a write that fails, is one line in the activity log, and
// archiving stops; the program goes on.
class Archive : public ArchiveEvents {
    Q_OBJECT
public:
    explicit Archive(ActivityLog &log, QObject *parent = nullptr);
    // Writes what waits, then ends its thread.
    ~Archive() override;

    // Starts archiving into `file`, and to the server of `settings` when they name one. A
    // second call closes the first archive. Opening happens on the archive's thread; a
    // refusal is one line in the log.
    void open(const QString &file, const archive::ArchiveSettings &settings = {});
    // Writes what waits and stops archiving.
    void close();
    bool archiving() const;
    QString file() const { return m_file; }
    const archive::ArchiveSettings &settings() const { return m_settings; }

    // The one entry for every decoded read-out, wired or radio. Nothing when not archiving.
    void Store(const archive::ArchivedReading &reading);
    // Waits (at most `timeoutMs`) until the archive is open (or refused) and everything
    // handed in so far is written or dropped; false on the timeout. For the command-line
    // tool's end and for tests.
    bool waitUntilWritten(int timeoutMs = 30000);

    // The time read-outs are stamped with (the clock by default; the manual's pictures use
    // the simulated bus's time).
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    QDateTime now() const { return m_clock(); }
    // How long the archive waits before it tries an unreachable server again (10 s).
    void setServerRetryInterval(int ms) { m_retryMs = ms; }

    // A connection of the caller's thread to the archive for reading: the server when the
    // settings name one and it answers, else the file. Null with `error` set when neither
    // opens; `fellBack` tells that the server did not answer and the file is read instead.
    std::unique_ptr<archive::ArchiveDatabase> openReader(QString *error, bool *fellBack = nullptr) const;

    // Every usable answer `decoder` decodes is stored, with the time and the link it came by
    // (`Channel::linkDescription`).
    void listenTo(ResponseDecoder &decoder, const Channel &channel);

private:
    ActivityLog &m_log;
    mutable archive::ArchiveQueue m_queue;
    QThread m_thread;
    archive::ArchiveWorker *m_worker = nullptr;
    QString m_file;
    archive::ArchiveSettings m_settings;
    std::function<QDateTime()> m_clock;
    int m_retryMs = 10000;
};

// A connection of the caller's thread for reading an archive: the server of `settings` when
// they name one and it answers, else `file` (read only). Null with `error` set when neither
// opens; `fellBack` tells that the server did not answer and the file is read instead.
std::unique_ptr<archive::ArchiveDatabase> OpenArchiveReader(const QString &file, const archive::ArchiveSettings &settings,
                                                            QString *error, bool *fellBack = nullptr);

// The archive file of the program's data folder (with its trailing separator: beside the
// program, or the user's data folder when the program's cannot be written), where the
// settings name none.
QString DefaultArchivePath(const QString &dataFolder);

// The file the settings choose: `settings.file` (relative to the data folder) or the
// default one.
QString ArchivePathFor(const archive::ArchiveSettings &settings, const QString &dataFolder);

} // namespace ravset
