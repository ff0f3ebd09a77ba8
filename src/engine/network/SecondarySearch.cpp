#include "engine/network/SecondarySearch.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <algorithm>

#include "engine/network/ResponseDecoder.h"
#include "engine/link/SerialPort.h"
#include "engine/network/MeterTable.h"
#include "engine/network/MeterRequests.h"
#include "engine/network/SingleReadRun.h"
#include "engine/network/RunProgress.h"
#include "engine/network/SecondaryFind.h"
#include "engine/shell/ActivityLog.h"
#include "engine/shell/LiveSettings.h"
#include "protocol/link/Frames.h"
#include "protocol/network/SecondaryWalk.h"

namespace ravset {

namespace {
// The line that stops the search at a failed request: what failed, where, and the link's reason.
QString stopLine(const QString &what, const RequestOutcome &outcome, const Channel &channel)
{
    QString reason = outcome.reason;
    if (reason.isEmpty())
        reason = channel.lastError().failed() ? channel.lastError().reason : QStringLiteral("the link is not up");
    const QString failure = outcome.kind == RequestOutcome::SendFailed ? QStringLiteral(" could not be sent: ")
                                                                        : QStringLiteral(" lost its connection: ");
    return QStringLiteral("Secondary search stopped: ") + what + failure + reason;
}
} // namespace

// --- worker ---

SecondaryIDThread::SecondaryIDThread(SecondarySearch &search) : m_search(search) {}

void SecondaryIDThread::onUiThread(const std::function<void()> &job)
{
    QMetaObject::invokeMethod(&m_search, job, Qt::BlockingQueuedConnection);
}

bool SecondaryIDThread::stoppedByLink(const QString &what, const RequestOutcome &outcome)
{
    if (outcome.kind != RequestOutcome::LinkLost && outcome.kind != RequestOutcome::SendFailed)
        return false;
    // The link's own failure stops the search, with what the link says of it.
    if (outcome.kind == RequestOutcome::LinkLost)
        m_search.m_log.LogAdd(QStringLiteral("No valid physical connection..."));
    m_search.m_log.LogAdd(stopLine(what, outcome, m_search.m_channel));
    m_search.m_channel.StopRequested = true;
    return true;
}

bool SecondaryIDThread::probe(const DigitPattern &pattern)
{
    ActivityLog &log = m_search.m_log;
    Request request;
    request.shape = AnswerShape::Selection;
    request.texts = PollTexts::secondary();
    request.takeAsItStands = true;
    log.LogAdd(QStringLiteral("Checking ") + PatternText(pattern) + QStringLiteral("..."));
    request.sending.telegram = SelectionFromPattern(pattern);
    ++m_search.m_probes;
    m_lastProbe = pattern;
    const RequestOutcome outcome = m_search.exchange(request);
    if (stoppedByLink(QStringLiteral("the selection ") + PatternText(pattern), outcome))
        return false;
    return outcome.heard();
}

bool SecondaryIDThread::readSelectedMeter()
{
    Request request;
    request.sending.telegram = m_search.m_readRequest;
    request.sending.path = SendPath::readRequest(mbus::AddrSelected);
    request.takeAsItStands = true;
    ++m_search.m_reads;
    const RequestOutcome outcome = m_search.exchange(request);
    // A read the link lost stops the search here: the walk must not take it for meters
    // sharing one ID.
    if (stoppedByLink(QStringLiteral("the selection ") + PatternText(m_lastProbe), outcome))
        return false;
    if (!outcome.heard())
        return false;
    bool valid = false;
    onUiThread([&] { valid = m_search.m_decoder.DecodeResponse(outcome.bytes, PlacementMode::ById).usable; });
    return valid;
}

void SecondaryIDThread::run()
{
    Channel &channel = m_search.m_channel;
    SearchSteps steps;
    steps.stopped = [&] { return channel.StopRequested.load(); };
    steps.probe = [this](const DigitPattern &p) { return probe(p); };
    steps.readSelected = [this] { return readSelectedMeter(); };
    steps.collision = [this] { m_search.m_log.LogAdd(QStringLiteral("Collision")); };
    steps.sameId = [this](const DigitPattern &pattern) { onUiThread([&] { m_search.reportSharedId(pattern); }); };
    // The bar follows the digits done at every depth, in hundredths of the whole search.
    int shown = 0;
    steps.progressed = [this, &shown](double done) {
        const int percent = int(done * 100);
        if (percent == shown)
            return;
        shown = percent;
        onUiThread([this, percent] { m_search.m_progress.Set(percent); });
    };
    steps.retries = [this] { return m_search.m_retries.load(); };
    WalkSecondaryDigits(m_search.m_fromLsb, m_search.m_startPattern, steps);
    channel.StopRequested = true;
}

// --- the search on the user-interface thread ---

namespace {
// Everything that would start other traffic from the page, and the table's file buttons.
const LockSet SearchLocks = LockSet{Lock::Group_advanced,  Lock::Butt_find_primary, Lock::Butt_find_id,   Lock::Butt_find_all,
                          Lock::Edit_id,         Lock::Butt_readall,      Lock::Readallmeters1, Lock::Butt_readonce,
                          Lock::Readselected1,   Lock::Fullread1,         Lock::BitBtn22,       Lock::Butt_load_data,
                          Lock::Butt_save_data,  Lock::Check_broadcast,   Lock::Butt_command_send,
                          Lock::BitBtn51,        Lock::BitBtn54,          Lock::BitBtn26,       Lock::Group_programming}
                        | CommandControls;
// The worker is the channel's only user: it starts only on a free bus and nothing else
// starts while it probes, since any other answer would be taken for a probe's.
const BusRun::Rules SearchRules{{}, {}, true};
} // namespace

SecondarySearch::SecondarySearch(BusArbiter &arbiter, ActivityLog &log, LiveSettings &settings, Channel &channel, MeterTable &table,
                                 ResponseDecoder &decoder, MeterRequests &requests, SingleReadRun &singleRead,
                                 SecondaryFind &find,
                                 RunProgress &progress, QObject *parent)
    : BusRun(arbiter, Kind, SearchLocks, SearchRules, parent), m_log(log), m_settings(settings), m_channel(channel), m_table(table), m_decoder(decoder),
      m_requests(requests), m_singleRead(singleRead), m_find(find), m_progress(progress), m_cycle(channel, this)
{
    m_globalInitPause.setSingleShot(true);
    m_globalInitPause.setInterval(1400);
    connect(&m_globalInitPause, &QTimer::timeout, this, &SecondarySearch::startWorker);
    connect(&m_cycle, &RequestCycle::finished, this, &SecondarySearch::onOutcome);
    m_retries = settings.values.retries;
    connect(&settings, &LiveSettings::valuesChanged, this, [this] { m_retries = m_settings.values.retries; });
}

RequestOutcome SecondarySearch::exchange(const Request &request)
{
    {
        QMutexLocker lock(&m_waitLock);
        m_outcome.reset();
    }
    bool lost = false;
    QMetaObject::invokeMethod(
        this,
        [&] {
            lost = m_linkLost;
            if (!lost)
                m_cycle.Send(request);
        },
        Qt::BlockingQueuedConnection);
    if (lost) {
        RequestOutcome outcome;
        outcome.kind = RequestOutcome::LinkLost;
        return outcome;
    }
    QMutexLocker lock(&m_waitLock);
    while (!m_outcome && !m_abortWait)
        m_wake.wait(&m_waitLock);
    // The window closing ends the wait with nothing heard; the stop flag ends the walk.
    return m_outcome.value_or(RequestOutcome{});
}

void SecondarySearch::reportSharedId(const DigitPattern &pattern)
{
    const QString id = PatternText(pattern);
    if (m_sharedIds.contains(id))
        return;
    m_sharedIds << id;
    m_log.LogAdd(QStringLiteral("Two or more meters answer as ") + id);
    if (!m_table.ListSharedId(id))
        m_log.LogAdd(QStringLiteral("Meter table full: %1 not listed (the table holds %2 meters)")
                         .arg(id)
                         .arg(MeterTable::MaxRows - 1));
    Q_EMIT sharedIdFound(id);
}

void SecondarySearch::onOutcome(const RequestOutcome &outcome)
{
    if (outcome.kind == RequestOutcome::LinkLost)
        m_linkLost = true;
    QMutexLocker lock(&m_waitLock);
    m_outcome = outcome;
    m_wake.wakeAll();
}

SecondarySearch::~SecondarySearch()
{
    StopAndWait();
}

bool SecondarySearch::StartFrom(const DigitPattern &pattern)
{
    if (running() || !mayStart() || !m_channel.OpenChannel())
        return false;
    m_channel.StopKeepAlive();
    m_channel.StopRequested = false;
    m_probes = 0;
    m_reads = 0;
    m_fromLsb = m_settings.values.lsbSearch;
    m_startPattern = pattern;
    m_retries = m_settings.values.retries;
    m_readRequest = m_requests.ReadRequestFrame(mbus::AddrSelected);
    m_linkLost = false;
    m_sharedIds.clear();
    markStarted(); // the locks and "Stop secondary" hold from here on
    if (m_settings.values.globalInit) {
        m_cycle.Post(LinkReset(mbus::AddrBroadcastNoReply));
        m_globalInitPause.start();
        return true;
    }
    startWorker();
    return true;
}

void SecondarySearch::startWorker()
{
    m_channel.serial().purge();
    m_channel.ClearAnswerBuffers();
    m_progress.Show(0, 100, 0);
    if (m_channel.StopRequested) { // stopped during the global initialisation
        finish();
        return;
    }
    m_abortWait = false;
    m_worker = new SecondaryIDThread(*this);
    connect(m_worker, &QThread::finished, this, &SecondarySearch::finish);
    m_worker->start();
}

void SecondarySearch::finish()
{
    if (m_worker) {
        m_worker->wait();
        m_worker->deleteLater();
        m_worker = nullptr;
    }
    m_globalInitPause.stop();
    m_channel.StopRequested = true;
    m_cycle.Stop();
    m_find.Stop();
    m_channel.serial().purge();
    m_find.AutoAddressing = false;
    m_progress.Hide();
    markFinished();
    m_channel.ReleaseChannel();
    m_log.LogAdd(QStringLiteral("Secondary search thread terminated normally."));
}

void SecondarySearch::StopAndWait()
{
    if (!running())
        return;
    StopSearch();
    if (m_globalInitPause.isActive()) {
        finish();
        return;
    }
    {
        QMutexLocker lock(&m_waitLock);
        m_abortWait = true;
        m_wake.wakeAll();
    }
    QEventLoop loop;
    connect(this, &BusRun::finished, &loop, &QEventLoop::quit);
    if (running())
        loop.exec();
}

} // namespace ravset
