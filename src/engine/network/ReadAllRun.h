#pragma once
#include <QObject>

#include "engine/bus/BusRun.h"
#include "engine/bus/ResponseTimer.h"

namespace ravset {

class MeterRequests;

// "Read all meters" (`Timer_readall`): every data row in order by its primary address, one
// row per response timeout, each row retried by the "Retries" setting. A scan that starts
// ends it; it waits for a running scan.
class ReadAllRun : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("read all");

    ReadAllRun(BusArbiter &arbiter, MeterRequests &requests, QObject *parent = nullptr);

    // False when nothing was started (a running scan or read-all, an empty table, no channel).
    bool Start();
    // A scan takes the channel over: the run ends where it stands (the channel stays open).
    void GiveWay() override;

    int BatchRow() const { return m_row; }
    int RetryCount() const { return m_retries; }
    ResponseTimer &Timer_readall() { return m_timer; }

    void OnTick();

private:
    void repeatRow();
    void nextRow();
    void finish();
    void onLinkLost();

    MeterRequests &m_requests;
    ResponseTimer m_timer;
    int m_row = 0;
    int m_retries = 0;
};

} // namespace ravset
