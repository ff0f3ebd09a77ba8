#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>

#include "engine/bus/BusRun.h"
#include "engine/bus/RequestCycle.h"
#include "engine/network/ResponseDecoder.h"
#include "protocol/network/RowTally.h"

namespace ravset {

class MeterRequests;

// The jobs of the selected-rows run, one telegram per flagged row. The numbers are the
// ones the configuration and the Ravelin commands know them by.
enum class BatchJob { None = 0, SetBaud = 1, SetPulse = 2, SetUnit = 3, Read = 4, RavelinActivation = 5 };
// The name a job's lines start with ("Pulse width").
QString BatchJobName(BatchJob job);

// The selected-rows run: one job over the flagged rows, one request per row on the run's
// request cycle (its timer is `Timer_set`), each row retried by the "Retries" setting. The
// read job is built in; the configuration and Ravelin features attach the senders of their
// jobs. Every flagged row ends with one line (acknowledged or read, no answer, a damaged
// answer, nothing sent) and the run with a summary; one run at a time: a second start while
// it runs is refused with a line.
class SelectedRowsRun : public BusRun {
    Q_OBJECT
public:
    static inline const QString Kind = QStringLiteral("selected rows");

    SelectedRowsRun(BusArbiter &arbiter, MeterRequests &requests, QObject *parent = nullptr);

    // What one row's telegram of a job is: the row's primary address for the meter jobs, the
    // row's identification number (address -1) for the Ravelin activation. It is built anew
    // for every attempt, from the inputs as they stand then; an empty sending sends nothing.
    using RowSender = std::function<Sending(int row, int address, const QString &id)>;
    void SetJobSender(BatchJob job, RowSender sender);
    // The Ravelin activation's answers go to the Ravelin status decoder; they never count
    // as valid.
    void SetActivationAnswerHandler(std::function<void(const QByteArray &)> handler);

    // Starts `job` on the flagged rows (the channel opened by the starter); false when no row
    // is flagged or the run is going already (then with a line, and the channel stays the
    // running job's). A read job's answers go to the table or, for a full read, to the report.
    // `name` starts the rows' lines and the summary (the job's own name when empty).
    bool Start(BatchJob job, AnswerTo to = AnswerTo::Table, const QString &name = {});
    // Nothing takes the channel from this run today; giving way ends it like its last row.
    void GiveWay() override { finish(false); }
    QString busyText() const override;

    // CI of the speed for the baud-rate job, set by the configuration before it starts.
    void SetBaudCode(std::uint8_t code) { m_baudCode = code; }
    std::uint8_t BaudCode() const { return m_baudCode; }

    BatchJob job() const { return m_job; }
    int RetryCount() const { return m_cycle.failures(); }
    ResponseTimer &Timer_set() { return m_cycle.timer(); }
    const RequestCycle &cycle() const { return m_cycle; }
    // The rows ended so far and the summary of the run (the last run once it ended).
    const RowTally &tally() const { return m_tally; }

private:
    Sending jobSending(int row) const;
    // The row's request; `continueCount` keeps the failures of the row before.
    Request rowRequest(int row, bool continueCount) const;
    void onOutcome(const RequestOutcome &outcome);
    void nextRow();
    // The row's line and tally; then the next row.
    void endRow(RowResult result, int attempts, const QString &detail);
    // Why a row that sent nothing sent nothing.
    QString nothingSentReason(int row) const;
    QString rowName(int row) const;
    void finish(bool releaseChannel);

    MeterRequests &m_requests;
    RequestCycle m_cycle;
    std::map<BatchJob, RowSender> m_senders;
    std::function<void(const QByteArray &)> m_activationAnswer;
    BatchJob m_job = BatchJob::None;
    AnswerTo m_answerTo = AnswerTo::Table;
    std::uint8_t m_baudCode = 0xB8;
    int m_row = 0;
    QString m_jobName;
    RowTally m_tally;
};

} // namespace ravset
