#include "CliSession.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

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
    : QObject(parent), m_engines(engines), m_options(options), m_stderrTerminal(::isatty(STDERR_FILENO) == 1)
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
}

void CliSession::start()
{
    QTimer::singleShot(0, this, [this] {
        if (!applySettings())
            return;
        applyChannelOptions();
        openAndRun();
    });
}

bool CliSession::applySettings()
{
    LiveSettings &live = m_engines.settings;
    if (!m_options.settingsFile.isEmpty()) {
        QFile file(m_options.settingsFile);
        if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly)) {
            fail(UsageError, QStringLiteral("cannot read the settings file %1: %2")
                                 .arg(m_options.settingsFile,
                                      QFileInfo(file).exists() && !QFileInfo(file).isFile()
                                          ? QStringLiteral("not a file")
                                          : file.errorString()));
            return false;
        }
        file.close();
        const IniFile ini = IniFile::load(m_options.settingsFile);
        live.setValues(ReadDialogSettings(ini));
        m_engines.window = ReadWindowSettings(ini, m_engines.programFolder());
        live.setResponseTimeoutMs(std::clamp(m_engines.window.timeout, 300, 30000));
    }
    if (!m_options.logFile.isEmpty()) {
        // Checked before the bus is touched, so a log that cannot be written stops nothing halfway.
        QString error;
        if (!WriteWholeFile(m_options.logFile, QByteArray(), &error)) {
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
    // The command is what runs: a gateway's greeting starts no scan or search of its own.
    values.autoMbus = values.autoSecondary = values.autoKelda = false;
    // A meter of several telegrams gives them all.
    values.multiTelegram = true;
    live.setValues(values);
    if (m_options.timeoutMs)
        live.setResponseTimeoutMs(*m_options.timeoutMs);
    m_engines.scan.SetUseNke(m_options.nke);
    m_engines.singleRead.SetUseNke(m_options.nke);
}

QString CliSession::channelPlace() const
{
    const DialogSettings &values = m_engines.settings.values;
    switch (SelectedChannel(values)) {
    case ChannelKind::LanAdapter:
        return QStringLiteral("the LAN adapter at ") + values.remoteIp + QLatin1Char(':') + values.remotePort;
    case ChannelKind::TolvarClient:
        return QStringLiteral("the Tolvar-2 server at ") + values.remoteIp + QLatin1Char(':') + values.remotePort;
    case ChannelKind::GatewayListener:
        return QStringLiteral("the gateway listener on port ") + values.listenPort;
    case ChannelKind::Serial:
        break;
    }
    return QStringLiteral("the serial port ") + values.comName;
}

void CliSession::openAndRun()
{
    Channel &channel = m_engines.channel;
    const qsizetype linesBefore = m_logLines.size();
    const auto reason = [&] {
        return m_logLines.size() > linesBefore ? m_logLines.last() : QStringLiteral("no reason given");
    };
    if (channel.selected() == ChannelKind::GatewayListener) {
        channel.ToggleListener(m_engines.settings.values.listenPort);
        if (!channel.ListenerOpen()) {
            fail(ChannelError, QStringLiteral("cannot open %1: %2").arg(channelPlace(), reason()));
            return;
        }
        WriteErr(QStringLiteral("Waiting for a gateway on port %1...\n").arg(channel.listenerPort()));
        connect(&channel, &Channel::gatewayAccepted, this, &CliSession::runCommand, Qt::SingleShotConnection);
        return;
    }
    if (!channel.OpenChannel()) {
        fail(ChannelError, QStringLiteral("cannot open %1: %2").arg(channelPlace(), reason()));
        return;
    }
    runCommand();
}

void CliSession::runCommand()
{
    if (m_options.command == u"scan")
        startScan();
    else
        startRead();
}

void CliSession::startScan()
{
    QString error;
    const std::optional<ScanRange> range = ParseScanRange(m_options.arguments, &error);
    if (!range) {
        fail(UsageError, error);
        return;
    }
    ScanRun &scan = m_engines.scan;
    m_engines.meterTable.ClearTable();
    connect(&scan, &ScanRun::scanEnded, this, [this](int answered) {
        if (answered == 0) {
            fail(NothingFound, QStringLiteral("no meter answered at addresses %1..%2 on %3")
                                   .arg(m_engines.scan.firstAddress())
                                   .arg(m_engines.scan.lastAddress())
                                   .arg(channelPlace()));
            return;
        }
        printResults();
        finish(Success);
    });
    if (!scan.Start(range->first, range->last))
        fail(ChannelError, QStringLiteral("cannot open %1: %2").arg(channelPlace(), m_engines.log.lastLine()));
}

void CliSession::startRead()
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
    MeterTable &table = m_engines.meterTable;
    table.ClearTable();
    SingleReadRun &read = m_engines.singleRead;
    connect(&read, &BusRun::finished, this, &CliSession::readEnded);
    if (m_target.address) {
        const QString address = QString::number(*m_target.address);
        table.SetCell(1, MeterTable::ColAddress, address);
        table.SetRowSelected(1, true);
        table.SetSelectedMeter(QString(), address);
        const bool started = m_options.full ? read.FullRead() : read.ReadSelected();
        if (!started)
            fail(ChannelError, QStringLiteral("cannot read address %1 on %2: %3")
                                   .arg(address, channelPlace(), m_engines.log.lastLine()));
        return;
    }
    // By its ID: the single find selects the meter, reads it at FDh and deselects it; the
    // deselection's acknowledgement is taken by the single read, whose end is the end.
    table.SetCell(1, MeterTable::ColId, m_target.id);
    table.SetSelectedMeter(m_target.id, MeterTable::NoAddress);
    SecondaryFind &find = m_engines.secondaryFind;
    connect(&find, &SecondaryFind::runningChanged, this, [this](bool running) {
        if (running)
            return;
        // The find hands over to the single read after it says it stopped.
        QTimer::singleShot(0, this, [this] {
            if (!m_engines.singleRead.running())
                readEnded();
        });
    });
    find.FindOne(m_target.id);
    if (!find.running() && !m_done)
        fail(ChannelError, QStringLiteral("cannot read %1 on %2: %3")
                               .arg(m_target.id, channelPlace(), m_engines.log.lastLine()));
}

void CliSession::readEnded()
{
    if (m_done)
        return;
    if (m_results.isEmpty()) {
        const QString meter = m_target.address ? QStringLiteral("address %1").arg(*m_target.address)
                                               : QStringLiteral("ID %1").arg(m_target.id);
        fail(NothingFound, QStringLiteral("no response from %1 on %2").arg(meter, channelPlace()));
        return;
    }
    printResults();
    finish(Success);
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
    if (!m_options.logFile.isEmpty()) {
        QString error;
        if (!WriteTextLines(m_options.logFile, m_logLines, &error)) {
            WriteErr(QStringLiteral("ravset-cli: cannot write the log file %1: %2\n").arg(m_options.logFile, error));
            status = std::max(status, int(NothingFound));
        }
    }
    QTimer::singleShot(0, this, [this, status] { Q_EMIT finished(status); });
}

} // namespace ravset::cli
