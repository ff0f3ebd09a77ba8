#pragma once
#include <QObject>
#include <QString>

namespace ravset {

// What the archive tells: its signals, emitted from the archive's own thread (a receiver on
// another thread gets them queued, a direct connection runs on the archive's thread).
class ArchiveEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // `readings` were written to the local file in one transaction.
    void written(int readings);
    // Every line the archive writes to the activity log: a refused or stopped archive, the
    // server away and back.
    void notice(const QString &line);
    // Archiving stopped (or never started) for the reason in `line`.
    void stopped(const QString &line);
    // The server took `readings` read-outs waiting in the file.
    void serverSent(int readings);
};

} // namespace ravset
