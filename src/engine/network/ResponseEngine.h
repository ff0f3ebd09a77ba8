#pragma once
#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <optional>

namespace ravset {

class ActivityLog;
class Channel;
class LiveSettings;
class MeterTable;
class ResponseDecoder;
class RunProgress;
struct PollResult;
struct PollTexts;

// The response engine: the primary-address scan, single reads, full reads and the follow-ups
// of configuration commands, all driven by `Timer_respond` whose interval is the response
// timeout. Each tick takes what the channel received, judges it and sends the next request,
// resends, or ends the run.
class ResponseEngine : public QObject {
    Q_OBJECT
public:
    ResponseEngine(ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                   ResponseDecoder &decoder, RunProgress &progress, QObject *parent = nullptr);

    // --- state (shared with the batch runs, the searches and the configuration) ---
    bool ScanInProgress = false;
    int ScanAddress = 0;
    int RetryCount = 0;
    bool PendingReRead = false;
    // Filter read-backs queued by the Ravelin operations, run in this order at the end of a
    // read: manufacturer filter, identification filter, medium filter.
    enum ReadBack { ManufacturerFilter, IdentificationFilter, MediumFilter, ReadBackKinds };
    Q_ENUM(ReadBack)
    bool ReadBackRequest[ReadBackKinds] = {false, false, false};

    // The page's "Use SND_NKE" and "work on broadcast (0xFE)" ticks.
    bool UseNke = false;
    bool Broadcast = false;

    int firstAddress() const { return m_first; }
    int lastAddress() const { return m_last; }
    QTimer &Timer_respond() { return m_timer; }
    // A queued read-back waits for its pause.
    bool readBackPending() const { return m_readBackPause.isActive(); }

    // --- telegrams ---
    QByteArray ReadRequestFrame(int address) const;
    // REQ_UD2 on the response engine's own send path.
    void SendReadRequest(int address);
    void SendLinkReset(int address);

    // --- entries ---
    // Whether a scan start clears the table without asking: on the gateway listener with an
    // automatic action ticked, before the gateway's first request.
    bool ClearsTableWithoutAsking() const;
    // Scan start after the table question (steps from OpenChannel on); false when the channel
    // cannot be used. A reversed range is swapped (rangeSwapped).
    bool StartScan(int first, int last);
    void StopScan();
    // "Read selected": one selected row reads the selected meter; several start the
    // selected-rows read (selectedRunRequested). False when nothing was started (always
    // while a scan runs).
    bool ReadSelected();
    void FullRead();
    // Starts Timer_respond for a run begun elsewhere (configuration, secondary read).
    void StartResponseTimer();
    // The response timeout in ms (any positive interval; the control keeps 300..30000).
    void SetResponseTimeout(int ms);
    int responseTimeout() const { return m_timer.interval(); }

    // One tick of Timer_respond (public for the tests that step it by hand).
    void OnRespondTick();

    // The active channel speaks through a gateway (listener or Tolvar-2 client): answers come
    // in the gateway payload buffer.
    bool gatewayChannel() const;

    // One poll of a run's tick. An answer is taken once: its bytes leave the channel's
    // buffers, so a later tick that sent nothing never decodes them again.
    PollResult TakeAnswer(const PollTexts &texts);

    // The selected address as a number, when it holds one (0..255).
    std::optional<int> SelectedAddressNumber() const;

Q_SIGNALS:
    void scanRunningChanged(bool running);
    void rangeSwapped(int first, int last);
    // More than one row selected: the batch runs start the selected-rows read.
    void selectedRunRequested();
    // A scan starts: the other receive timers of batch runs and searches stop.
    void scanStarting();
    // A queued read-back is due now (after its pause).
    void readBackDue(ReadBack which);
    // Every end of Timer_respond.
    void runEnded();
    // Every end of a scan (done, stopped or cut off): the meters that gave a valid answer and
    // the time since the scan started.
    void scanEnded(int answered, qint64 elapsedMs);

private:
    void resendToScanAddress();
    void sendScanRequest(bool logReading);
    void advanceScan();
    void finishScan();
    void endWithoutAnswer();
    void endRun();
    void sendFollowUp(bool discardSerialInput);
    void runReadBacks();
    void readBackPauseOver();
    void setScanning(bool running);
    void startAfterGlobalInit();
    void onLinkLost();
    void endScan();

    ActivityLog &m_log;
    LiveSettings &m_settings;
    Channel &m_channel;
    MeterTable &m_table;
    ResponseDecoder &m_decoder;
    RunProgress &m_progress;
    QTimer m_timer;
    QTimer m_globalInitPause;
    QTimer m_readBackPause;
    ReadBack m_dueReadBack = ManufacturerFilter;
    int m_first = 0;
    int m_last = 0;
    int m_answered = 0;
    QElapsedTimer m_scanClock;
};

} // namespace ravset
