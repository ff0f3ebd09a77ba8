#include "engine/ravelin/RavelinTableRuns.h"

#include "engine/accounts/UserRights.h"
#include "engine/config/AutoAddressing.h"
#include "engine/link/Channel.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ReadAllRun.h"
#include "engine/network/ScanRun.h"
#include "engine/ravelin/RavelinOperations.h"
#include "engine/shell/ActivityLog.h"
#include "protocol/link/KeyMask.h"
#include "protocol/ravelin/RavelinReplies.h"
#include "protocol/ravelin/RavelinTelegrams.h"

namespace ravset {

namespace {

constexpr int MinFrameReply = 17;

// The three parts of the stored meter list: first entry and number of entries. The last
// part asks for 16 so that entry 64 is read too.
struct ListPart {
    std::uint8_t first;
    std::uint8_t count;
};
constexpr ListPart listParts[] = {{1, 24}, {25, 24}, {49, 16}};
constexpr int ListPartCount = 3;

} // namespace

RavelinTableRuns::RavelinTableRuns(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel,
                                   MeterTable &table, MeterRequests &requests, RavelinOperations &operations,
                                   const UserRights &rights, QObject *parent)
    : BusRun(arbiter, Kind, {Lock::BitBtn51, Lock::BitBtn54},
             Rules{{}, {ScanRun::Kind, ReadAllRun::Kind, RavelinOperations::Kind}}, parent),
      m_log(log), m_channel(channel), m_table(table), m_requests(requests), m_operations(operations),
      m_cycle(channel, this), m_rights(rights)
{
    Q_UNUSED(settings)
    connect(&m_cycle, &RequestCycle::finished, this, &RavelinTableRuns::onOutcome);
}

int RavelinTableRuns::lastDataRow() const { return m_table.gridRowCount() - 1; }

bool RavelinTableRuns::begin()
{
    if (running())
        return false;
    const RavelinTargetCheck target = CheckRavelinTarget(m_operations.RavelinId, m_operations.RavelinAddress);
    if (!target.address) {
        m_log.LogAdd(target.message);
        return false;
    }
    if (!mayStart() || !m_channel.OpenChannel())
        return false;
    m_address = *target.address;
    return true;
}

bool RavelinTableRuns::ActivateAll()
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    if (!begin())
        return false;
    m_stage = Stage::Activating;
    beginTally(QStringLiteral("Activate all"));
    m_row = 0;
    markStarted();
    if (!nextRow(lastDataRow()))
        nextStage();
    return true;
}

bool RavelinTableRuns::ReadMemory()
{
    if (!begin())
        return false;
    m_table.ClearTable();
    m_stage = Stage::ReadingMeters;
    m_part = 0;
    m_answeredParts = 0;
    markStarted();
    sendCurrent();
    return true;
}

void RavelinTableRuns::AttachAutoAddressing(AutoAddressing &addressing)
{
    m_addressing = &addressing;
    // Queued: the addressing run first ends and gives the channel back, then the keys go.
    connect(
        &addressing, &AutoAddressing::autoProgrammingDue, this,
        [this] {
            SendAllKeys();
            AutoProgramming = false;
        },
        Qt::QueuedConnection);
}

QString RavelinTableRuns::StartAddressFault(int startAddress)
{
    return startAddress >= 1 && startAddress <= 250 ? QString()
                                                    : QStringLiteral("Incorrect start address, must be 1..250...");
}

QList<AddressClash> RavelinTableRuns::SendTableClashes(bool useTableAddresses, int startAddress) const
{
    QVector<AddressHolder> holders = m_table.AddressHolders();
    QVector<AddressHolder> planned;
    for (const AddressHolder &row : std::as_const(holders))
        planned.append({row.row, row.id,
                        useTableAddresses ? row.address : QString::number(startAddress + row.row - 1), {}});
    holders.append({0, m_operations.RavelinId, m_operations.RavelinAddress,
                    QStringLiteral("the Ravelin receiver ") + m_operations.RavelinId});
    return FindAddressClashes(holders, planned);
}

