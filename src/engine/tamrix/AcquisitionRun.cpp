#include "engine/tamrix/AcquisitionRun.h"

#include "engine/link/Channel.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "engine/tamrix/RadioTable.h"
#include "protocol/link/HexDump.h"
#include "protocol/link/KeyMask.h"
#include "protocol/tamrix/TamrixCommands.h"

namespace ravset {

namespace {
// Every control that starts work on the bus, and the Tamrix page's own.
const LockSet BusControls{Lock::Butt_readall,   Lock::Butt_readonce,    Lock::Readselected1, Lock::Fullread1,
                          Lock::Readallmeters1, Lock::Group_search,     Lock::Group_advanced, Lock::Butt_command_send,
                          Lock::BitBtn22,       Lock::BitBtn30,         Lock::BitBtn31,      Lock::BitBtn33,
                          Lock::BitBtn34,       Lock::BitBtn35,         Lock::BitBtn36,      Lock::BitBtn37,
                          Lock::Button2,        Lock::Button3,          Lock::Button4,       Lock::Button5,
                          Lock::Group_encryption};
const LockSet AcquiringLocks = BusControls | LockSet{Lock::Group_programming};
const LockSet StoppingLocks = AcquiringLocks | LockSet{Lock::BitBtn26};
} // namespace

AcquisitionRun::AcquisitionRun(BusArbiter &arbiter, Channel &channel, RadioTable &table, QObject *parent)
    : BusRun(arbiter, Kind, AcquiringLocks, Rules{{}, {}, true}, parent), m_channel(channel), m_table(table),
      m_cycle(channel)
{
    connect(&m_cycle, &RequestCycle::finished, this, &AcquisitionRun::onOutcome);
    LiveSettings &settings = channel.settings();
    m_timer.setInterval(settings.responseTimeoutMs);
    connect(&settings, &LiveSettings::responseTimeoutChanged, &m_timer, qOverload<int>(&QTimer::setInterval));
    connect(&m_timer, &QTimer::timeout, this, &AcquisitionRun::AcquireTick);
    m_pause.setSingleShot(true);
    m_pause.setInterval(StopPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &AcquisitionRun::sayStopAgain);
}

void AcquisitionRun::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void AcquisitionRun::Toggle()
{
    if (m_state == State::Idle)
        Start();
    else if (m_state == State::Acquiring)
        Stop();
}

Sending AcquisitionRun::radioOutput(bool on)
{
    return TelegramSending(tamrix::RadioOutputCommand(on).bytes(), SendPath::freeTextCommand());
}

Request AcquisitionRun::radioOutputRequest(bool on)
{
    // The receiver acknowledges with "Done!" and a line feed.
    Request request;
    request.sending = radioOutput(on);
    request.shape = AnswerShape::TextLines;
    return request;
}

void AcquisitionRun::onOutcome(const RequestOutcome &outcome)
{
    if (m_state == State::Acquiring) {
        // The answer to "set rtra=1": its "Done!" and any radio telegram that came with it.
        cutRadioBytes(outcome.bytes);
        m_timer.start();
    } else if (m_state == State::Stopping) {
        finishStop();
    }
}

void AcquisitionRun::Start()
{
    if (m_state != State::Idle || !mayStart())
        return;
    // The packet links carry only the answers to requests, never a receiver's own output.
    if (m_channel.traits().packetWrapped) {
        m_channel.log().LogAdd(QStringLiteral("Acquisition of radio meters needs the serial line or the LAN adapter"));
        return;
    }
    if (!m_channel.OpenChannel())
        return;
    m_cutter.clear();
    m_cutter.takeDropped();
    m_lastError.clear();
    markStarted(AcquiringLocks);
    setState(State::Acquiring);
    m_cycle.Send(radioOutputRequest(true));
}

void AcquisitionRun::Stop()
{
    if (m_state != State::Acquiring)
        return;
    m_timer.stop();
    markStarted(StoppingLocks);
    setState(State::Stopping);
    m_cycle.Stop();
    m_cycle.Post(radioOutput(false));
    m_pause.start();
}

void AcquisitionRun::sayStopAgain()
{
    // The receiver may miss the first while it is sending: say it once more.
    m_cycle.Send(radioOutputRequest(false));
}

void AcquisitionRun::finishStop()
{
    m_cycle.Stop();
    m_channel.clearGatewayPayload();
    m_channel.ReleaseChannel();
    m_cutter.clear();
    setState(State::Idle);
    markFinished();
}

void AcquisitionRun::GiveWay()
{
    if (m_state == State::Idle)
        return;
    m_timer.stop();
    m_pause.stop();
    m_cycle.Stop();
    if (m_state == State::Acquiring)
        m_cycle.Post(radioOutput(false));
    m_cutter.clear();
    setState(State::Idle);
    markFinished();
}

void AcquisitionRun::AcquireTick()
{
    const QByteArray bytes = m_channel.ArrivedNow().bytes;
    m_channel.ClearAnswerBuffers();
    cutRadioBytes(bytes);
}

void AcquisitionRun::cutRadioBytes(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return;
    const QList<tamrix::RadioFrame> frames = m_cutter.feed(bytes);
    for (const QByteArray &dropped : m_cutter.takeDropped())
        if (dropped.size() >= 2 && static_cast<quint8>(dropped.at(1)) >= 10) // L of the shortest telegram
            m_channel.log().LogAdd(QStringLiteral("Radio bytes dropped, no telegram ends where the L field puts it: ")
                                   + HexDump(dropped));
    for (const tamrix::RadioFrame &frame : frames)
        TakeRadioTelegram(frame);
}

void AcquisitionRun::TakeRadioTelegram(const tamrix::RadioFrame &frame)
{
    ActivityLog &log = m_channel.log();
    const std::optional<tamrix::RadioRow> row = tamrix::ParseRadioTelegram(frame.frame);
    if (!row) {
        log.LogAdd(QStringLiteral("Radio frame too short for a meter: ") + KeySafeHexDump(frame.frame));
        return;
    }
    DecodeOptions options;
    options.echoResponse = false;
    options.reportRows = false;
    const radio::RadioTelegram decoded =
        radio::DecodeRadioTelegram(frame.telegram, m_keys ? m_keys({row->id, row->auxiliaryId}) : radio::RadioKeyring(),
                                   options);
    if (decoded.decoded())
        Q_EMIT radioTelegramDecoded(frame, decoded, m_channel.linkDescription());
    RadioReading reading;
    reading.value = decoded.mainValue;
    reading.unit = decoded.mainUnit;
    reading.encryption = decoded.linkRead ? decoded.encryptionCell() : QString();
    // The receiver documents no scale for its signal byte: the raw byte, in decimal.
    reading.rssi = frame.rssi ? QString::number(*frame.rssi) : QString();
    reading.raw = HexDump(frame.telegram).trimmed();
    // "Exclude identical" keeps one row per meter, refreshed without a line in the log.
    if (const int kept = excludeIdentical ? m_table.RowOfId(row->id) : 0) {
        m_table.RefreshRadioRow(kept, *row, reading);
        return;
    }
    if (!m_table.PlaceRadioRow(*row, reading)) {
        log.LogAdd(QStringLiteral("Radio-meter table is full, meter %1 not written: ").arg(row->id) + KeySafeHexDump(frame.received));
        return;
    }
    // The frame as it came (encrypted where it was), and the decoder's reason once per change.
    log.LogAdd(KeySafeHexDump(frame.received));
    QString &last = m_lastError[row->id];
    if (decoded.error != last && !decoded.error.isEmpty())
        log.LogAdd(QStringLiteral("Radio meter %1: %2").arg(row->id, decoded.error));
    last = decoded.error;
}

} // namespace ravset
