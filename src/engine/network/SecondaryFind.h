#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "protocol/network/RowTally.h"
#include "engine/network/MeterRequests.h"

namespace ravset {

class ActivityLog;
class Channel;
class LiveSettings;
class MeterTable;
class ResponseDecoder;
class SingleReadRun;

// Finding one meter by its identification number, on the run's request cycle (its timer is
// `Timer_secondary`): select it, read it (a meter of several telegrams at FDh until the last,
// when "Multi-telegram mode" asks for them), deselect it. The same chain with a pending set-address telegram gives a meter a new
// primary address by its number (one meter, or each step of automatic addressing).
// It locks nothing; a scan that starts ends it.
class SecondaryFind : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("secondary find");

    SecondaryFind(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                  ResponseDecoder &decoder, MeterRequests &requests, SingleReadRun &singleRead,
                  QObject *parent = nullptr);

    // The selection's acknowledgement is answered by this telegram instead of a read.
    bool SelectAddressPending = false;
    QByteArray PendingAddressTelegram;
    // Set while automatic addressing runs: the end of each chain asks for the next meter.
    bool AutoAddressing = false;

    // How the last chain of automatic addressing ended (told before autoAddressStepEnded).
    struct StepEnd {
        RowResult result = RowResult::NoAnswer;
        QString detail; // the step left unanswered, the damage
    };
    const StepEnd &lastStep() const { return m_step; }

    QTimer &Timer_secondary() { return m_cycle.timer(); }
    const RequestCycle &cycle() const { return m_cycle; }

    // "Find" with an 8-character text other than "FFFFFFFF" (the caller checked the length):
    // OpenChannel, the selection when the text is 8 digits, then the timer.
    void FindOne(const QString &text);
    // Sets the address of the meter `id` (the channel is open): selection, then `telegram`
    // on its acknowledgement.
    void StartSetAddress(const QString &id, const QByteArray &telegram);
    // Stops the timer and a pending pause (scan start, "Stop addr", full search end).
    void Stop();
    void GiveWay() override { Stop(); }
    void SetResponseTimeout(int ms) { m_cycle.timer().SetResponseTimeout(ms); }

Q_SIGNALS:
    // A chain of automatic addressing ended: `Timer_auto_address` goes on with the next row.
    void autoAddressStepEnded();
    // A read-out ended with a telegram announced that never came ("Read-out incomplete").
    void readOutIncomplete(const QString &meter, int telegrams);

private:
    // The selection of `id`; nothing to send for a text that is no 8 digits. During
    // automatic addressing an unanswered selection goes out again, "Retries" - 1 times.
    Request selection(const QString &id) const;
    void onOutcome(const RequestOutcome &outcome);
    void endWithoutAnswer(const RequestOutcome &outcome);
    void setRunning(bool on);
    void endChain();
    // The meter's read-out is over, with how the step ended: it is deselected (and automatic
    // addressing goes on).
    void endRead(const StepEnd &step);

    ActivityLog &m_log;
    LiveSettings &m_settings;
    Channel &m_channel;
    MeterTable &m_table;
    ResponseDecoder &m_decoder;
    MeterRequests &m_requests;
    SingleReadRun &m_singleRead;
    RequestCycle m_cycle;
    QTimer m_autoPause; // the 200 ms after a deselection during automatic addressing
    QString m_askedId; // the ID the chain asks for: the text of "Find", the meter to address
    TelegramChain m_chain; // the telegrams of the read-out so far
    enum class Step { Selection, NewAddress, ReadBack };
    Step m_stepNow = Step::Selection;
    StepEnd m_step;
};

} // namespace ravset
