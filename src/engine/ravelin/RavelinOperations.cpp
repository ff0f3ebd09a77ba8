#include "engine/ravelin/RavelinOperations.h"

#include "engine/accounts/UserRights.h"
#include "engine/link/Channel.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ReadAllRun.h"
#include "engine/network/ScanRun.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/network/SingleReadRun.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/ravelin/RavelinReplies.h"
#include "protocol/link/KeyMask.h"

namespace ravset {

namespace {

// Replies shorter than this hold no decodable frame (Parts of the header at least).
constexpr int MinFrameReply = 17;
constexpr int MinFilterReply = 6;

SingleReadRun::ReadBack readBackOf(RavelinFilter kind)
{
    switch (kind) {
    case RavelinFilter::Manufacturer: return SingleReadRun::ManufacturerFilter;
    case RavelinFilter::Id: return SingleReadRun::IdentificationFilter;
    case RavelinFilter::Medium: break;
    }
    return SingleReadRun::MediumFilter;
}

bool isMeterIdField(const QString &id) { return id.size() == 8; }

} // namespace

RavelinOperations::RavelinOperations(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel,
                                     MeterTable &table, MeterRequests &requests, SingleReadRun &singleRead,
                                     const UserRights &rights, QObject *parent)
    // A command: it and the other commands wait for each other, their controls locked.
    : BusRun(arbiter, Kind, CommandControls, Rules{{}, {ScanRun::Kind, ReadAllRun::Kind, RavelinTableRunKind}, false, true},
             parent), m_log(log),
      m_settings(settings), m_channel(channel), m_table(table), m_requests(requests), m_singleRead(singleRead),
      m_rights(rights), m_cycle(channel, this)
{
    connect(&m_cycle, &RequestCycle::finished, this, &RavelinOperations::onOutcome);
    connect(&singleRead, &SingleReadRun::readBackDue, this, [this](SingleReadRun::ReadBack which) { onReadBackDue(which); });
}

bool RavelinOperations::waiting() const
{
    return m_cycle.busy();
}

std::optional<std::uint8_t> RavelinOperations::begin(bool resetAttempts, const QString &noChannelText,
                                                     const QString *meterId)
{
    const RavelinTargetCheck target = CheckRavelinTarget(RavelinId, RavelinAddress);
    if (!target.address) {
        m_log.LogAdd(target.message);
        return std::nullopt;
    }
    if (meterId && !isMeterIdField(*meterId)) {
        m_log.LogAdd(QStringLiteral("Meter ID is wrong, must be 8 digits..."));
        return std::nullopt;
    }
    // A scan or a read-all holds the channel: nothing goes out between its telegrams.
    if (!mayStart())
        return std::nullopt;
    if (!m_channel.OpenChannel()) {
        if (!noChannelText.isEmpty())
            m_log.LogAdd(noChannelText);
        return std::nullopt;
    }
    m_resetAttempts = resetAttempts;
    m_address = *target.address;
    return target.address;
}

Sending RavelinOperations::RavelinSending(const RavelinTelegram &telegram)
{
    Sending sending;
    sending.lineAfter = telegram.logLine;
    if (!telegram.carriesKey) {
        sending.telegram = telegram.frame;
        return sending;
    }
    sending.send = [this, frame = telegram.frame] { m_channel.Send(frame, SendPath::quietTelegram()); };
    return sending;
}

std::optional<Sending> RavelinOperations::command(const RavelinTelegram &telegram)
{
    if (telegram.refused()) {
        m_log.LogAdd(telegram.logLine);
        release();
        return std::nullopt;
    }
    return RavelinSending(telegram);
}

bool RavelinOperations::startWait(Wait wait, const Sending &sending, bool command)
{
    const bool was = waiting();
    m_commandSent = command;
    Request request;
    request.sending = sending;
    request.retry.retries = m_requests.retries();
    request.retry.continueCount = !m_resetAttempts;
    m_failuresBefore = request.retry.continueCount ? m_cycle.failures() : 0;
    m_resetAttempts = true;
    // Without a reply the receiver is asked again: a command by its status, a list or a key
    // by the same request.
    switch (wait) {
    case Wait::Reply:
        request.retry.lineBefore = [](int attempt) {
            return QStringLiteral("Reading Ravelin again, attempt ") + QString::number(attempt);
        };
        request.retry.resend = [this] { return ReadRequest(m_settings, m_address); };
        break;
    case Wait::Filter:
        request.retry.lineBefore = [this](int) { return QStringLiteral("Reading Ravelin Primary ") + RavelinAddress; };
        request.retry.resend = [this] { return TelegramSending(SendReadFilters(m_address, m_filterKind).frame); };
        break;
    case Wait::Key:
        request.retry.lineBefore = [this](int) {
            return QStringLiteral("Reading AES-128 Key again for meter ") + m_keyId;
        };
        request.retry.resend = [this] {
            return TelegramSending(SendReadAesKey(m_address, m_keyId).frame, SendPath::quietTelegram());
        };
        break;
    case Wait::KeyWrite:
        request.retry.retries = 0;
        break;
    }
    m_wait = wait;
    m_cycle.Send(request);
    if (!running())
        markStarted();
    if (!was)
        Q_EMIT waitingChanged(true);
    return true;
}

void RavelinOperations::stopWaits()
{
    m_cycle.Stop();
    if (running())
        markFinished();
    Q_EMIT waitingChanged(false);
}

void RavelinOperations::release()
{
    stopWaits();
    m_channel.ReleaseChannel();
}

void RavelinOperations::GiveWay()
{
    stopWaits();
}

QString RavelinOperations::NoAnswerLine(int address)
{
    return QStringLiteral("No answer from the Ravelin at address ") + QString::number(address);
}

QStringList RavelinOperations::CommandReplyLines(const RequestOutcome &outcome, int address)
{
    const QString who = QStringLiteral("the Ravelin at address ") + QString::number(address);
    QStringList lines;
    if (outcome.bytes.size() >= MinFrameReply)
        lines << DecodeRavelinStatus(outcome.bytes);
    switch (outcome.kind) {
    case RequestOutcome::Acknowledge:
        lines << QStringLiteral("Command acknowledged by ") + who;
        break;
    case RequestOutcome::Damaged:
        lines << QStringLiteral("Damaged answer from ") + who + QStringLiteral(" (") + DamageText(outcome.damage)
                     + QStringLiteral("): the command is not confirmed");
        break;
    case RequestOutcome::Silence:
    case RequestOutcome::LinkLost:
        lines << QStringLiteral("No answer from ") + who;
        break;
    default:
        lines << QStringLiteral("Command refused by ") + who + QStringLiteral(": it answered without acknowledging");
        break;
    }
    return lines;
}

void RavelinOperations::onOutcome(const RequestOutcome &outcome)
{
    if (outcome.kind == RequestOutcome::LinkLost) {
        m_log.LogAdd(QStringLiteral("Connection lost: Ravelin operation stopped: ") + outcome.reason);
        release(); // nothing can answer any more
        return;
    }
    if (outcome.kind == RequestOutcome::SendFailed) {
        m_log.LogAdd(QStringLiteral("Nothing sent to the Ravelin at address ") + QString::number(m_address)
                     + QStringLiteral(": ") + outcome.reason);
        release();
        return;
    }
    if (!outcome.heard()) {
        if (m_cycle.Retry())
            return;
        if (m_wait == Wait::KeyWrite)
            m_log.LogAdd(NoAnswerLine() + QStringLiteral(": AES-128 key for meter ") + m_keyId
                         + QStringLiteral(" not set, the table keeps its key"));
        else
            m_log.LogAdd(NoAnswerLine());
        release();
        return;
    }
    const QByteArray &reply = outcome.bytes;
    switch (m_wait) {
    case Wait::Reply:
        if (!m_commandSent) {
            // The status read: the status telegram is the answer.
            if (reply.size() >= MinFrameReply)
                for (const QString &line : DecodeRavelinStatus(reply))
                    m_log.LogAdd(line);
            else
                m_log.LogAdd(QStringLiteral("No status from the Ravelin at address ") + QString::number(m_address)
                             + QStringLiteral(": ") + KeySafeHexDump(reply));
        } else if (outcome.failures > m_failuresBefore) {
            // The command went unanswered; what answered is the status read after it (failures
            // taken over from the request before are not this command's).
            for (const QString &line : DecodeRavelinStatus(reply))
                m_log.LogAdd(line);
            m_log.LogAdd(NoAnswerLine() + QStringLiteral(" to the command: it is not confirmed, only the status read was answered"));
        } else {
            for (const QString &line : CommandReplyLines(outcome, m_address))
                m_log.LogAdd(line);
        }
        break;
    case Wait::Filter:
        m_log.LogAdd(QStringLiteral("Respond: ") + KeySafeHexDump(reply));
        if (reply.size() >= MinFilterReply) {
            const FilterListReply list = DecodeFilterList(reply);
            for (const QString &line : list.logLines)
                m_log.LogAdd(line);
            if (list.kind && !list.values.isEmpty())
                Q_EMIT filtersRead(*list.kind, list.values);
        }
        break;
    case Wait::Key:
        if (reply.size() >= MinFrameReply)
            if (const std::optional<QString> key = TakeKeyReply(m_keyId, reply))
                Q_EMIT keyRead(m_keyId, *key);
        break;
    case Wait::KeyWrite:
        m_log.LogAdd(MaskedKeyDump(reply));
        // Only the receiver's acknowledgement puts the key into the table.
        if (outcome.kind == RequestOutcome::Acknowledge) {
            PutKeyInTable(m_keyId, m_keyText);
            m_log.LogAdd(QStringLiteral("Setting AES-128 key for meter ") + m_keyId);
        } else {
            m_log.LogAdd(QStringLiteral("The Ravelin at address ") + QString::number(m_address)
                         + QStringLiteral(" did not acknowledge the AES-128 key for meter ") + m_keyId
                         + QStringLiteral(": not set, the table keeps its key"));
        }
        break;
    }
    release();
}

// --- operations ending in the reply wait ---

bool RavelinOperations::AddMeter(const QString &id)
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    const std::optional<std::uint8_t> a = begin(true, {}, &id);
    if (!a)
        return false;
    const std::optional<Sending> c = command(SendMeterId(*a, id, true));
    return c && startWait(Wait::Reply, *c);
}

