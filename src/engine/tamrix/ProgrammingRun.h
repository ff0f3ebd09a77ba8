#pragma once
#include <QList>
#include <QObject>
#include <QString>
#include <array>
#include <optional>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "protocol/tamrix/TamrixCommands.h"

namespace ravset {

class Channel;
class UserRights;
class RadioTable;
class RunProgress;
class TamrixReceiver;

// The programming run (`BitBtn29`): writes the marked rows of the radio-meter table into
// the Tamrix, one request per row on the run's request cycle (its timer is `Timer_orvo`), in
// up to four passes (activate, save unit, save key, delete). Only the activation pass judges
// the replies for moving on ("Done!" or "already", else up to Retries + 1 attempts per row);
// every pass says which rows the receiver refused ("Error"), left unanswered or was given up
// on, one line a row, and ends with one summary line. A run of the bus arbiter that holds the
// channel alone.
class ProgrammingRun : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("tamrix programming");
    // In the order their passes run.
    enum Operation { Activate = 0, SaveUnit, SaveKey, Delete, OperationCount };

    ProgrammingRun(BusArbiter &arbiter, Channel &channel, RadioTable &table, TamrixReceiver &receiver,
                   RunProgress &progress, const UserRights &rights, QObject *parent = nullptr);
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
    // Ends the pass of the first checked operation.
    void EndPass();

    const RequestCycle &cycle() const { return m_cycle; }

Q_SIGNALS:
    void operationsChanged();

private:
    int firstOperation() const;
    int checkedCount() const;
    // The reply to the last request, logged; empty when the link is not up.
    QByteArray takeReply(const RequestOutcome &outcome);
    void onOutcome(const RequestOutcome &outcome);
    // The commands of `op` for `row`; nothing (after the reason in the log) for a row that
    // cannot be programmed.
    QList<tamrix::Command> rowCommands(int row, int op);
    Request rowRequest(int row, int op, const QList<tamrix::Command> &commands);
    void endRun(bool release);

    // The row a request was sent for, and what the pass under way came to.
    struct SentRow {
        int row = 0;
        int op = 0;
        QString address;
        int commands = 0; // none: the row could not be programmed (its reason is in the log)
    };
    struct PassTally {
        int reached = 0; // marked rows the pass came to
        int done = 0;
        QList<std::pair<QString, QString>> failed; // (what went wrong, address or row) in row order
    };
    // The reply to `sent` into the tally, with a line for a row that failed.
    void tallyRow(const SentRow &sent, const QByteArray &reply, int attempts);
    // The summary line of the pass of `op` ("Activation: 5 of 6 meters done; given up: 3").
    void logPassSummary(int op, bool stopped);

    std::optional<SentRow> m_sent;
    PassTally m_tally;

    Channel &m_channel;
    RadioTable &m_table;
    TamrixReceiver &m_receiver;
    RunProgress &m_progress;
    std::array<bool, OperationCount> m_operations{};
    const UserRights &m_rights;
    bool m_firstTick = false;
    int m_row = 1;
    RequestCycle m_cycle;
};

} // namespace ravset
