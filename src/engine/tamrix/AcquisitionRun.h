#pragma once
#include <QHash>
#include <QObject>
#include <QTimer>
#include <functional>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"

#include "protocol/radio/RadioDecoder.h"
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
    // One radio frame into a row: its header columns, and what the decoder reads in it with
    // the keys the key source gives for the meter.
    void TakeRadioTelegram(const tamrix::RadioFrame &frame);
    // Where the keys for a meter's telegrams come from, by its IDs (the sender's, and the
    // long header's when there is one); none until it is set.
    using KeySource = std::function<radio::RadioKeyring(const QStringList &ids)>;
    void setKeySource(KeySource source) { m_keys = std::move(source); }

    void setStopPause(int ms) { m_pause.setInterval(ms); }
    const RequestCycle &cycle() const { return m_cycle; }

Q_SIGNALS:
    void stateChanged(ravset::AcquisitionRun::State state);
    // A radio telegram that decoded whole (decrypted where it was encrypted), with the frame
    // as the receiver passed it on and the link it came by (`Channel::linkDescription`):
    // what the archive keeps of a radio meter. Telegrams that could not be read are not given.
    void radioTelegramDecoded(const ravset::tamrix::RadioFrame &frame, const ravset::radio::RadioTelegram &decoded,
                              const QString &channel);

private:
    // Bytes the receiver sent, through the frame cutter into rows; a 68h it had to drop gets a line.
    void cutRadioBytes(const QByteArray &bytes);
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
    KeySource m_keys;
    QHash<QString, QString> m_lastError; // per meter: what its last telegram's decode said
    QTimer m_timer; // Timer_acquire
    QTimer m_pause;   // the pause between the two "set rtra=0"
    RequestCycle m_cycle; // the radio-output commands and their replies
};

} // namespace ravset