bool RavelinTableRuns::SendWholeTable(bool useTableAddresses, int startAddress)
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    if (running() || !m_addressing)
        return false;
    if (!useTableAddresses && !StartAddressFault(startAddress).isEmpty()) {
        m_log.LogAdd(StartAddressFault(startAddress));
        return false;
    }
    // The target is checked before the delete-all goes out, not only before the activations.
    const RavelinTargetCheck target = CheckRavelinTarget(m_operations.RavelinId, m_operations.RavelinAddress);
    if (!target.address) {
        m_log.LogAdd(target.message);
        return false;
    }
    if (!mayStart())
        return false;
    if (!m_channel.OpenChannel()) {
        m_log.LogAdd(QStringLiteral("No valid connecton"));
        return false;
    }
    m_address = *target.address;
    m_useTableAddresses = useTableAddresses;
    m_startAddress = startAddress;
    AutoProgramming = true;
    m_stage = Stage::Deleting;
    markStarted();
    sendCurrent();
    m_log.LogAdd(QStringLiteral("Deleting all meters..."));
    return true;
}

void RavelinTableRuns::startAddressing()
{
    if (!m_useTableAddresses)
        for (int row = 1; row < m_table.gridRowCount(); ++row)
            m_table.SetCell(row, MeterTable::ColAddress, QString::number(m_startAddress + row - 1));
    m_log.LogAdd(QStringLiteral("Starting to set Primary addresses..."));
    // The addressing run opens the channel for each meter itself.
    finish();
    AutoProgramming = true;
    m_addressing->AutoProgramming = true;
    m_addressing->Toggle();
    if (!m_addressing->running()) {
        m_addressing->AutoProgramming = false;
        AutoProgramming = false;
    }
}

bool RavelinTableRuns::SendAllKeys()
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    if (!begin())
        return false;
    m_stage = Stage::SendingKeys;
    beginTally(QStringLiteral("Send all keys"));
    m_row = 0;
    markStarted();
    if (!nextRow(lastDataRow())) {
        m_log.LogAdd(m_tally.Summary());
        finish();
    }
    return true;
}

void RavelinTableRuns::startReadingKeys()
{
    m_stage = Stage::ReadingKeys;
    m_row = 0;
    // The trailing empty row the memory read leaves is not visited.
    if (!nextRow(lastDataRow() - 1))
        finish();
}

std::optional<Sending> RavelinTableRuns::currentSending()
{
    const QString id = m_row > 0 ? m_table.Cell(m_row, MeterTable::ColId) : QString();
    RavelinTelegram telegram;
    switch (m_stage) {
    case Stage::Deleting:
        telegram = SendEntryRange(m_address, ravelin::DeleteRange, 1, ravelin::MaxEntries);
        break;
    case Stage::Activating:
        if (id.isEmpty())
            return std::nullopt;
        telegram = SendMeterId(m_address, id, true);
        break;
    case Stage::ReadingMeters:
        telegram = SendEntryRange(m_address, ravelin::ReadMeters, listParts[m_part].first, listParts[m_part].count);
        break;
    case Stage::ReadingAddresses:
        telegram = SendEntryRange(m_address, ravelin::ReadAddresses, 1, ravelin::MaxEntries);
        break;
    case Stage::ReadingKeys:
        if (id.isEmpty())
            return std::nullopt;
        Q_EMIT keyMeterChanged(id);
        telegram = SendReadAesKey(m_address, id);
        break;
    case Stage::SendingKeys: {
        if (id.isEmpty())
            return std::nullopt;
        const QString keyText = m_table.Cell(m_row, MeterTable::ColAesKey);
        if (keyText.isEmpty()) {
            // A meter without a key (one read back from an entry that had none) gets none.
            m_log.LogAdd(QStringLiteral("No AES-128 key for meter ") + id + QStringLiteral(" in the table, none sent"));
            return std::nullopt;
        }
        QString fault;
        const std::optional<QByteArray> key = AesKeyTextToBytes(keyText, &fault);
        if (!key) {
            // A refused key is reported and its row left at once: there is nothing to wait for.
            m_log.LogAdd(fault);
            m_log.LogAdd(QStringLiteral("Error in AES key for ") + id);
            return std::nullopt;
        }
        telegram = SendAesKey(m_address, id, *key);
        break;
    }
    case Stage::None:
    case Stage::Pausing:
        return std::nullopt;
    }
    if (telegram.refused()) {
        m_log.LogAdd(telegram.logLine);
        return std::nullopt;
    }
    return m_operations.RavelinSending(telegram);
}

bool RavelinTableRuns::sendCurrent()
{
    const std::optional<Sending> sending = currentSending();
    if (!sending)
        return false;
    Request request;
    request.sending = *sending;
    request.retry.retries = m_requests.retries();
    request.retry.lineBefore = [this](int attempt) { return retryLine(attempt); };
    // After the delete-all the receiver is asked for its status, as after any command; the
    // other stages ask again what they asked.
    if (m_stage == Stage::Deleting)
        request.retry.resend = [this] { return ReadRequest(m_requests.settings, m_address); };
    else
        request.retry.resend = [this] { return currentSending().value_or(Sending{}); };
    m_cycle.Send(request);
    return true;
}

