#pragma once
#include <QObject>
#include <QTimer>
#include <array>
#include <optional>

#include "engine/bus/BusRun.h"

namespace ravset {

class Channel;
class RadioTable;
class RunProgress;
class TamrixReceiver;

// The programming run (`BitBtn29`, `Timer_orvo`): writes the marked rows of the radio-meter
// table into the Tamrix, one command per tick, in up to four passes (activate, save unit,
// save key, delete). Only the activation pass waits for replies ("Done!" or "already",
// else up to Retries + 1 ticks per row). A run of the bus arbiter that holds the channel alone.
class ProgrammingRun : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("tamrix programming");
    // In the order their passes run.
    enum Operation { Activate = 0, SaveUnit, SaveKey, Delete, OperationCount };

    ProgrammingRun(BusArbiter &arbiter, Channel &channel, RadioTable &table, TamrixReceiver &receiver,
                   RunProgress &progress, QObject *parent = nullptr);
    // Ends where it stands, leaving the channel open.
    void GiveWay() override;

    // The four boxes: "Delete selected" excludes the other three.
    bool operation(Operation op) const { return m_operations[op]; }
    void setOperation(Operation op, bool on);
    // `Radio_auxID`: activation takes the ID from column 7 instead of column 0.
    bool useAuxId = false;

    // `BitBtn29`: starts when idle, stops while running.
    void Toggle();
    void Start();
    void Stop();
    // The tick of `Timer_orvo`.
    void ProgramTick();
    // Ends the pass of the first checked operation.
    void EndPass();

Q_SIGNALS:
    void operationsChanged();

private:
    int firstOperation() const;
    int checkedCount() const;
    // The reply since the last command; nothing while the listener still waits for it.
    std::optional<QByteArray> takeReply();
    void judgeActivation(const QByteArray &reply);
    void programRow(int row, int op);
    void endRun(bool release);

    Channel &m_channel;
    RadioTable &m_table;
    TamrixReceiver &m_receiver;
    RunProgress &m_progress;
    std::array<bool, OperationCount> m_operations{};
    bool m_firstTick = false;
    int m_row = 1;
    int m_attempts = 0; // the attempt counter of the activation pass
    QTimer m_timer;     // Timer_orvo
};

} // namespace ravset
