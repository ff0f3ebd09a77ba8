#pragma once
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/bus/BusRun.h"
#include "engine/network/ResponseTimer.h"
#include "engine/ravelin/RavelinRunKinds.h"
#include "protocol/ravelin/RavelinTelegrams.h"

namespace ravset {

class ActivityLog;
class Channel;
class LiveSettings;
class MeterRequests;
class MeterTable;
class SelectedRowsRun;
class SingleReadRun;

// The one-shot Ravelin operations: add or delete a meter, a flag, the status, the clock,
// filter writes and reads, one meter's key. Each checks the target, opens the channel,
// sends one telegram and waits one response timeout on its own timer; the tick decodes the
// reply, or asks again up to "Retries" times, and releases the channel at the end.
// Key telegrams go out without their bytes in the log, and no "Packet: " line is written
// from their request until one timeout after the wait. As a run of the arbiter it locks
// nothing and does not start while a scan or a read-all holds the channel.
class RavelinOperations : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = RavelinOperationKind;

    RavelinOperations(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel,
                      MeterTable &table, MeterRequests &requests, SingleReadRun &singleRead,
                      QObject *parent = nullptr);

    // The two fields naming the receiver, kept current by the window.
    QString RavelinId = QStringLiteral("00000001");
    QString RavelinAddress = QStringLiteral("1");
    // The PC's clock as the clock telegram reads it; tests set their own.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    // Attempts without a reply in the current wait.
    int RetryCount = 0;

    // --- operations; each returns false when nothing was sent ---
    bool AddMeter(const QString &id);
    bool DeleteMeter(const QString &id);
    bool DeleteAllMeters();                       // after the user's Yes
    bool SendFlagState(const QString &flagName, bool set);
    bool ReadStatus();
    bool SetClock();
    bool WriteFilter(RavelinFilter kind, const QString &value, int position);
    bool ReadFilters(RavelinFilter kind);
    bool WriteKey(const QString &id, const QString &keyText);
    bool ReadKey(const QString &id);
    // "Add IDs in Ravelin": the flagged rows of the table; one alone waits here, several go
    // to the selected-rows run with the activation job.
    bool AddSelectedMeters(SelectedRowsRun &runs);
    // The activation job's row sender and answer handler of the selected-rows run.
    void AttachActivationJob(SelectedRowsRun &runs);

    // Writes `key` into the key column of every table row whose ID is `id`.
    void PutKeyInTable(const QString &id, const QString &key);
    // The receiver's answer to a key read for `id`: its check lines logged, the key (or no
    // key, for an entry without one, with a line saying so) put in the table. The key taken,
    // empty for none; nullopt when the reply held none to take.
    std::optional<QString> TakeKeyReply(const QString &id, const QByteArray &reply);

    bool waiting() const;
    // The channel still writes no "Packet: " line after a key request's wait.
    bool keyQuietPending() const { return m_packetLogQuiet.isActive(); }
    // A key request goes out (true): no "Packet: " line from now on. Its wait is over
    // (false): the lines come back one response timeout later, so a late key reply is not
    // logged either. The table runs' key requests go through here too.
    void keyRequestQuiet(bool quiet);
    QTimer &Timer_readRavelin() { return m_replyTimer; }
    QTimer &Timer_filterOrvo() { return m_filterTimer; }
    QTimer &Timer_readAESKey() { return m_keyTimer; }
    QTimer &Timer_keyWriteAnswer() { return m_keyWriteTimer; }
    void SetResponseTimeout(int ms);
    // A scan or read-all takes the channel: the wait ends where it stands.
    void GiveWay() override;

    // The ticks (public for the tests that step them).
    void RavelinReplyWait();
    void FilterReplyWait();
    void KeyReplyWait();
    void KeyWriteAnswer();

Q_SIGNALS:
    void waitingChanged(bool waiting);
    // A filter list was read: the texts of positions 1..8 (fewer when the reply was short).
    void filtersRead(RavelinFilter kind, const QStringList &values);
    // A key was read for `id`: the text of the key field.
    void keyRead(const QString &id, const QString &key);

private:
    // Target check, the meter field (when given), channel open, attempt counter: the address
    // to send to, or nothing.
    std::optional<std::uint8_t> begin(bool resetAttempts, const QString &noChannelText = {},
                                      const QString *meterId = nullptr);
    // Sends and logs, or logs the refusal and releases the channel.
    bool sendCommand(const RavelinTelegram &telegram);
    void startWait(QTimer &timer);
    // Stops the timer and takes the reply; nullopt while the listener has none yet (the
    // timer then runs on).
    std::optional<QByteArray> takeReply(QTimer &timer);
    // No reply: true when another attempt is allowed (the caller asks again); else the
    // channel is released.
    bool anotherAttempt();
    void release();
    void stopWaits();
    void onReadBackDue(int which);

    ActivityLog &m_log;
    LiveSettings &m_settings;
    Channel &m_channel;
    MeterTable &m_table;
    MeterRequests &m_requests;
    SingleReadRun &m_singleRead;
    ResponseTimer m_replyTimer;
    ResponseTimer m_filterTimer;
    ResponseTimer m_keyTimer;
    ResponseTimer m_keyWriteTimer;
    ResponseTimer m_packetLogQuiet;
    std::uint8_t m_address = 0;
    RavelinFilter m_filterKind = RavelinFilter::Id;
    QString m_keyId;
};

} // namespace ravset
