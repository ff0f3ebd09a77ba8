#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "engine/network/MeterRequests.h"

namespace ravset {


// The primary-address scan: one request per address of a range, each on the run's request
// cycle (its timer is the scan's `Timer_respond`), every meter that answers appended to the
// table.
class ScanRun : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("scan");

    ScanRun(BusArbiter &arbiter, MeterRequests &requests, QObject *parent = nullptr);

    // Whether a scan start clears the table without asking: on the gateway listener with an
    // automatic action ticked, before the gateway's first request.
    bool ClearsTableWithoutAsking() const;
    // Scan start after the table question (steps from OpenChannel on); false when the channel
    // cannot be used. A reversed range is swapped (rangeSwapped).
    bool Start(int first, int last);
    // `Butt_find_primary` while scanning: ends the scan at once.
    void Stop();
    // Nothing takes the channel from a scan today; giving way ends it where it stands.
    void GiveWay() override;

    // The page's "Use SND_NKE" tick.
    void SetUseNke(bool on) { m_useNke = on; }

    int ScanAddress() const { return m_address; }
    int RetryCount() const { return m_cycle.failures(); }
    int firstAddress() const { return m_first; }
    int lastAddress() const { return m_last; }
    ResponseTimer &Timer_respond() { return m_cycle.timer(); }
    const RequestCycle &cycle() const { return m_cycle; }

Q_SIGNALS:
    void rangeSwapped(int first, int last);
    // Every end (done, stopped, cut off): the meters that gave a valid answer and the time
    // since the scan started.
    void scanEnded(int answered, qint64 elapsedMs);

private:
    void startAfterGlobalInit();
    // The request of the current address: SND_NKE with "Use SND_NKE", else REQ_UD2 with the
    // "Reading device " line when `announce`. Either way a retry starts the address again.
    Request addressRequest(bool announce) const;
    Request readRequest(bool announce) const;
    void onOutcome(const RequestOutcome &outcome);
    void advance();
    void end(bool releaseChannel);
    // The meter at the address announced another telegram: it is asked for (true).
    bool askNextTelegram();

    MeterRequests &m_requests;
    RequestCycle m_cycle;
    QTimer m_globalInitPause;
    bool m_useNke = false;
    int m_address = 0;
    int m_first = 0;
    int m_last = 0;
    int m_answered = 0;
    TelegramChain m_chain; // the telegrams of the meter at the address
    QElapsedTimer m_clock;
};

} // namespace ravset
