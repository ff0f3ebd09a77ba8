#pragma once
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <array>
#include <optional>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "engine/network/MeterRequests.h"

namespace ravset {

class SelectedRowsRun;

// The response engine's reads of one meter, on the run's request cycle (`Timer_respond`):
// "Read selected", the broadcast read and the full read, the follow-up telegrams of a
// multi-telegram meter, the single-meter commands with the read again after them, and the
// Ravelin filter read-backs queued for the end of a read. Several flagged rows turn "Read
// selected" into the selected-rows run.
class SingleReadRun : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("single read");

    // Filter read-backs queued by the Ravelin operations, run in this order at the end of a
    // read: manufacturer filter, identification filter, medium filter.
    enum ReadBack { ManufacturerFilter, IdentificationFilter, MediumFilter, ReadBackKinds };
    Q_ENUM(ReadBack)

    SingleReadRun(BusArbiter &arbiter, MeterRequests &requests, SelectedRowsRun &rows, QObject *parent = nullptr);

    // "Read selected": one selected row reads the selected meter; several start the
    // selected-rows read. False when nothing was started (always while a scan or read-all
    // runs).
    bool ReadSelected();
    // "Full read": the same, with the answer written to the report instead of the table.
    bool FullRead();
    // A single-meter command's request (a configuration telegram, the deselection after a
    // find, a receiver's filter write; nothing at all for a command that built none), its
    // answer taken as a read's; `reReadAfterAnswer` reads the meter again once it answered.
    // `noAnswerLine` replaces "No response from address " with the selected meter's address
    // for a device that is not the selected meter (a receiver's filter write).
    void Await(const Request &request, bool reReadAfterAnswer = false, const QString &noAnswerLine = {});
    void QueueReadBack(ReadBack which);
    void GiveWay() override;

    // The page's "Use SND_NKE" and "work on broadcast (0xFE)" ticks.
    void SetUseNke(bool on) { m_useNke = on; }
    void SetBroadcast(bool on) { m_broadcast = on; }
    bool broadcast() const { return m_broadcast; }

    bool fullReadRequested() const { return m_fullRead; }
    bool pendingReRead() const { return m_pendingReRead; }
    bool readBackQueued(ReadBack which) const { return m_readBacks[which]; }
    // A queued read-back waits for its pause.
    bool readBackPending() const { return m_readBackPause.isActive(); }
    ResponseTimer &Timer_respond() { return m_cycle.timer(); }
    const RequestCycle &cycle() const { return m_cycle; }

Q_SIGNALS:
    // A queued read-back is due now (after its pause).
    void readBackDue(ReadBack which);
    // A read-out ended with a telegram announced that never came ("Read-out incomplete").
    void readOutIncomplete(const QString &meter, int telegrams);

private:
    void begin(const Request &request);
    void onOutcome(const RequestOutcome &outcome);
    void endWithoutAnswer();
    void endAfterFailedSend();
    void endRun();
    void sendFollowUp(bool nextTelegram);
    void endChain();
    std::optional<int> followUpTarget() const;
    void runReadBacks();
    void readBackPauseOver();

    MeterRequests &m_requests;
    SelectedRowsRun &m_rows;
    RequestCycle m_cycle;
    QTimer m_readBackPause;
    bool m_useNke = false;
    bool m_broadcast = false;
    bool m_fullRead = false;
    bool m_pendingReRead = false;
    QString m_noAnswerLine; // the awaited request's own line for no answer
    bool m_moreRecordsFollow = false;
    TelegramChain m_chain; // the telegrams of the read-out so far
    std::array<bool, ReadBackKinds> m_readBacks{};
    ReadBack m_dueReadBack = ManufacturerFilter;
};

} // namespace ravset
