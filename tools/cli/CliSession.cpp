#include "CliSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <cstdio>

#include "CliHistory.h"
#include "protocol/archive/ArchiveCsv.h"
#include "protocol/archive/History.h"
#include "Terminal.h"
#include "protocol/config/ConfigTelegrams.h"
#include "protocol/link/Frames.h"
#include "protocol/network/Selection.h"
#include "protocol/shell/FileWrite.h"
#include "protocol/shell/SettingsFile.h"
#include "protocol/shell/TextFile.h"

namespace ravset::cli {

namespace {

void WriteOut(const QByteArray &bytes)
{
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

void WriteErr(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

} // namespace

CliSession::CliSession(CliEngines &engines, const CliOptions &options, QObject *parent)
    : QObject(parent)
    , m_engines(engines)
    , m_options(options)
    , m_stderrTerminal(terminal::IsTerminal(terminal::StandardStream::Error))
{
    connect(&engines.log, &ActivityLog::lineAdded, this, [this](const QString &line) {
        m_logLines << line;
        if (!m_options.verbose)
            return;
        // The progress line is redrawn below the log line.
        WriteErr((m_progressShown ? QStringLiteral("\r\033[K") : QString()) + line + QLatin1Char('\n'));
        m_progressShown = false;
    });
    connect(&engines.decoder, &ResponseDecoder::telegramDecoded, this,
            [this](const DecodedTelegram &telegram) { AddTelegram(m_results, telegram, m_followUps); });
    connect(&engines.progress, &RunProgress::changed, this, &CliSession::showProgress);
    // The archive's lines say what became of the archive, -v or not (with -v the log shows them).
    connect(
        &engines.archive, &Archive::notice, this,
        [this](const QString &line) {
            if (!m_options.verbose)
                WriteErr(QStringLiteral("ravset-cli: ") + line + QLatin1Char('\n'));
        },
        Qt::DirectConnection);
    for (BusRun *run : std::initializer_list<BusRun *>{&engines.singleRead, &engines.secondaryFind,
                                                         &engines.selectedRows, &engines.secondarySearch, &engines.scan})
        connect(run, &BusRun::finished, this, &CliSession::onRunFinished);
    // What each request came to, from the runs' own request cycles. The full search's
    // damaged reads are its collisions: only its lost link counts.
    const std::pair<const RequestCycle *, bool> cycles[] = {
        {&engines.scan.cycle(), true},           {&engines.singleRead.cycle(), true},
        {&engines.selectedRows.cycle(), true},   {&engines.secondaryFind.cycle(), true},
        {&engines.secondarySearch.cycle(), false},
    };
    for (const auto &[cycle, damageCounts] : cycles)
        connect(cycle, &RequestCycle::finished, this,
                [this, damageCounts = damageCounts](const RequestOutcome &outcome) { onOutcome(outcome, damageCounts); });
    const auto incomplete = [this](const QString &meter, int telegrams) {
        m_incomplete = QStringLiteral("read-out incomplete: meter %1 sent only %2 telegrams").arg(meter).arg(telegrams);
    };
    connect(&engines.singleRead, &SingleReadRun::readOutIncomplete, this, incomplete);
    connect(&engines.secondaryFind, &SecondaryFind::readOutIncomplete, this, incomplete);
    connect(&engines.secondarySearch, &SecondarySearch::sharedIdFound, this, [this](const QString &id) {
        m_sharedIds << id;
        WriteErr(QStringLiteral("ravset-cli: two or more meters answer as %1; none of them can be read\n").arg(id));
    });
}

namespace {
// Whom a telegram asked: its A field ("address 5"), or the meter selected by its ID.
QString AskedText(const QByteArray &telegram, const MeterTable &table)
{
    int at = -1;
    if (telegram.size() == 5 && std::uint8_t(telegram.at(0)) == mbus::ShortStart)
        at = 2;
    else if (telegram.size() > 5 && std::uint8_t(telegram.at(0)) == mbus::LongStart)
        at = 5;
    if (at < 0)
        return QStringLiteral("the request");
    const int address = std::uint8_t(telegram.at(at));
    if (address == mbus::AddrSelected)
        return QStringLiteral("the meter selected as ") + table.SelectedId();
    return QStringLiteral("address %1").arg(address);
}
} // namespace

void CliSession::onOutcome(const RequestOutcome &outcome, bool damageCounts)
{
    if (outcome.kind == RequestOutcome::LinkLost) {
        if (!m_linkLost)
            m_linkLost = outcome.link;
        if (m_linkLost->reason.isEmpty())
            m_linkLost->reason = outcome.reason.isEmpty() ? QStringLiteral("the link went away") : outcome.reason;
        return;
    }
    if (outcome.kind != RequestOutcome::Damaged || !damageCounts || outcome.damage == Damage::Collision)
        return;
    ++m_damaged;
    WriteErr(QStringLiteral("ravset-cli: damaged answer from %1 on %2: %3 wrong (%4 bytes)\n")
                 .arg(AskedText(outcome.sent, m_engines.meterTable), channelPlace(), DamageText(outcome.damage))
                 .arg(outcome.bytes.size()));
}

bool CliSession::failIfLinkLost()
{
    if (!m_linkLost)
        return false;
    if (!m_results.isEmpty())
        printResults();
    fail(ChannelError, QStringLiteral("lost the link to %1: %2").arg(channelPlace(), m_linkLost->reason));
    return true;
}

void CliSession::start()
{
    QTimer::singleShot(0, this, [this] {
        if (!applySettings())
            return;
        if (m_options.command->withoutChannel) {
            runCommand();
            return;
        }
        applyChannelOptions();
        openArchive();
        openAndRun();
    });
}

bool CliSession::applySettings()
{
    LiveSettings &live = m_engines.settings;
    if (!m_options.settingsFile.isEmpty()) {
        QFile file(m_options.settingsFile);
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
            const QFileInfo info(file);
            fail(UsageError, QStringLiteral("cannot read the settings file %1: %2")
                                 .arg(m_options.settingsFile, !info.exists()  ? QStringLiteral("no such file")
                                                              : !info.isFile() ? QStringLiteral("not a file")
                                                                               : file.errorString()));
            return false;
        }
        file.close();
        const IniFile ini = IniFile::load(m_options.settingsFile);
        live.setValues(ReadDialogSettings(ini));
        m_archiveSettings = archive::ReadArchiveSettings(ini);
        m_engines.window = ReadWindowSettings(ini, m_engines.defaultWorkingFolder());
        live.setResponseTimeoutMs(std::clamp(m_engines.window.timeout, 300, 30000));
    }
    if (!m_options.logFile.isEmpty()) {
        // Checked before the bus is touched, so a log that cannot be written stops nothing
        // halfway; the old log stays whole until the new one is written at the end.
        QString error;
        if (!CanWriteWholeFile(m_options.logFile, &error)) {
            fail(UsageError, QStringLiteral("cannot write the log file %1: %2").arg(m_options.logFile, error));
            return false;
        }
    }
    return true;
}

void CliSession::applyChannelOptions()
{
    LiveSettings &live = m_engines.settings;
    DialogSettings values = live.values;
    const ChannelChoice &c = m_options.channel;
    if (c.kind != ChannelChoice::None) {
        values.usePlexa = c.kind == ChannelChoice::Lan;
        values.useTolvarServer = c.kind == ChannelChoice::Tolvar;
        values.useEthernet = c.kind == ChannelChoice::Listen;
    }
    switch (c.kind) {
    case ChannelChoice::Serial:
        values.comName = c.device;
        if (!c.baud.isEmpty())
            values.comSpeed = c.baud;
        if (!c.parity.isEmpty())
            values.comParity = c.parity;
        break;
    case ChannelChoice::Lan:
    case ChannelChoice::Tolvar:
        values.remoteIp = c.host;
        values.remotePort = c.port;
        if (!c.netNumber.isEmpty())
            values.netNumber = c.netNumber;
        break;
    case ChannelChoice::Listen:
        values.listenPort = c.port;
        break;
    case ChannelChoice::None:
        break;
    }
    if (m_options.retries)
        values.retries = *m_options.retries;
    if (!m_options.order.isEmpty()) {
        values.msbSearch = m_options.order == u"msb";
        values.lsbSearch = !values.msbSearch;
    }
    // The command is what runs: a gateway's greeting starts no scan or search of its own.
    values.autoMbus = values.autoSecondary = values.autoKelda = false;
    // A meter of several telegrams gives them all.
    values.multiTelegram = true;
    // A script wants its answer, not the window's pacing: each request ends at its complete
    // answer unless --full-timeout asks for the whole timeout.
    values.earlyAnswer = !m_options.fullTimeout;
    live.setValues(values);
    if (m_options.timeoutMs)
        live.setResponseTimeoutMs(*m_options.timeoutMs);
    m_engines.scan.SetUseNke(m_options.nke);
    m_engines.singleRead.SetUseNke(m_options.nke);
}

QString CliSession::archivePlace() const
{
    return QDir::toNativeSeparators(m_options.archiveFile.isEmpty()
                                        ? ArchivePathFor(m_archiveSettings, m_engines.dataFolder())
                                        : QFileInfo(m_options.archiveFile).absoluteFilePath());
}

void CliSession::openArchive()
{
    if (m_options.noArchive)
        return;
    Archive &archive = m_engines.archive;
    if (!m_options.archiveFile.isEmpty()) {
        archive.open(archivePlace()); // that file alone, without the settings' server
    } else {
        const QString problem = archive::ArchiveSettingsProblem(m_archiveSettings);
        if (!problem.isEmpty()) {
            WriteErr(QStringLiteral("ravset-cli: Archive: %1 in %2; readings are not archived\n")
                         .arg(problem, m_options.settingsFile));
            return;
        }
        archive.open(archivePlace(), m_archiveSettings);
    }
    archive.listenTo(m_engines.decoder, m_engines.channel);
}

std::unique_ptr<archive::ArchiveDatabase> CliSession::openArchiveReader()
{
    QString error;
    bool fellBack = false;
    const archive::ArchiveSettings server = m_options.archiveFile.isEmpty() ? m_archiveSettings : archive::ArchiveSettings{};
    std::unique_ptr<archive::ArchiveDatabase> reader = OpenArchiveReader(archivePlace(), server, &error, &fellBack);
    if (!reader) {
        fail(ChannelError, QStringLiteral("cannot read the archive: %1").arg(error));
        return nullptr;
    }
    if (fellBack)
        WriteErr(QStringLiteral("ravset-cli: the archive server %1 does not answer: reading %2\n")
                     .arg(m_archiveSettings.serverText(), reader->place()));
    return reader;
}

namespace {

// "between 2026-03-01 00:00:00 and ...", "from ...", "until ...", or nothing.
QString WindowText(const CliOptions &o)
{
    if (o.fromMs && o.toMs)
        return QStringLiteral(" between %1 and %2").arg(archive::LocalTimeText(*o.fromMs), archive::LocalTimeText(*o.toMs));
    if (o.fromMs)
        return QStringLiteral(" from %1").arg(archive::LocalTimeText(*o.fromMs));
    if (o.toMs)
        return QStringLiteral(" until %1").arg(archive::LocalTimeText(*o.toMs));
    return {};
}

} // namespace

std::optional<QList<archive::ArchivedReading>> CliSession::readArchive(const QString &meterId, QString *place)
{
    const std::unique_ptr<archive::ArchiveDatabase> reader = openArchiveReader();
    if (!reader)
        return std::nullopt;
    archive::ReadingFilter filter;
    filter.meterId = meterId;
    filter.fromMs = m_options.fromMs;
    filter.toMs = m_options.toMs;
    std::optional<QList<archive::ArchivedReading>> readings = reader->readings(filter);
    if (!readings)
        fail(ChannelError, reader->error());
    *place = reader->place();
    return readings;
}

void CliSession::runHistory()
{
    static const QRegularExpression meterId(QStringLiteral("^[0-9A-Fa-f]{8}$"));
    if (m_options.arguments.size() != 1 || !meterId.match(m_options.arguments[0]).hasMatch()) {
        fail(UsageError, QStringLiteral("history takes one meter ID of 8 digits"));
        return;
    }
    const QString id = m_options.arguments[0].toUpper();
    QString place;
    std::optional<QList<archive::ArchivedReading>> readings = readArchive(id, &place);
    if (!readings)
        return;
    HistoryView view{std::move(*readings), m_options.record};
    if (view.rows().isEmpty()) {
        fail(NothingFound, QStringLiteral("%1 holds no read-outs of meter %2%3%4")
                               .arg(place, id,
                                    m_options.record ? QStringLiteral(" with a record %1").arg(*m_options.record) : QString(),
                                    WindowText(m_options)));
        return;
    }
    const DialogSettings &values = m_engines.settings.values;
    switch (m_options.format) {
    case OutputFormat::Text:
        WriteOut(FormatHistoryText(view));
        break;
    case OutputFormat::Json:
        WriteOut(FormatHistoryJson(view));
        break;
    case OutputFormat::Csv:
        WriteOut(FormatHistoryCsv(view, archive::CsvSeparator(values.exportSeparator), values.decimalSeparator));
        break;
    }
    finish(Success);
}

void CliSession::runArchiveExport()
{
    if (m_options.arguments != QStringList{QStringLiteral("export")}) {
        fail(UsageError, QStringLiteral("archive knows one action: archive export [--from DATE] [--to DATE]"));
        return;
    }
    QString place;
    const std::optional<QList<archive::ArchivedReading>> readings = readArchive(QString(), &place);
    if (!readings)
        return;
    if (readings->isEmpty()) {
        fail(NothingFound, QStringLiteral("%1 holds no read-outs%2").arg(place, WindowText(m_options)));
        return;
    }
    const DialogSettings &values = m_engines.settings.values;
    WriteOut(archive::ExportReadingsCsv(*readings, archive::CsvSeparator(values.exportSeparator), values.decimalSeparator));
    finish(Success);
}

QString CliSession::channelPlace() const
{
    return m_engines.channel.linkDescription();
}

void CliSession::openAndRun()
{
    Channel &channel = m_engines.channel;
    if (channel.traits().calledIn) {
        channel.ToggleListener(m_engines.settings.values.listenPort);
        if (!channel.ListenerOpen()) {
            failToOpen();
            return;
        }
        WriteErr(QStringLiteral("Waiting for a gateway on port %1...\n").arg(channel.listenerPort()));
        connect(&channel, &Channel::gatewayAccepted, this, &CliSession::runCommand, Qt::SingleShotConnection);
        return;
    }
    if (!channel.OpenChannel()) {
        failToOpen();
        return;
    }
    runCommand();
}

QString CliSession::channelFailure() const
{
    const LinkError &error = m_engines.channel.lastError();
    return error.failed() ? error.reason : QStringLiteral("the channel is busy with another run");
}

void CliSession::failToOpen()
{
    fail(ChannelError, QStringLiteral("cannot open %1: %2").arg(channelPlace(), channelFailure()));
}

void CliSession::runCommand()
{
    (this->*m_options.command->start)();
}

void CliSession::runScan()
{
    QString error;
    const std::optional<ScanRange> range = ParseScanRange(m_options.arguments, &error);
    if (!range) {
        fail(UsageError, error);
        return;
    }
    ScanRun &scan = m_engines.scan;
    m_engines.meterTable.ClearTable();
    m_followUps = true; // a meter's next telegrams add to its own entry
    connect(&scan, &ScanRun::scanEnded, this, [this](int answered) {
        // The scan ends from inside its last outcome: that outcome reaches this session only
        // after it, so the end is judged once events ran.
        QTimer::singleShot(0, this, [this, answered] { scanDone(answered); });
    });
    if (!scan.Start(range->first, range->last))
        failToOpen();
}

void CliSession::scanDone(int answered)
{
    if (failIfLinkLost())
        return;
    if (answered == 0) {
        fail(NothingFound, QStringLiteral("no meter answered at addresses %1..%2 on %3")
                               .arg(m_engines.scan.firstAddress())
                               .arg(m_engines.scan.lastAddress())
                               .arg(channelPlace()));
        return;
    }
    printResults();
    finish(Success);
}

void CliSession::runSearch()
{
    if (!m_options.arguments.isEmpty()) {
        fail(UsageError, QStringLiteral("search takes no arguments, only --order msb|lsb and --pattern PATTERN"));
        return;
    }
    const DigitPattern pattern =
        m_options.pattern.isEmpty() ? WildcardPattern() : *PatternFromText(m_options.pattern);
    m_engines.meterTable.ClearTable();
    if (!m_engines.secondarySearch.StartFrom(pattern)) {
        failToOpen();
        return;
    }
    whenIdle([this] {
        if (failIfLinkLost())
            return;
        if (m_results.isEmpty() && m_sharedIds.isEmpty()) {
            fail(NothingFound, QStringLiteral("no meter found by the secondary search%1 on %2")
                                   .arg(m_options.pattern.isEmpty() ? QString()
                                                                    : QStringLiteral(" inside ") + m_options.pattern,
                                        channelPlace()));
            return;
        }
        printResults();
        if (!m_sharedIds.isEmpty()) {
            fail(NothingFound, QStringLiteral("%1 of the IDs found on %2 answer for more than one meter: %3")
                                   .arg(m_sharedIds.size())
                                   .arg(channelPlace(), m_sharedIds.join(QStringLiteral(", "))));
            return;
        }
        finish(Success);
    });
}

QString CliSession::targetText(const MeterTarget &target) const
{
    return target.address ? QStringLiteral("address %1").arg(*target.address) : QStringLiteral("ID %1").arg(target.id);
}

bool CliSession::readMeter(const MeterTarget &target, bool full, std::function<void()> then)
{
    m_resultsBeforeRead = m_results.size();
    MeterTable &table = m_engines.meterTable;
    table.ClearTable();
    bool started = false;
    // SND_NKE goes before a read by address; a meter read at FDh is selected instead, and a
    // link reset after its deselection would only read it once more by its address.
    m_engines.singleRead.SetUseNke(m_options.nke && target.address);
    if (target.address) {
        const QString address = QString::number(*target.address);
        table.SetCell(1, MeterTable::ColAddress, address);
        table.SetRowSelected(1, true);
        table.SetSelectedMeter(QString(), address);
        SingleReadRun &read = m_engines.singleRead;
        started = full ? read.FullRead() : read.ReadSelected();
    } else {
        // The single find selects the meter, reads it at FDh and deselects it; the single
        // read takes the deselection's acknowledgement.
        table.SetCell(1, MeterTable::ColId, target.id);
        table.SetSelectedMeter(target.id, MeterTable::NoAddress);
        m_engines.secondaryFind.FindOne(target.id);
        started = m_engines.secondaryFind.running();
    }
    if (!started) {
        fail(ChannelError,
             QStringLiteral("cannot read %1 on %2: %3").arg(targetText(target), channelPlace(), channelFailure()));
        return false;
    }
    whenIdle(std::move(then));
    return true;
}

const MeterResult *CliSession::lastRead() const
{
    return m_results.size() > m_resultsBeforeRead ? &m_results.last() : nullptr;
}

void CliSession::runRead()
{
    QString error;
    if (m_options.arguments.size() != 1) {
        fail(UsageError, QStringLiteral("read takes one TARGET: a primary address of 0..250 or an 8-digit ID"));
        return;
    }
    const std::optional<MeterTarget> target = ParseTarget(m_options.arguments[0], &error);
    if (!target) {
        fail(UsageError, error);
        return;
    }
    m_target = *target;
    m_followUps = true;
    readMeter(m_target, m_options.full, [this] {
        if (!lastRead()) {
            fail(NothingFound, QStringLiteral("%1 from %2 on %3")
                                   .arg(m_damaged > 0 ? QStringLiteral("no usable answer") : QStringLiteral("no response"),
                                        targetText(m_target), channelPlace()));
            return;
        }
        printResults();
        if (!m_incomplete.isEmpty()) {
            fail(NothingFound, QStringLiteral("%1 on %2").arg(m_incomplete, channelPlace()));
            return;
        }
        finish(Success);
    });
}

namespace {
// The words of a configuration command: TARGET and its new value.
bool TwoArguments(const QStringList &arguments) { return arguments.size() == 2; }
} // namespace

void CliSession::runSetAddress()
{
    QString error;
    const QStringList &args = m_options.arguments;
    const std::optional<MeterTarget> target = TwoArguments(args) ? ParseTarget(args[0], &error) : std::nullopt;
    bool ok = false;
    const int newAddress = TwoArguments(args) ? args[1].toInt(&ok) : -1;
    if (!target || !ok || newAddress < 0 || newAddress > 249) {
        fail(UsageError, error.isEmpty() ? QStringLiteral("set-address wants TARGET and a new address of 0..249") : error);
        return;
    }
    m_target = *target;
    // The change goes to the meter selected by its ID; a meter named by its address is read
    // first to learn it.
    readMeter(m_target, false, [this, newAddress] {
        const MeterResult *meter = lastRead();
        if (!meter) {
            fail(NothingFound, QStringLiteral("no response from %1 on %2").arg(targetText(m_target), channelPlace()));
            return;
        }
        const QString id = meter->header.id;
        MeterTable &table = m_engines.meterTable;
        table.ClearTable();
        table.SetCell(1, MeterTable::ColId, id);
        table.SetRowSelected(1, true);
        table.SetSelectedMeter(id, meter->header.address);
        m_engines.configCommands.inputs.newAddress = newAddress;
        m_resultsBeforeRead = m_results.size();
        m_engines.configCommands.SetPrimaryAddress();
        // The engine reads the meter by its ID once it took the change; whatever came of
        // that, a read at the new address must give the same meter.
        whenIdle([this, id, oldAddress = meter->header.address, newAddress] {
            confirmNewAddress(id, oldAddress, newAddress);
        });
    });
}

void CliSession::confirmNewAddress(const QString &id, const QString &oldAddress, int newAddress)
{
    MeterTarget atNew;
    atNew.address = newAddress;
    readMeter(atNew, false, [this, id, oldAddress, newAddress] {
        const MeterResult *read = lastRead();
        if (read && read->header.id == id) {
            m_results = {*read};
            printResults();
            finish(Success);
            return;
        }
        // Not at the new address: the change failed only if the meter is where it was.
        MeterTarget atOld;
        atOld.address = oldAddress.toInt();
        readMeter(atOld, false, [this, id, oldAddress, newAddress] {
            const MeterResult *before = lastRead();
            if (before && before->header.id == id)
                fail(NothingFound, QStringLiteral("the meter %1 did not take the primary address %2: it still answers at %3 on %4")
                                       .arg(id)
                                       .arg(newAddress)
                                       .arg(oldAddress, channelPlace()));
            else
                fail(NothingFound, QStringLiteral("no meter %1 answers at the new address %2 nor at the old address %3 on %4")
                                       .arg(id)
                                       .arg(newAddress)
                                       .arg(oldAddress, channelPlace()));
        });
    });
}

void CliSession::runSetId()
{
    QString error;
    const QStringList &args = m_options.arguments;
    const std::optional<MeterTarget> target = TwoArguments(args) ? ParseTarget(args[0], &error) : std::nullopt;
    const bool newIdOk = TwoArguments(args) && args[1].size() == 8
        && std::all_of(args[1].cbegin(), args[1].cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (!target || !newIdOk) {
        fail(UsageError, error.isEmpty() ? QStringLiteral("set-id wants TARGET and a new ID of 8 digits") : error);
        return;
    }
    m_target = *target;
    const QString newId = args[1];
    // The change goes to the meter's primary address; a meter named by its ID is read first
    // to learn it.
    readMeter(m_target, false, [this, newId] {
        const MeterResult *meter = lastRead();
        if (!meter) {
            fail(NothingFound, QStringLiteral("no response from %1 on %2").arg(targetText(m_target), channelPlace()));
            return;
        }
        const QString address = meter->header.address;
        MeterTable &table = m_engines.meterTable;
        table.ClearTable();
        table.SetCell(1, MeterTable::ColAddress, address);
        table.SetRowSelected(1, true);
        table.SetSelectedMeter(meter->header.id, address);
        m_engines.configCommands.inputs.newId = newId;
        m_resultsBeforeRead = m_results.size();
        // The command reads the meter again once it acknowledged: that answer confirms.
        m_engines.configCommands.SetId();
        whenIdle([this, newId, address] {
            const MeterResult *after = lastRead();
            if (!after || after->header.id != newId) {
                fail(NothingFound, QStringLiteral("the meter at address %1 did not take the ID %2 on %3")
                                       .arg(address, newId, channelPlace()));
                return;
            }
            m_results = {*after};
            printResults();
            finish(Success);
        });
    });
}

void CliSession::runSetBaud()
{
    QString error;
    const QStringList &args = m_options.arguments;
    const std::optional<MeterTarget> target = TwoArguments(args) ? ParseTarget(args[0], &error) : std::nullopt;
    if (!target) {
        fail(UsageError, error.isEmpty() ? QStringLiteral("set-baud wants TARGET and a speed") : error);
        return;
    }
    if (!BaudCode(args[1]) || args[1] == u"9600") {
        fail(UsageError, QStringLiteral("set-baud: %1 is no speed a meter can be set to (300, 2400, 4800...)").arg(args[1]));
        return;
    }
    m_target = *target;
    const QString baud = args[1];
    readMeter(m_target, false, [this, baud] {
        const MeterResult *meter = lastRead();
        if (!meter) {
            fail(NothingFound, QStringLiteral("no response from %1 on %2").arg(targetText(m_target), channelPlace()));
            return;
        }
        const QString address = meter->header.address;
        const QString id = meter->header.id;
        MeterTable &table = m_engines.meterTable;
        table.ClearTable();
        table.SetCell(1, MeterTable::ColAddress, address);
        table.SetRowSelected(1, true);
        table.SetSelectedMeter(id, address);
        m_engines.configCommands.inputs.baud = baud;
        m_engines.configCommands.SetBaud();
        whenIdle([this, id, address, baud] {
            // The meter answers at its new speed from now on: the serial line follows it for
            // the confirming read (the other channels' line speed is the adapter's own).
            LiveSettings &live = m_engines.settings;
            if (live.values.comSpeed != baud && m_engines.channel.traits().lineSpeedFromSettings) {
                DialogSettings values = live.values;
                values.comSpeed = baud;
                live.setValues(values);
                m_engines.channel.ReleaseChannel();
            }
            MeterTarget confirm;
            confirm.address = address.toInt();
            readMeter(confirm, false, [this, id, address, baud] {
                const MeterResult *read = lastRead();
                if (!read || read->header.id != id) {
                    fail(NothingFound, QStringLiteral("the meter %1 at address %2 does not answer at %3 Bd on %4")
                                           .arg(id, address, baud, channelPlace()));
                    return;
                }
                m_results = {*read};
                printResults();
                finish(Success);
            });
        });
    });
}

bool CliSession::busy() const
{
    return m_engines.singleRead.running() || m_engines.secondaryFind.running() || m_engines.selectedRows.running()
        || m_engines.secondarySearch.running() || m_engines.scan.running();
}

void CliSession::whenIdle(std::function<void()> then)
{
    m_whenIdle = std::move(then);
    onRunFinished();
}

void CliSession::onRunFinished()
{
    // One run hands over to the next after it says it finished: look once events ran.
    QTimer::singleShot(0, this, [this] {
        if (!m_whenIdle || busy() || m_done)
            return;
        std::function<void()> then = std::move(m_whenIdle);
        m_whenIdle = nullptr;
        if (failIfLinkLost())
            return;
        then();
    });
}

void CliSession::printResults()
{
    switch (m_options.format) {
    case OutputFormat::Text:
        WriteOut(FormatText(m_results, m_options.full));
        break;
    case OutputFormat::Json:
        WriteOut(FormatJson(m_results, m_options.full));
        break;
    case OutputFormat::Csv:
        WriteOut(FormatCsv(m_engines.meterTable, m_engines.settings.values));
        break;
    }
}

void CliSession::showProgress()
{
    if (!m_stderrTerminal || m_done)
        return;
    const RunProgress &progress = m_engines.progress;
    if (!progress.visible) {
        if (m_progressShown)
            WriteErr(QStringLiteral("\r\033[K"));
        m_progressShown = false;
        return;
    }
    const ScanRun &scan = m_engines.scan;
    const QString text = scan.running()
        ? QStringLiteral("scan: address %1 of %2..%3, %4 found")
              .arg(scan.ScanAddress())
              .arg(scan.firstAddress())
              .arg(scan.lastAddress())
              .arg(m_results.size())
        : QStringLiteral("%1 of %2").arg(progress.value).arg(progress.maximum);
    WriteErr(QStringLiteral("\r\033[K") + text);
    m_progressShown = true;
}

void CliSession::fail(int status, const QString &message)
{
    if (m_done)
        return;
    if (m_progressShown)
        WriteErr(QStringLiteral("\r\033[K"));
    m_progressShown = false;
    WriteErr(QStringLiteral("ravset-cli: ") + message + QLatin1Char('\n'));
    finish(status);
}

void CliSession::finish(int status)
{
    if (m_done)
        return;
    m_done = true;
    m_engines.channel.ReleaseChannel();
    // Everything the command read is written before the tool ends; the archive's own log
    // lines reach the log from its thread.
    m_engines.archive.waitUntilWritten();
    QCoreApplication::processEvents();
    if (!m_options.logFile.isEmpty()) {
        QString error;
        if (!WriteTextLines(m_options.logFile, m_logLines, &error)) {
            WriteErr(QStringLiteral("ravset-cli: cannot write the log file %1: %2\n").arg(m_options.logFile, error));
            status = std::max(status, int(NothingFound));
        }
    }
    QTimer::singleShot(0, this, [this, status] {
        // Last, once the outcome that ended the command has been told too.
        if (m_damaged > 0)
            WriteErr(QStringLiteral("ravset-cli: %1 damaged %2 in all\n")
                         .arg(m_damaged)
                         .arg(m_damaged == 1 ? QStringLiteral("answer") : QStringLiteral("answers")));
        Q_EMIT finished(status);
    });
}

} // namespace ravset::cli
