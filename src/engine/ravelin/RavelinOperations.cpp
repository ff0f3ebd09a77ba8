#include "engine/ravelin/RavelinOperations.h"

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
#include "protocol/link/HexDump.h"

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
                                     QObject *parent)
    : BusRun(arbiter, Kind, {}, Rules{{}, {ScanRun::Kind, ReadAllRun::Kind, RavelinTableRunKind}}, parent), m_log(log),
      m_settings(settings), m_channel(channel), m_table(table), m_requests(requests), m_singleRead(singleRead),
      m_replyTimer(settings), m_filterTimer(settings), m_keyTimer(settings), m_keyWriteTimer(settings),
      m_packetLogQuiet(settings)
{
    for (QTimer *timer : {&m_replyTimer, &m_filterTimer, &m_keyTimer, &m_keyWriteTimer, &m_packetLogQuiet})
        timer->setSingleShot(true);
    connect(&m_replyTimer, &QTimer::timeout, this, &RavelinOperations::RavelinReplyWait);
    connect(&m_filterTimer, &QTimer::timeout, this, &RavelinOperations::FilterReplyWait);
    connect(&m_keyTimer, &QTimer::timeout, this, &RavelinOperations::KeyReplyWait);
    connect(&m_keyWriteTimer, &QTimer::timeout, this, &RavelinOperations::KeyWriteAnswer);
    connect(&m_packetLogQuiet, &QTimer::timeout, this, [this] { m_channel.setPacketLogSuppressed(false); });
    connect(&singleRead, &SingleReadRun::readBackDue, this, [this](SingleReadRun::ReadBack which) { onReadBackDue(which); });
}

void RavelinOperations::SetResponseTimeout(int ms)
{
    for (ResponseTimer *timer : {&m_replyTimer, &m_filterTimer, &m_keyTimer, &m_keyWriteTimer, &m_packetLogQuiet})
        timer->SetResponseTimeout(ms);
}

bool RavelinOperations::waiting() const
{
    return m_replyTimer.isActive() || m_filterTimer.isActive() || m_keyTimer.isActive() || m_keyWriteTimer.isActive();
}

std::optional<std::uint8_t> RavelinOperations::begin(bool resetAttempts, const QString &noChannelText,
                                                     const QString *meterId)
{
    const RavelinTargetCheck target = CheckRavelinTarget(RavelinId, RavelinAddress);
    if (!target.address) {
        m_log.LogAdd(target.message);
        return std::nullopt;
    }
    // A meter field that is not 8 characters stops the operation without a word.
    if (meterId && !isMeterIdField(*meterId))
        return std::nullopt;
    // A scan or a read-all holds the channel: nothing goes out between its telegrams.
    if (!mayStart())
        return std::nullopt;
    if (!m_channel.OpenChannel()) {
        if (!noChannelText.isEmpty())
            m_log.LogAdd(noChannelText);
        return std::nullopt;
    }
    if (resetAttempts)
        RetryCount = 0;
    m_address = *target.address;
    return target.address;
}

bool RavelinOperations::sendCommand(const RavelinTelegram &telegram)
{
    if (telegram.refused()) {
        m_log.LogAdd(telegram.logLine);
        release();
        return false;
    }
    if (telegram.carriesKey) {
        keyRequestQuiet(true);
        m_channel.Send(telegram.frame, SendPath::quietTelegram());
    } else {
        m_channel.SendTelegram(telegram.frame);
    }
    if (!telegram.logLine.isEmpty())
        m_log.LogAdd(telegram.logLine);
    return true;
}

void RavelinOperations::startWait(QTimer &timer)
{
    const bool was = waiting();
    timer.start();
    if (!running())
        markStarted();
    if (!was)
        Q_EMIT waitingChanged(true);
}

void RavelinOperations::keyRequestQuiet(bool quiet)
{
    m_packetLogQuiet.stop();
    if (quiet)
        m_channel.setPacketLogSuppressed(true);
    else if (m_keyTimer.isActive() || m_keyWriteTimer.isActive())
        return;
    else
        m_packetLogQuiet.start(); // a late key reply still arrives unlogged
}

