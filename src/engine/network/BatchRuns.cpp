#include "engine/network/BatchRuns.h"

#include "engine/decode/ResponseDecoder.h"
#include "engine/link/Channel.h"
#include "engine/link/SerialPort.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ResponseEngine.h"
#include "engine/network/RunProgress.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"

namespace ravset {

BatchRuns::BatchRuns(ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                     ResponseDecoder &decoder, ResponseEngine &engine, RunProgress &progress,
                     QObject *parent)
    : QObject(parent), m_log(log), m_settings(settings), m_channel(channel), m_table(table),
      m_decoder(decoder), m_engine(engine), m_progress(progress)
{
    for (QTimer *timer : {&m_readAll, &m_set}) {
        timer->setTimerType(Qt::PreciseTimer);
        timer->setInterval(qMax(1, settings.responseTimeoutMs));
    }
    connect(&settings, &LiveSettings::responseTimeoutChanged, this, &BatchRuns::SetResponseTimeout);
    connect(&m_readAll, &QTimer::timeout, this, &BatchRuns::OnReadAllTick);
    connect(&m_set, &QTimer::timeout, this, &BatchRuns::OnSetTick);
    m_senders[ReadJob] = [this](int, int address, const QString &) { m_engine.SendReadRequest(address); };
    connect(&m_engine, &ResponseEngine::selectedRunRequested, this, [this] { StartSelectedRun(ReadJob); });
    connect(&m_engine, &ResponseEngine::scanStarting, this, &BatchRuns::StopReadAll);
    connect(&m_channel, &Channel::linkLost, this, &BatchRuns::onLinkLost);
}

void BatchRuns::onLinkLost()
{
    // Every row left would only cost its retries: the run ends where it stands.
    const QString row = QString::number(BatchRow);
    if (m_readAll.isActive()) {
        m_log.LogAdd(QStringLiteral("Connection lost: read all stopped at row ") + row);
        finishReadAll();
    }
    if (m_set.isActive()) {
        m_log.LogAdd(QStringLiteral("Connection lost: run on the selected rows stopped at row ") + row);
        finishSelectedRun();
    }
}

void BatchRuns::SetJobSender(int job, RowSender sender)
{
    if (job >= SetBaudJob && job <= RavelinActivationJob)
        m_senders[job] = std::move(sender);
}

void BatchRuns::SetActivationAnswerHandler(std::function<void(const QByteArray &)> handler)
{
    m_activationAnswer = std::move(handler);
}

void BatchRuns::SetResponseTimeout(int ms)
{
    m_readAll.setInterval(qMax(1, ms));
    m_set.setInterval(qMax(1, ms));
}

std::optional<int> BatchRuns::rowAddress(int row) const
{
    bool ok = false;
    const int address = m_table.Cell(row, MeterTable::ColAddress).toInt(&ok);
    if (!ok || address < 0 || address > 255)
        return std::nullopt;
    return address;
}

bool BatchRuns::rowHasAddressText(int row) const
{
    return !m_table.Cell(row, MeterTable::ColAddress).isEmpty();
}

void BatchRuns::discardBuffers()
{
    if (m_channel.PortOpen())
        m_channel.serial().purge();
    m_channel.ClearAnswerBuffers();
}

void BatchRuns::sendJob(int row)
{
    const RowSender &sender = m_senders[BatchJob];
    if (!sender)
        return;
    if (BatchJob == RavelinActivationJob) {
        const QString id = m_table.Cell(row, MeterTable::ColId);
        if (!id.isEmpty())
            sender(row, -1, id);
        return;
    }
    if (const std::optional<int> address = rowAddress(row))
        sender(row, *address, m_table.Cell(row, MeterTable::ColId));
}

// --- read all ---

void BatchRuns::StartReadAll()
{
    // Not over a running scan or read-all (the context menu stays reachable during both).
    if (m_engine.ScanInProgress || m_readAll.isActive())
        return;
    if (m_table.RowCount() == 2 && !rowHasAddressText(1))
        return;
    if (!m_channel.OpenChannel())
        return;
    BatchRow = 1;
    m_engine.RetryCount = 0;
    Q_EMIT readAllRunningChanged(true);
    if (const std::optional<int> address = rowAddress(1))
        m_engine.SendReadRequest(*address);
    m_readAll.start();
    m_progress.Show(1, m_table.RowCount() > 2 ? m_table.RowCount() - 1 : 2, 1);
}

void BatchRuns::StopReadAll()
{
    if (!m_readAll.isActive())
        return;
    m_readAll.stop();
    Q_EMIT readAllRunningChanged(false);
}

void BatchRuns::repeatReadAllRow()
{
    if (!rowHasAddressText(BatchRow))
        return;
    discardBuffers();
    if (const std::optional<int> address = rowAddress(BatchRow))
        m_engine.SendReadRequest(*address);
}

void BatchRuns::finishReadAll()
{
    m_readAll.stop();
    m_progress.Hide();
    m_channel.ReleaseChannel();
    Q_EMIT readAllRunningChanged(false);
}

void BatchRuns::nextReadAllRow()
{
    ++BatchRow;
    if (BatchRow >= m_table.RowCount()) {
        finishReadAll();
        return;
    }
    const int retries = m_settings.values.retries;
    if (rowHasAddressText(BatchRow)) {
        discardBuffers();
        if (const std::optional<int> address = rowAddress(BatchRow)) {
            m_engine.SendReadRequest(*address);
            m_engine.RetryCount = 0;
        }
    } else {
        m_engine.RetryCount = retries + 1; // passed over at the next tick
    }
    m_progress.StepBelow(m_progress.maximum - 1);
}

void BatchRuns::OnReadAllTick()
{
    const PollResult poll = m_engine.TakeAnswer(PollTexts::batch());
    if (!poll.ready)
        return;
    m_engine.ScanInProgress = false;
    const int retries = m_settings.values.retries;
    if (poll.answer.size() < 2) {
        if (++m_engine.RetryCount > retries) {
            nextReadAllRow();
            return;
        }
        repeatReadAllRow();
        return;
    }
    if (m_decoder.DecodeResponse(poll.answer, PlacementMode::ByAddress)) {
        nextReadAllRow();
        return;
    }
    if (++m_engine.RetryCount > retries) {
        nextReadAllRow();
        return;
    }
    if (rowHasAddressText(BatchRow) && !rowAddress(BatchRow))
        m_engine.RetryCount = retries + 1;
    repeatReadAllRow();
}

// --- selected rows ---

bool BatchRuns::StartSelectedRun(int job)
{
    BatchRow = 0;
    m_engine.RetryCount = 0;
    const int first = m_table.NextSelectedRow(0);
    if (first == 0)
        return false;
    BatchRow = first;
    Q_EMIT selectedRunChanged(true, job >= SetBaudJob && job <= SetUnitJob);
    BatchJob = job;
    sendJob(first);
    m_set.start();
    m_progress.Show(1, m_table.CountSelectedRows() + 1, 1);
    return true;
}

void BatchRuns::repeatSetRow(bool &continueToNext)
{
    continueToNext = false;
    if (BatchJob == RavelinActivationJob) {
        sendJob(BatchRow);
        continueToNext = true;
        return;
    }
    if (!rowHasAddressText(BatchRow))
        return;
    discardBuffers();
    sendJob(BatchRow);
}

void BatchRuns::finishSelectedRun()
{
    m_set.stop();
    BatchJob = NoJob;
    m_progress.Hide();
    m_channel.ReleaseChannel();
    Q_EMIT selectedRunChanged(false, false);
}

void BatchRuns::nextSetRow()
{
    const int next = m_table.NextSelectedRow(BatchRow);
    if (next == 0) {
        finishSelectedRun();
        return;
    }
    BatchRow = next;
    if (BatchJob == RavelinActivationJob) {
        sendJob(BatchRow);
    } else if (rowHasAddressText(BatchRow)) {
        m_engine.RetryCount = 0;
        if (m_engine.gatewayChannel())
            m_channel.clearGatewayPayload();
        if (!rowAddress(BatchRow)) {
            m_progress.StepBelow(m_progress.maximum);
            return;
        }
        sendJob(BatchRow);
    }
    m_progress.StepBelow(m_progress.maximum - 1);
}

void BatchRuns::OnSetTick()
{
    const PollResult poll = m_engine.TakeAnswer(PollTexts::batch());
    if (!poll.ready)
        return;
    if (m_engine.gatewayChannel())
        m_channel.clearGatewayPayload();
    m_engine.ScanInProgress = false;
    const int retries = m_settings.values.retries;

    bool valid = false;
    if (poll.answer.size() >= 2) {
        if (BatchJob == RavelinActivationJob) {
            if (m_activationAnswer)
                m_activationAnswer(poll.answer);
        } else {
            valid = m_decoder.DecodeResponse(poll.answer, PlacementMode::ByAddress);
        }
    }
    if (!valid && ++m_engine.RetryCount <= retries) {
        bool continueToNext = false;
        repeatSetRow(continueToNext);
        if (!continueToNext)
            return;
    }
    nextSetRow();
}

} // namespace ravset