bool RavelinTableRuns::nextRow(int lastRow)
{
    while (++m_row <= lastRow) {
        if (sendCurrent())
            return true;
        // A row with an ID that sent nothing (no key, a refused key) ends with its line.
        if (!m_table.Cell(m_row, MeterTable::ColId).isEmpty())
            reportNotSent(m_stage == Stage::SendingKeys ? QStringLiteral("no usable key in the table") : QString());
    }
    return false;
}

QString RavelinTableRuns::retryLine(int attempt) const
{
    const QString id = m_table.Cell(m_row, MeterTable::ColId);
    const QString number = QString::number(attempt);
    switch (m_stage) {
    case Stage::Activating: return QStringLiteral("Setting again ID: ") + id + QStringLiteral(", attempt ") + number;
    case Stage::SendingKeys: return QStringLiteral("Setting again AES key: ") + id + QStringLiteral(", attempt ") + number;
    case Stage::ReadingKeys: return QStringLiteral("Reading AES-128 Key again for meter ") + id;
    case Stage::Deleting: return QStringLiteral("Reading Ravelin again, attempt ") + number;
    default: return QStringLiteral("Reading Ravelin again ") + number;
    }
}

void RavelinTableRuns::onOutcome(const RequestOutcome &outcome)
{
    if (!running())
        return;
    if (m_stage == Stage::Pausing) {
        if (AutoProgramming)
            startAddressing();
        else
            finish();
        return;
    }
    if (outcome.kind == RequestOutcome::LinkLost) {
        // Every row left would only cost its retries: the run ends where it stands.
        m_log.LogAdd(QStringLiteral("Connection lost: Ravelin table run stopped at row ") + QString::number(m_row));
        if (m_stage == Stage::Activating || m_stage == Stage::SendingKeys)
            m_log.LogAdd(m_tally.Summary());
        finish();
        return;
    }
    if (!outcome.heard() && m_cycle.Retry())
        return;
    if (m_stage == Stage::Activating || m_stage == Stage::SendingKeys)
        reportRow(outcome);
    handleReply(outcome.bytes);
}

void RavelinTableRuns::beginTally(const QString &job)
{
    int rows = 0;
    for (int row = 1; row <= lastDataRow(); ++row)
        rows += !m_table.Cell(row, MeterTable::ColId).isEmpty();
    m_tally = RowTally(job);
    m_tally.Begin(rows);
}

void RavelinTableRuns::reportRow(const RequestOutcome &outcome)
{
    RowResult result = RowResult::Refused;
    QString detail;
    switch (outcome.kind) {
    case RequestOutcome::Acknowledge: result = RowResult::Done; break;
    case RequestOutcome::Silence: result = RowResult::NoAnswer; break;
    case RequestOutcome::SendFailed:
        result = RowResult::NotSent;
        detail = outcome.reason;
        break;
    case RequestOutcome::Damaged:
        result = RowResult::Damaged;
        detail = DamageText(outcome.damage);
        break;
    default: break;
    }
    const int attempts = result == RowResult::Done ? outcome.failures + 1 : m_cycle.failures();
    m_log.LogAdd(m_tally.Add(m_table.Cell(m_row, MeterTable::ColId), result, attempts, detail));
}

void RavelinTableRuns::reportNotSent(const QString &reason)
{
    if (m_stage == Stage::Activating || m_stage == Stage::SendingKeys)
        m_log.LogAdd(m_tally.Add(m_table.Cell(m_row, MeterTable::ColId), RowResult::NotSent, 0, reason));
}