std::optional<QByteArray> RavelinOperations::takeReply(QTimer &timer)
{
    timer.stop();
    const PollResult poll = m_channel.PollResponse(PollTexts::standard());
    if (!poll.ready) {
        timer.start();
        return std::nullopt;
    }
    m_channel.ClearAnswerBuffers();
    return poll.answer;
}

bool RavelinOperations::anotherAttempt()
{
    if (++RetryCount <= m_requests.retries())
        return true;
    release();
    return false;
}

void RavelinOperations::stopWaits()
{
    m_replyTimer.stop();
    m_filterTimer.stop();
    m_keyTimer.stop();
    m_keyWriteTimer.stop();
    keyRequestQuiet(false);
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

// --- operations ending in the reply wait ---

bool RavelinOperations::AddMeter(const QString &id)
{
    const std::optional<std::uint8_t> a = begin(true, {}, &id);
    if (!a || !sendCommand(SendMeterId(*a, id, true)))
        return false;
    startWait(m_replyTimer);
    return true;
}

bool RavelinOperations::DeleteMeter(const QString &id)
{
    const std::optional<std::uint8_t> a = begin(true, QStringLiteral("No channel for communication..."), &id);
    if (!a || !sendCommand(SendMeterId(*a, id, false)))
        return false;
    startWait(m_replyTimer);
    return true;
}

bool RavelinOperations::DeleteAllMeters()
{
    const std::optional<std::uint8_t> a = begin(true, QStringLiteral("No channel for communication..."));
    if (!a || !sendCommand(SendEntryRange(*a, ravelin::DeleteRange, 1, ravelin::MaxEntries)))
        return false;
    startWait(m_replyTimer);
    return true;
}

bool RavelinOperations::SendFlagState(const QString &flagName, bool set)
{
    const std::optional<std::uint8_t> a = begin(true);
    if (!a || !sendCommand(SendFlag(*a, flagName, set)))
        return false;
    startWait(m_replyTimer);
    return true;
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
    m_requests.DiscardBuffers();
    m_requests.SendReadRequest(*a);
    startWait(m_replyTimer);
    return true;
}

bool RavelinOperations::SetClock()
{
    const std::optional<std::uint8_t> a = begin(false);
    if (!a || !sendCommand(SendDateTime(*a, Clock())))
        return false;
    startWait(m_replyTimer);
    return true;
}

void RavelinOperations::RavelinReplyWait()
{
    const std::optional<QByteArray> reply = takeReply(m_replyTimer);
    if (!reply)
        return;
    if (!reply->isEmpty()) {
        if (reply->size() >= MinFrameReply)
            for (const QString &line : DecodeRavelinStatus(*reply))
                m_log.LogAdd(line);
        release();
        return;
    }
    if (!anotherAttempt())
        return;
    m_log.LogAdd(QStringLiteral("Reading Ravelin again, attempt ") + QString::number(RetryCount));
    if (m_requests.gatewayChannel())
        m_channel.clearGatewayPayload();
    m_requests.SendReadRequest(m_address);
    m_replyTimer.start();
}

// --- filters ---

bool RavelinOperations::WriteFilter(RavelinFilter kind, const QString &value, int position)
{
    if (position < 1 || position > ravelin::FilterPositions)
        return false;
    const std::optional<std::uint8_t> a = begin(false);
    if (!a)
        return false;
    if (!sendCommand(SendFilter(*a, kind, value, std::uint8_t(position))))
        return false;
    // The single read waits for the acknowledgement and then has the list read back.
    m_singleRead.QueueReadBack(readBackOf(kind));
    m_singleRead.StartResponseTimer();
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
    if (!a || !sendCommand(SendReadFilters(*a, kind)))
        return false;
    m_filterKind = kind;
    startWait(m_filterTimer);
    return true;
}

void RavelinOperations::FilterReplyWait()
{
    const std::optional<QByteArray> reply = takeReply(m_filterTimer);
    if (!reply)
        return;
    if (!reply->isEmpty()) {
        m_log.LogAdd(QStringLiteral("Respond: ") + HexDump(*reply));
        if (reply->size() >= MinFilterReply) {
            const FilterListReply list = DecodeFilterList(*reply);
            for (const QString &line : list.logLines)
                m_log.LogAdd(line);
            if (list.kind && !list.values.isEmpty())
                Q_EMIT filtersRead(*list.kind, list.values);
        }
        release();
        return;
    }
    if (!anotherAttempt())
        return;
    // Asking again is the only way a lost reply can still come.
    m_log.LogAdd(QStringLiteral("Reading Ravelin Primary ") + RavelinAddress);
    if (m_requests.gatewayChannel())
        m_channel.clearGatewayPayload();
    m_channel.SendTelegram(SendReadFilters(m_address, m_filterKind).frame);
    m_filterTimer.start();
}

// --- keys ---

void RavelinOperations::PutKeyInTable(const QString &id, const QString &key)
{
    for (int row = 1; row < m_table.RowCount(); ++row)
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
    const std::optional<std::uint8_t> a = begin(true, {}, &id);
    if (!a)
        return false;
    QString fault;
    const std::optional<QByteArray> key = AesKeyTextToBytes(keyText, &fault);
    if (!key)
        m_log.LogAdd(fault);
    // A refused key is neither sent nor written into the table.
    if (!sendCommand(SendAesKey(*a, id, key.value_or(QByteArray()))))
        return false;
    startWait(m_keyWriteTimer);
    PutKeyInTable(id, keyText);
    m_log.LogAdd(QStringLiteral("Setting AES-128 key for meter ") + id);
    return true;
}

void RavelinOperations::KeyWriteAnswer()
{
    const std::optional<QByteArray> reply = takeReply(m_keyWriteTimer);
    if (!reply)
        return;
    if (!reply->isEmpty())
        m_log.LogAdd(MaskedKeyDump(*reply));
    release();
}

bool RavelinOperations::ReadKey(const QString &id)
{
    const std::optional<std::uint8_t> a = begin(true, {}, &id);
    if (!a || !sendCommand(SendReadAesKey(*a, id)))
        return false;
    m_keyId = id;
    startWait(m_keyTimer);
    return true;
}

void RavelinOperations::KeyReplyWait()
{
    const std::optional<QByteArray> reply = takeReply(m_keyTimer);
    if (!reply)
        return;
    if (!reply->isEmpty()) {
        if (reply->size() >= MinFrameReply)
            if (const std::optional<QString> key = TakeKeyReply(m_keyId, *reply))
                Q_EMIT keyRead(m_keyId, *key);
        release();
        return;
    }
    if (!anotherAttempt())
        return;
    m_log.LogAdd(QStringLiteral("Reading AES-128 Key again for meter ") + m_keyId);
    if (m_requests.gatewayChannel())
        m_channel.clearGatewayPayload();
    m_channel.Send(SendReadAesKey(m_address, m_keyId).frame, SendPath::quietTelegram());
    m_keyTimer.start();
}

// --- the table's menu ---

void RavelinOperations::AttachActivationJob(SelectedRowsRun &runs)
{
    runs.SetJobSender(BatchJob::RavelinActivation, [this](int, int, const QString &id) {
        // An empty row would add "every meter" to the receiver's list.
        if (id.isEmpty())
            return;
        const RavelinTelegram t = SendMeterId(m_address, id, true);
        if (t.refused()) {
            m_log.LogAdd(t.logLine);
            return;
        }
        m_channel.SendTelegram(t.frame);
        m_log.LogAdd(t.logLine);
    });
    runs.SetActivationAnswerHandler([this](const QByteArray &answer) {
        if (answer.size() >= 2)
            for (const QString &line : DecodeRavelinStatus(answer))
                m_log.LogAdd(line);
    });
}

bool RavelinOperations::AddSelectedMeters(SelectedRowsRun &runs)
{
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
        const QString id = m_table.Cell(m_table.NextSelectedRow(0), MeterTable::ColId);
        if (id.isEmpty()) {
            m_channel.ReleaseChannel();
            return false;
        }
        if (!sendCommand(SendMeterId(m_address, id, true)))
            return false;
        startWait(m_replyTimer);
        return true;
    }
    if (!runs.Start(BatchJob::RavelinActivation)) {
        m_channel.ReleaseChannel();
        return false;
    }
    return true;
}

} // namespace ravset
