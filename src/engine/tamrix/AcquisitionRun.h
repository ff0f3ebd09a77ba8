#pragma once
#include <QObject>
#include <QTimer>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"

#include "protocol/tamrix/RadioTelegram.h"

namespace ravset {

class Channel;
class RadioTable;

// The radio-meter acquisition (`BitBtn26`): switches the Tamrix's radio output on, turns
// every radio telegram it passes on into a row of the radio-meter table, and switches the
// output off again. It runs on the serial line and the LAN adapter, whose raw bytes carry
// the telegrams; a gateway channel carries none. A run of the bus arbiter that holds the
// channel alone; `BitBtn26` stays locked from the stop press until the release.
class AcquisitionRun : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("radio acquisition");
    enum class State { Idle, Acquiring, Stopping };
    static constexpr int StopPauseMs = 1500;

    AcquisitionRun(BusArbiter &arbiter, Channel &channel, RadioTable &table, QObject *parent = nullptr);
    // Ends at once with the radio output switched off, leaving the channel open.
    void GiveWay() override;

    State state() const { return m_state; }
    // "Exclude identical" (`Check_wMbusExists`).
    bool excludeIdentical = false;

    // `BitBtn26`: starts when idle, stops while acquiring, does nothing while stopping.
    void Toggle();
    void Start();
    // "set rtra=0", the pause, "set rtra=0" again; the channel is released once the second
    // is answered (or one response timeout after it), never cut off by the release.
    void Stop();
    // The tick of `Timer_acquire`.
    void AcquireTick();
    // One radio frame into a row.
    void TakeRadioTelegram(const QByteArray &frame);

    void setStopPause(int ms) { m_pause.setInterval(ms); }
    const RequestCycle &cycle() const { return m_cycle; }

Q_SIGNALS:
    void stateChanged(ravset::AcquisitionRun::State state);

private:
    void setState(State state);
    Sending radioOutput(bool on);
    Request radioOutputRequest(bool on);
    void onOutcome(const RequestOutcome &outcome);
    void sayStopAgain();
    void finishStop();

    Channel &m_channel;
    RadioTable &m_table;
    State m_state = State::Idle;
    tamrix::RadioFrameCutter m_cutter;
    QTimer m_timer; // Timer_acquire
    QTimer m_pause;   // the pause between the two "set rtra=0"
    RequestCycle m_cycle; // the radio-output commands and their replies
};

} // namespace ravset
