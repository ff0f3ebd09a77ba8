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
#include "engine/bus/RequestCycle.h"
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
class UserRights;

// The one-shot Ravelin operations: add or delete a meter, a flag, the status, the clock,
// filter writes and reads, one meter's key. Each checks the target, opens the channel and
// sends one request on the run's request cycle; its outcome decodes the reply, or the
// request goes again up to "Retries" times, and the channel is released at the end.
// Key telegrams go out without a "Sent: " line; the channel hides the key bytes of every
// line it writes (KeySafeHexDump). As a run of the arbiter it locks nothing and does not
// start while a scan or a read-all holds the channel.
class RavelinOperations : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = RavelinOperationKind;

    RavelinOperations(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel,
                      MeterTable &table, MeterRequests &requests, SingleReadRun &singleRead,
                      const UserRights &rights, QObject *parent = nullptr);

    // The two fields naming the receiver, kept current by the window.
    QString RavelinId = QStringLiteral("00000001");
    QString RavelinAddress = QStringLiteral("1");
    // The PC's clock as the clock telegram reads it; tests set their own.
    std::function<QDateTime()> Clock = [] { return QDateTime::currentDateTime(); };

    // Attempts without a reply in the current wait.
    int RetryCount() const { return m_cycle.failures(); }

    // --- operations; each returns false when nothing was sent. Those that change the
    // receiver (all but the status, filter and key reads) need the device permission. ---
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
    // How a receiver telegram goes out, with its log line after it: one that carries a key
    // without a "Sent: " line, any other through SendTelegram. The table runs send theirs so too.
    Sending RavelinSending(const RavelinTelegram &telegram);

    // "No answer from the Ravelin at address N" for the receiver asked last.
    QString NoAnswerLine() const { return NoAnswerLine(m_address); }
    static QString NoAnswerLine(int address);
    // What the answer of the receiver at `address` to a command says: its status lines (a
    // status telegram), then whether it acknowledged, refused, sent a damaged answer or none.
    // The table runs word their command answers here too, naming the receiver they ask.
    static QStringList CommandReplyLines(const RequestOutcome &outcome, int address);

    bool waiting() const;
    const RequestCycle &cycle() const { return m_cycle; }
    // A scan or read-all takes the channel: the wait ends where it stands.
    void GiveWay() override;

Q_SIGNALS:
    void waitingChanged(bool waiting);
    // A filter list was read: the texts of positions 1..8 (fewer when the reply was short).
    void filtersRead(RavelinFilter kind, const QStringList &values);
    // A key was read for `id`: the text of the key field.
    void keyRead(const QString &id, const QString &key);

private:
    // What a wait does with its reply, and what it sends again while there is none.
    enum class Wait { Reply, Filter, Key, KeyWrite };

    // Target check, the meter field (when given), channel open, attempt counter: the address
    // to send to, or nothing.
    std::optional<std::uint8_t> begin(bool resetAttempts, const QString &noChannelText = {},
                                      const QString *meterId = nullptr);
    // The command's sending, or the refusal logged and the channel released.
    std::optional<Sending> command(const RavelinTelegram &telegram);
    // Sends `sending` and waits for the reply of kind `wait`; `command`: it changes the
    // receiver, which acknowledges it (the status read does not).
    bool startWait(Wait wait, const Sending &sending, bool command = true);
    void onOutcome(const RequestOutcome &outcome);
    void release();
    void stopWaits();
    void onReadBackDue(int which);

    ActivityLog &m_log;
    LiveSettings &m_settings;
    Channel &m_channel;
    MeterTable &m_table;
    MeterRequests &m_requests;
    SingleReadRun &m_singleRead;
    const UserRights &m_rights;
    RequestCycle m_cycle;
    Wait m_wait = Wait::Reply;
    bool m_resetAttempts = true; // the next wait counts its attempts afresh
    int m_failuresBefore = 0;    // failures the wait took over from the request before
    std::uint8_t m_address = 0;
    RavelinFilter m_filterKind = RavelinFilter::Id;
    QString m_keyId;
    QString m_keyText;          // the key being written, for the table once acknowledged
    bool m_commandSent = false; // the reply wait is for a command, not the status read
};

} // namespace ravset
