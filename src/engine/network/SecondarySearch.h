#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <atomic>
#include <functional>

#include "engine/bus/BusRun.h"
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

// The worker of one full search: walks the digits on its own thread, sends and takes the
// answers on the channel (whose sends and polls run on the channel's thread), and has every
// log line, progress step and decode carried out on the user-interface thread in order.
class SecondaryIDThread : public QThread {
    Q_OBJECT
public:
    explicit SecondaryIDThread(SecondarySearch &search);

protected:
    void run() override;

private:
    struct Take {
        bool usable = false;
        QByteArray answer;
    };
    bool probe(const DigitPattern &pattern);
    bool readSelectedMeter();
    Take takeAnswer();
    void waitOneTimeout();
    void onUiThread(const std::function<void()> &job);

    SecondarySearch &m_search;
    QElapsedTimer m_pace;
    qint64 m_due = 0; // ms on m_pace when the current wait ends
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

private:
    friend class SecondaryIDThread;
    void startWorker();
    void finish();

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

    // Fixed at the start, or kept current by the user-interface thread for the worker.
    bool m_fromLsb = false;
    DigitPattern m_startPattern = WildcardPattern();
    QByteArray m_readRequest;
    std::atomic<int> m_timeoutMs{500};
    std::atomic<int> m_retries{1};
    std::atomic<int> m_probes{0};
    std::atomic<int> m_reads{0};
    // Wakes the worker's wait early when the window closes.
    QMutex m_waitLock;
    QWaitCondition m_wake;
    std::atomic<bool> m_abortWait{false};
};

} // namespace ravset
