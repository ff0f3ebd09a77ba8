#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "engine/ravelin/RavelinRunKinds.h"
#include "protocol/network/AddressClash.h"
#include "protocol/network/RowTally.h"

namespace ravset {

class ActivityLog;
class UserRights;
class AutoAddressing;
class Channel;
class LiveSettings;
class MeterRequests;
class MeterTable;
class RavelinOperations;

// The Ravelin runs over the meter table, one request per row or part on the run's request
// cycle: activate every row's ID, read the receiver's memory back into the table (its IDs in three parts, then
// their addresses, then, if the user wants, every key), and send every row's key. A row
// without an answer is asked again up to "Retries" times, counted afresh for each row, and
// then left; rows without an ID are skipped, since an empty ID means every meter. The
// activations and the keys end each row with one line and the run with a summary.
class RavelinTableRuns : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = RavelinTableRunKind;

    enum class Stage { None, Deleting, Activating, ReadingMeters, ReadingAddresses, ReadingKeys, SendingKeys, Pausing };

    RavelinTableRuns(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel,
                     MeterTable &table, MeterRequests &requests, RavelinOperations &operations,
                     const UserRights &rights, QObject *parent = nullptr);

    // At the end of the memory read: "Do you want to read also AES-128 keys?"; the window
    // sets the question, and no answer means No.
    std::function<bool()> AskReadKeys = [] { return false; };

    bool ActivateAll();
    bool ReadMemory();
    bool SendAllKeys();
    // Send whole table (after the user's Yes): delete every entry, activate every row, give
    // each meter its row's address (renumbered from `startAddress` first unless
    // `useTableAddresses`) by automatic addressing, then send every key.
    bool SendWholeTable(bool useTableAddresses, int startAddress);
    // The refusal of a start address outside 1..250 (logged by SendWholeTable), or empty.
    static QString StartAddressFault(int startAddress);
    // The addresses a whole-table send would give that other meters already hold: another
    // row's meter, or the receiver itself at its own address. The window asks before it sends.
    QList<AddressClash> SendTableClashes(bool useTableAddresses, int startAddress) const;
    void AttachAutoAddressing(AutoAddressing &addressing);
    void GiveWay() override;

    // On from the start of a whole-table send until its last step ends, by any path.
    bool AutoProgramming = false;

    int row() const { return m_row; }
    ResponseTimer &timer() { return m_cycle.timer(); }
    const RequestCycle &cycle() const { return m_cycle; }

Q_SIGNALS:
    // The meter whose key is asked for now (the window shows it in the meter field).
    void keyMeterChanged(const QString &id);

private:
    bool begin();
    // The current row's or stage's telegram; nothing (after the reason in the log) when the
    // row has nothing to send.
    std::optional<Sending> currentSending();
    // Sends it as the stage's request; false when there was nothing to send.
    bool sendCurrent();
    void onOutcome(const RequestOutcome &outcome);
    // Moves to the next row with something to send, sending it; false past the last row.
    bool nextRow(int lastRow);
    void handleReply(const QByteArray &reply);
    // The rows' lines of the activations and the keys, and their summary.
    void beginTally(const QString &job);
    void reportRow(const RequestOutcome &outcome);
    void reportNotSent(const QString &reason);
    void nextStage();
    void startReadingKeys();
    void appendStoredMeters(const QByteArray &reply);
    void fillAddressColumn(const QByteArray &reply);
    QString retryLine(int attempt) const;
    int lastDataRow() const;
    void finish();
    void startAddressing();

    ActivityLog &m_log;
    Channel &m_channel;
    MeterTable &m_table;
    MeterRequests &m_requests;
    RavelinOperations &m_operations;
    AutoAddressing *m_addressing = nullptr;
    RequestCycle m_cycle;
    const UserRights &m_rights;
    bool m_useTableAddresses = false;
    int m_startAddress = 1;
    Stage m_stage = Stage::None;
    std::uint8_t m_address = 0;
    int m_row = 0;
    int m_part = 0;          // which third of the meter list is being read
    int m_answeredParts = 0; // parts that answered: addresses go on rows only after all three
    RowTally m_tally;
};

} // namespace ravset
