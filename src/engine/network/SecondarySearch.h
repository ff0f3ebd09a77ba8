#pragma once
#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <optional>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "engine/link/Channel.h"
#include "protocol/network/Selection.h"

namespace ravset {

class ActivityLog;
class LiveSettings;
class MeterTable;
class ResponseDecoder;
class MeterRequests;
class SingleReadRun;
class RunProgress;
class SecondaryFind;
class SecondarySearch;

// The worker of one full search: walks the digits on its own thread. Each probe and each
// read is one request on the search's request cycle, which lives on the user-interface
// thread; the worker hands it over and waits for its outcome. Every log line, progress step
// and decode is carried out on the user-interface thread in order.
class SecondaryIDThread : public QThread {
    Q_OBJECT
public:
    explicit SecondaryIDThread(SecondarySearch &search);

protected:
    void run() override;

private:
    bool probe(const DigitPattern &pattern);
    bool readSelectedMeter();
    // A request the link could not carry (lost, or not sent) stops the search with its line.
    bool stoppedByLink(const QString &what, const RequestOutcome &outcome);
    void onUiThread(const std::function<void()> &job);

    SecondarySearch &m_search;
    DigitPattern m_lastProbe; // the selection a read follows
};

// The full secondary search ("Find" with FFFFFFFF, "All", the gateway greeting): its start
// on the user-interface thread, the worker, and the finish however the search ended.
class SecondarySearch : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("secondary search");

    SecondarySearch(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                    ResponseDecoder &decoder, MeterRequests &requests, SingleReadRun &singleRead, SecondaryFind &find,
                    RunProgress &progress, QObject *parent = nullptr);
    ~SecondarySearch() override;

    // Start steps from OpenChannel on (the caller has decided about the table). False when
    // the channel cannot be used; the search then does not run.
    bool Start() { return StartFrom(WildcardPattern()); }
    // The same search inside `pattern`: its digits stay as they are in every selection and
    // only its wildcard positions are searched (Start is the pattern of wildcards only).
    bool StartFrom(const DigitPattern &pattern);
    // "Stop secondary": the worker ends at its next check.
    void StopSearch() { m_channel.StopRequested = true; }
    // Nothing takes the channel from the search; were it asked, it would stop.
    void GiveWay() override { StopSearch(); }
    // Stops a running search and waits for its finish, running events meanwhile (the worker
    // needs the user-interface thread for every step).
    void StopAndWait();

    // Probes and reads of the last search, for the benchmark.
    int probeCount() const { return m_probes; }
    int readCount() const { return m_reads; }

    const RequestCycle &cycle() const { return m_cycle; }

Q_SIGNALS:
    // Two or more meters answer as `id`, so none of them can be read: said once per search.
    void sharedIdFound(const QString &id);

private:
    friend class SecondaryIDThread;
    // The walk reached a pattern without a wildcard and its read failed (UI thread).
    void reportSharedId(const DigitPattern &pattern);
    void startWorker();
    void finish();
    // The worker's request: sent on the cycle from the user-interface thread, its outcome
    // waited for on the worker's (a lost link, or the window closing, ends the wait).
    RequestOutcome exchange(const Request &request);
    void onOutcome(const RequestOutcome &outcome);

    ActivityLog &m_log;
    LiveSettings &m_settings;
    Channel &m_channel;
    MeterTable &m_table;
    ResponseDecoder &m_decoder;
    MeterRequests &m_requests;
    SingleReadRun &m_singleRead;
    SecondaryFind &m_find;
    RunProgress &m_progress;
    QTimer m_globalInitPause; // 1400 ms after the global SND_NKE
    SecondaryIDThread *m_worker = nullptr;
    RequestCycle m_cycle;

    // Fixed at the start, or kept current by the user-interface thread for the worker.
    bool m_fromLsb = false;
    DigitPattern m_startPattern = WildcardPattern();
    QByteArray m_readRequest;
    std::atomic<int> m_retries{1};
    std::atomic<int> m_probes{0};
    std::atomic<int> m_reads{0};
    // The outcome the worker waits for; the window closing ends the wait early.
    QMutex m_waitLock;
    QWaitCondition m_wake;
    std::optional<RequestOutcome> m_outcome;
    bool m_linkLost = false; // a lost link ends every request after it at once
    QStringList m_sharedIds;  // the IDs said to be shared in this search
    std::atomic<bool> m_abortWait{false};
};

} // namespace ravset
