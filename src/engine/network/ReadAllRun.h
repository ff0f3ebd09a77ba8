#pragma once
#include <QObject>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "engine/network/MeterRequests.h"

namespace ravset {


// "Read all meters": every data row in order by its primary address, one request per row on
// the run's request cycle (its timer is `Timer_readall`), each row retried by the "Retries"
// setting. A scan that starts ends it; it waits for a running scan.
class ReadAllRun : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("read all");

    ReadAllRun(BusArbiter &arbiter, MeterRequests &requests, QObject *parent = nullptr);

    // False when nothing was started (a running scan or read-all, an empty table, no channel).
    bool Start();
    // A scan takes the channel over: the run ends where it stands (the channel stays open).
    void GiveWay() override;

    int RetryCount() const { return m_cycle.failures(); }
    ResponseTimer &Timer_readall() { return m_cycle.timer(); }
    const RequestCycle &cycle() const { return m_cycle; }

private:
    // The row's read; nothing to send when its address cell holds no number.
    Request rowRequest(int row) const;
    void onOutcome(const RequestOutcome &outcome);
    void nextRow();
    void finish();

    MeterRequests &m_requests;
    RequestCycle m_cycle;
    int m_row = 0;
    TelegramChain m_chain; // the telegrams of the row's meter
};

} // namespace ravset
