#pragma once
#include <QTimer>

#include "engine/shell/LiveSettings.h"

namespace ravset {

// A run's reply timer: ticks at the response timeout and follows every change of it. Ticks
// are scheduled from the previous due time, so a run of n requests adds no drift.
class ResponseTimer : public QTimer {
public:
    explicit ResponseTimer(LiveSettings &settings, QObject *parent = nullptr) : QTimer(parent)
    {
        setTimerType(Qt::PreciseTimer);
        SetResponseTimeout(settings.responseTimeoutMs);
        connect(&settings, &LiveSettings::responseTimeoutChanged, this, &ResponseTimer::SetResponseTimeout);
    }
    // Any positive interval (the control keeps 300..30000; tests go shorter).
    void SetResponseTimeout(int ms) { setInterval(qMax(1, ms)); }
};

} // namespace ravset