bool RavelinOperations::DeleteMeter(const QString &id)
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    const std::optional<std::uint8_t> a = begin(true, QStringLiteral("No channel for communication..."), &id);
    if (!a)
        return false;
    const std::optional<Sending> c = command(SendMeterId(*a, id, false));
    return c && startWait(Wait::Reply, *c);
}

bool RavelinOperations::DeleteAllMeters()
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    const std::optional<std::uint8_t> a = begin(true, QStringLiteral("No channel for communication..."));
    if (!a)
        return false;
    const std::optional<Sending> c = command(SendEntryRange(*a, ravelin::DeleteRange, 1, ravelin::MaxEntries));
    return c && startWait(Wait::Reply, *c);
}

bool RavelinOperations::SendFlagState(const QString &flagName, bool set)
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    const std::optional<std::uint8_t> a = begin(true);
    if (!a)
        return false;
    const std::optional<Sending> c = command(SendFlag(*a, flagName, set));
    return c && startWait(Wait::Reply, *c);
}

bool RavelinOperations::ReadStatus()
{
    const std::optional<std::uint8_t> a = begin(true);
    if (!a)
        return false;
    if (*a == 0) {
        m_channel.ReleaseChannel();
        return false;
    }
    return startWait(Wait::Reply, ReadRequest(m_settings, *a), false);
}

