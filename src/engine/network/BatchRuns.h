#pragma once
#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <optional>

namespace ravset {

class ActivityLog;
class Channel;
class LiveSettings;
class MeterTable;
class ResponseDecoder;
class ResponseEngine;
class RunProgress;

// The two runs over the meter table, one row per response timeout: "Read all meters"
// (`Timer_readall`, every data row by its address) and the selected-rows run (`Timer_set`,
// the flagged rows, one job per row). Both share the engine's RetryCount.
class BatchRuns : public QObject {
    Q_OBJECT
public:
    enum Job { NoJob = 0, SetBaudJob = 1, SetPulseJob = 2, SetUnitJob = 3, ReadJob = 4, RavelinActivationJob = 5 };

    BatchRuns(ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
              ResponseDecoder &decoder, ResponseEngine &engine, RunProgress &progress,
              QObject *parent = nullptr);

    int BatchRow = 0;
    int BatchJob = NoJob;
    std::uint8_t BaudCode = 0xB8; // CI of the speed for job 1, set by the configuration

    // Sends one row's telegram of a job: for jobs 1..4 the row's primary address, for job 5
    // the row's identification number. The read job is built in; the configuration and
    // Ravelin features attach the others.
    using RowSender = std::function<void(int row, int address, const QString &id)>;
    void SetJobSender(int job, RowSender sender);
    // Job 5's answers go to the Ravelin status decoder; they never count as valid.
    void SetActivationAnswerHandler(std::function<void(const QByteArray &)> handler);

    // Read all: every data row in order.
    void StartReadAll();
    // The selected-rows run with `job`; false when no row is flagged. Jobs 1..3 also
    // disable the configuration group.
    bool StartSelectedRun(int job);

    bool readAllRunning() const { return m_readAll.isActive(); }
    bool selectedRunRunning() const { return m_set.isActive(); }
    QTimer &Timer_readall() { return m_readAll; }
    QTimer &Timer_set() { return m_set; }
    // A scan takes the channel over: read all ends where it stands (the channel stays open).
    void StopReadAll();
    void SetResponseTimeout(int ms);

    void OnReadAllTick();
    void OnSetTick();

Q_SIGNALS:
    void readAllRunningChanged(bool running);
    // `configurationJob`: jobs 1..3, which disable the configuration group too.
    void selectedRunChanged(bool running, bool configurationJob);

private:
    std::optional<int> rowAddress(int row) const;
    bool rowHasAddressText(int row) const;
    void discardBuffers();
    void sendJob(int row);
    void repeatReadAllRow();
    void nextReadAllRow();
    void repeatSetRow(bool &continueToNext);
    void nextSetRow();
    void finishReadAll();
    void finishSelectedRun();
    void onLinkLost();

    ActivityLog &m_log;
    LiveSettings &m_settings;
    Channel &m_channel;
    MeterTable &m_table;
    ResponseDecoder &m_decoder;
    ResponseEngine &m_engine;
    RunProgress &m_progress;
    QTimer m_readAll;
    QTimer m_set;
    RowSender m_senders[6];
    std::function<void(const QByteArray &)> m_activationAnswer;
};

} // namespace ravset