void RavelinTableRuns::handleReply(const QByteArray &reply)
{
    const bool decodable = reply.size() >= MinFrameReply;
    switch (m_stage) {
    case Stage::Deleting:
        if (reply.isEmpty()) {
            m_log.LogAdd(RavelinOperations::NoAnswerLine(m_address) + QStringLiteral(": the table is not sent"));
            finish(); // no receiver: the whole send ends here
            return;
        }
        if (m_cycle.lastOutcome().failures > 0) {
            if (decodable)
                for (const QString &line : DecodeRavelinStatus(reply))
                    m_log.LogAdd(line);
            m_log.LogAdd(RavelinOperations::NoAnswerLine(m_address)
                         + QStringLiteral(" to the deletion: it is not confirmed, only the status read was answered"));
        } else {
            for (const QString &line : RavelinOperations::CommandReplyLines(m_cycle.lastOutcome(), m_address))
                m_log.LogAdd(line);
        }
        // Done only at the receiver's acknowledgement; the activations go on either way, each
        // row judged by its own.
        if (m_cycle.lastOutcome().kind == RequestOutcome::Acknowledge && m_cycle.lastOutcome().failures == 0)
            m_log.LogAdd(QStringLiteral("Done!"));
        m_log.LogAdd(QStringLiteral("Starting automatic programming of all table..."));
        m_stage = Stage::Activating;
        beginTally(QStringLiteral("Activate all"));
        m_row = 0;
        if (!nextRow(lastDataRow()))
            nextStage();
        return;
    case Stage::ReadingMeters:
    case Stage::ReadingAddresses:
        if (!reply.isEmpty())
            m_log.LogAdd(QStringLiteral("Respond: ") + KeySafeHexDump(reply));
        if (m_stage == Stage::ReadingMeters && decodable)
            appendStoredMeters(reply);
        else if (m_stage == Stage::ReadingAddresses && decodable)
            fillAddressColumn(reply);
        nextStage();
        return;
    case Stage::ReadingKeys:
        if (decodable)
            m_operations.TakeKeyReply(m_table.Cell(m_row, MeterTable::ColId), reply);
        if (!nextRow(lastDataRow() - 1))
            finish();
        return;
    case Stage::Activating:
        if (!nextRow(lastDataRow()))
            nextStage();
        return;
    case Stage::SendingKeys:
        if (!nextRow(lastDataRow())) {
            m_log.LogAdd(m_tally.Summary());
            finish();
        }
        return;
    case Stage::None:
    case Stage::Pausing:
        return;
    }
}

void RavelinTableRuns::nextStage()
{
    switch (m_stage) {
    case Stage::Activating:
        m_log.LogAdd(m_tally.Summary());
        m_log.LogAdd(QStringLiteral("Process finished (activating/deleting meters) "));
        // The receiver gets one timeout to settle before the channel goes.
        m_stage = Stage::Pausing;
        m_cycle.Send(Request{});
        return;
    case Stage::ReadingMeters:
        if (++m_part < ListPartCount) {
            sendCurrent();
            return;
        }
        m_stage = Stage::ReadingAddresses;
        sendCurrent();
        return;
    case Stage::ReadingAddresses:
        if (AskReadKeys())
            startReadingKeys();
        else
            finish();
        return;
    default:
        finish();
        return;
    }
}

void RavelinTableRuns::appendStoredMeters(const QByteArray &reply)
{
    const StoredMetersReply list = DecodeStoredMeters(reply);
    for (const QString &line : list.logLines)
        m_log.LogAdd(line);
    if (!list.logLines.isEmpty())
        return;
    ++m_answeredParts;
    QVector<QStringList> rows;
    for (int r = 1; r < m_table.gridRowCount(); ++r)
        rows.append(m_table.Row(r));
    if (!rows.isEmpty() && rows.last().value(MeterTable::ColId).isEmpty())
        rows.removeLast();
    for (const QString &id : list.ids)
        rows.append({id});
    m_table.SetDataRows(rows, true);
}

void RavelinTableRuns::fillAddressColumn(const QByteArray &reply)
{
    // Entry n's address belongs on row n only when every part of the list came.
    if (m_answeredParts < ListPartCount) {
        m_log.LogAdd(QStringLiteral("Primary addresses not filled: the meter list was not read whole"));
        return;
    }
    const AddressListReply list = DecodeAddressList(reply);
    for (const QString &line : list.logLines)
        m_log.LogAdd(line);
    for (int k = 0; k < list.addresses.size() && k + 1 < m_table.gridRowCount(); ++k)
        if (!m_table.Cell(k + 1, MeterTable::ColId).isEmpty())
            m_table.SetCell(k + 1, MeterTable::ColAddress, QString::number(list.addresses.at(k)));
}

void RavelinTableRuns::finish()
{
    m_cycle.Stop();
    m_stage = Stage::None;
    AutoProgramming = false;
    m_channel.ReleaseChannel();
    if (running())
        markFinished();
}

void RavelinTableRuns::GiveWay()
{
    m_cycle.Stop();
    m_stage = Stage::None;
    AutoProgramming = false;
    if (running())
        markFinished();
}

} // namespace ravset