bool RavelinOperations::SetClock()
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    const std::optional<std::uint8_t> a = begin(false);
    if (!a)
        return false;
    const std::optional<Sending> c = command(SendDateTime(*a, Clock()));
    return c && startWait(Wait::Reply, *c);
}

// --- filters ---

bool RavelinOperations::WriteFilter(RavelinFilter kind, const QString &value, int position)
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    if (position < 1 || position > ravelin::FilterPositions)
        return false;
    const std::optional<std::uint8_t> a = begin(false);
    if (!a)
        return false;
    const std::optional<Sending> c = command(SendFilter(*a, kind, value, std::uint8_t(position)));
    if (!c)
        return false;
    // The single read waits for the acknowledgement and then has the list read back.
    m_singleRead.QueueReadBack(readBackOf(kind));
    Request write;
    write.sending = *c;
    m_singleRead.Await(write, false, NoAnswerLine());
    return true;
}

void RavelinOperations::onReadBackDue(int which)
{
    switch (which) {
    case SingleReadRun::ManufacturerFilter: ReadFilters(RavelinFilter::Manufacturer); break;
    case SingleReadRun::IdentificationFilter: ReadFilters(RavelinFilter::Id); break;
    case SingleReadRun::MediumFilter: ReadFilters(RavelinFilter::Medium); break;
    default: break;
    }
}

bool RavelinOperations::ReadFilters(RavelinFilter kind)
{
    const std::optional<std::uint8_t> a = begin(true);
    if (!a)
        return false;
    const std::optional<Sending> c = command(SendReadFilters(*a, kind));
    if (!c)
        return false;
    m_filterKind = kind;
    return startWait(Wait::Filter, *c);
}

// --- keys ---

void RavelinOperations::PutKeyInTable(const QString &id, const QString &key)
{
    for (int row = 1; row < m_table.gridRowCount(); ++row)
        if (m_table.Cell(row, MeterTable::ColId) == id)
            m_table.SetCell(row, MeterTable::ColAesKey, key);
}

std::optional<QString> RavelinOperations::TakeKeyReply(const QString &id, const QByteArray &reply)
{
    const AesKeyReply taken = DecodeAesKey(reply);
    for (const QString &line : taken.logLines)
        m_log.LogAdd(line);
    if (!taken.key)
        return std::nullopt;
    if (taken.key->isEmpty())
        m_log.LogAdd(QStringLiteral("No AES-128 key in the Ravelin for meter ") + id);
    PutKeyInTable(id, *taken.key);
    return taken.key;
}

bool RavelinOperations::WriteKey(const QString &id, const QString &keyText)
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    const std::optional<std::uint8_t> a = begin(true, {}, &id);
    if (!a)
        return false;
    QString fault;
    const std::optional<QByteArray> key = AesKeyTextToBytes(keyText, &fault);
    if (!key)
        m_log.LogAdd(fault);
    // A refused key is neither sent nor written into the table.
    const std::optional<Sending> c = command(SendAesKey(*a, id, key.value_or(QByteArray())));
    if (!c)
        return false;
    // The table takes the key once the receiver acknowledges it.
    m_keyId = id;
    m_keyText = keyText;
    return startWait(Wait::KeyWrite, *c);
}

bool RavelinOperations::ReadKey(const QString &id)
{
    const std::optional<std::uint8_t> a = begin(true, {}, &id);
    if (!a)
        return false;
    const std::optional<Sending> c = command(SendReadAesKey(*a, id));
    if (!c)
        return false;
    m_keyId = id;
    return startWait(Wait::Key, *c);
}

// --- the table's menu ---

void RavelinOperations::AttachActivationJob(SelectedRowsRun &runs)
{
    runs.SetJobSender(BatchJob::RavelinActivation, [this](int, int, const QString &id) {
        // An empty row would add "every meter" to the receiver's list.
        if (id.isEmpty())
            return Sending{};
        const RavelinTelegram t = SendMeterId(m_address, id, true);
        if (t.refused()) {
            m_log.LogAdd(t.logLine);
            return Sending{};
        }
        return RavelinSending(t);
    });
    runs.SetActivationAnswerHandler([this](const QByteArray &answer) {
        if (answer.size() >= 2)
            for (const QString &line : DecodeRavelinStatus(answer))
                m_log.LogAdd(line);
    });
}

bool RavelinOperations::AddSelectedMeters(SelectedRowsRun &runs)
{
    if (!m_rights.mayChangeDevices(m_log))
        return false;
    // The receiver must be named before anything goes out to it.
    const RavelinTargetCheck target = CheckRavelinTarget(RavelinId, RavelinAddress);
    if (!target.address) {
        m_log.LogAdd(target.message);
        return false;
    }
    const int selected = m_table.CountSelectedRows();
    if (selected == 0) {
        m_log.LogAdd(QStringLiteral("Nothing selected from the table..."));
        return false;
    }
    if (!begin(false))
        return false;
    if (selected == 1) {
        // The flagged row, which need not be the row with the focus.
        const int row = m_table.NextSelectedRow(0);
        const QString id = m_table.Cell(row, MeterTable::ColId);
        if (id.isEmpty()) {
            // An empty ID would add every meter: nothing goes out.
            m_log.LogAdd(QStringLiteral("Add IDs in Ravelin: the selected row %1 has no ID, nothing sent").arg(row));
            m_channel.ReleaseChannel();
            return false;
        }
        const std::optional<Sending> c = command(SendMeterId(m_address, id, true));
        return c && startWait(Wait::Reply, *c);
    }
    if (!runs.Start(BatchJob::RavelinActivation)) {
        if (!runs.running()) // a refused start leaves the channel to the run in hand
            m_channel.ReleaseChannel();
        return false;
    }
    return true;
}

} // namespace ravset
