#include "ui/network/NetworkRuns.h"
#include "ui/network/RunStatusLines.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "engine/decode/FullReport.h"
#include "engine/network/ResponseDecoder.h"
#include "engine/link/Channel.h"
#include "engine/network/MeterTable.h"
#include "engine/network/ReadAllRun.h"
#include "engine/network/RunProgress.h"
#include "engine/network/ScanRun.h"
#include "engine/network/SelectedRowsRun.h"
#include "engine/network/SingleReadRun.h"
#include "engine/shell/ShellContext.h"
#include "protocol/shell/FileWrite.h"
#include "protocol/network/MeterCsv.h"
#include "ui/decode/TFormFullMbus.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/SearchPanel.h"
#include "ui/shell/Panel.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/TForm11.h"

namespace ravset {

namespace {
const QString SaveErrorTitle = QStringLiteral("Error saving file");
} // namespace

QString ScanSummary(int answered, qint64 elapsedMs)
{
    return QStringLiteral("Scan ended: %1 %2 answered in %3 s")
        .arg(answered)
        .arg(answered == 1 ? QStringLiteral("meter") : QStringLiteral("meters"))
        .arg(QString::number(double(elapsedMs) / 1000.0, 'f', 1));
}

NetworkRuns::NetworkRuns(TForm11 &window, ShellContext &context, const NetworkEngines &engines, SearchPanel &search,
                         MeterTablePanel &page, RunStatusLines &status)
    : QObject(&window), m_window(window), m_context(context), m_engines(engines), m_search(search), m_page(page)
{
    const NetworkEngines &ctx = m_engines;
    MeterGridView *grid = page.Grid_bmeters;
    m_report = new TFormFullMbus(context, ctx.fullReport, &window);

    connect(search.Butt_find_primary, &QPushButton::clicked, this, &NetworkRuns::FindPrimary);
    // Queued: the scan starts after the greeting packet has been handled.
    connect(&ctx.channel, &Channel::autoPrimaryScanRequested, this, &NetworkRuns::StartScan, Qt::QueuedConnection);
    ScanRun &scan = ctx.scan;
    connect(&scan, &BusRun::started, this, [this] { showScanButton(true); });
    connect(&scan, &BusRun::finished, this, [this] { showScanButton(false); });
    connect(&scan, &ScanRun::scanEnded, this, [this](int answered, qint64 elapsedMs) {
        m_window.setStatusText(1, ScanSummary(answered, elapsedMs));
    });
    connect(&scan, &ScanRun::rangeSwapped, this, [&search](int first, int last) {
        search.UD_address_min->setValue(first);
        search.UD_address_max->setValue(last);
    });
    // The panel puts its captions back on every activation and language change: keep "Stop"
    // while scanning.
    connect(&search, &Panel::retranslated, this, &NetworkRuns::showScanState);

    SingleReadRun &reads = ctx.singleRead;
    connect(page.Check_nke, &QCheckBox::toggled, this, [&scan, &reads](bool on) {
        scan.SetUseNke(on);
        reads.SetUseNke(on);
    });
    connect(page.Check_broadcast, &QCheckBox::toggled, &reads, &SingleReadRun::SetBroadcast);
    auto readSelected = [&reads, &status] {
        status.carryOut(QStringLiteral("Read selected"), RunStatusLines::Confirm::Answer, {}, [&reads] { reads.ReadSelected(); });
    };
    connect(page.Butt_readonce, &QPushButton::clicked, &reads, readSelected);
    connect(grid, &MeterGridView::readSelectedRequested, &reads, readSelected);
    connect(grid, &MeterGridView::fullReadRequested, &reads, [&reads, &status] {
        status.carryOut(QStringLiteral("Full read"), RunStatusLines::Confirm::Answer, {}, [&reads] { reads.FullRead(); });
    });
    connect(page.Butt_readall, &QPushButton::clicked, &ctx.readAll, &ReadAllRun::Start);
    connect(grid, &MeterGridView::readAllRequested, &ctx.readAll, &ReadAllRun::Start);
    connect(&ctx.decoder, &ResponseDecoder::reportWritten, m_report, &TFormFullMbus::ShowReport);

    connect(&ctx.readAll, &BusRun::finished, this, &NetworkRuns::restoreReadAllCaption);
    connect(&ctx.selectedRows, &BusRun::finished, this, &NetworkRuns::restoreReadAllCaption);
    connect(&ctx.progress, &RunProgress::changed, this, &NetworkRuns::showProgress);

    auto exportTable = [this] { ExportTable(); };
    connect(page.Butt_save_data, &QPushButton::clicked, this, exportTable);
    connect(grid, &MeterGridView::exportRequested, this, exportTable);
    connect(window.Save1, &QAction::triggered, this, exportTable);
    connect(page.Butt_load_data, &QPushButton::clicked, this, &NetworkRuns::ImportTable);
    connect(grid, &MeterGridView::importRequested, this, &NetworkRuns::ImportTable);
    connect(window.Open1, &QAction::triggered, this, &NetworkRuns::ImportTable);
}

void NetworkRuns::showScanButton(bool running)
{
    // Not the panel's "Find": after a scan the Italian caption is "Cerca".
    m_search.Butt_find_primary->setText(running ? QStringLiteral("Stop") : tr("Find", "after a scan"));
}

void NetworkRuns::showScanState()
{
    if (m_engines.scan.running())
        m_search.Butt_find_primary->setText(QStringLiteral("Stop"));
}

void NetworkRuns::restoreReadAllCaption()
{
    // Not the panel's "Read all meters": after a batch run the Italian caption is longer.
    m_page.Butt_readall->setText(tr("Read all meters", "after a batch run"));
}

void NetworkRuns::showProgress()
{
    const RunProgress &p = m_engines.progress;
    QProgressBar *bar = m_window.ProgressBar1;
    // An empty range would turn the bar into a busy indicator: a one-address scan shows an empty bar.
    bar->setRange(p.minimum, qMax(p.minimum + 1, p.maximum));
    bar->setValue(p.value);
    bar->setVisible(p.visible);
}

void NetworkRuns::FindPrimary()
{
    if (m_engines.scan.running()) {
        m_engines.scan.Stop();
        return;
    }
    StartScan();
}

void NetworkRuns::StartScan()
{
    ScanRun &scan = m_engines.scan;
    SearchPanel &search = m_search;
    if (scan.running() || !search.rangeEntered())
        return;
    // A typed address stays as typed: one outside the bus's range is refused, not cut.
    if (!search.UD_address_min->inDesignedRange() || !search.UD_address_max->inDesignedRange()) {
        m_context.log.LogAdd(QStringLiteral("Incorrect scan range, addresses must be 0..255..."));
        return;
    }
    if (!DecideAboutTable(scan))
        return;
    scan.Start(search.UD_address_min->value(), search.UD_address_max->value());
}

bool NetworkRuns::DecideAboutTable(const BusRun &run)
{
    if (!run.canStart())
        return true;
    if (m_engines.scan.ClearsTableWithoutAsking()) {
        m_engines.meterTable.ClearTable();
        return true;
    }
    const QMessageBox::StandardButton answer = PromptsOf(m_context).askYesNoCancel(
        &m_window, tr("Clear confirmation"), tr("Do you want to clear the table?"), QMessageBox::Warning);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::Yes)
        m_engines.meterTable.ClearTable();
    return true;
}

void NetworkRuns::ExportTable(const QString &proposedName)
{
    Prompter &prompts = PromptsOf(m_context);
    QString name = prompts.saveFileName(&m_window, QStringLiteral("Save"),
                                        QDir(m_context.workingFolder()).filePath(proposedName),
                                        QStringLiteral("CSV files (*.csv);;TXT files (*.txt)"));
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    const MeterTable &table = m_engines.meterTable;
    QVector<QStringList> rows;
    for (int r = 1; r < table.gridRowCount(); ++r)
        rows.append(table.Row(r));
    const DialogSettings &values = m_context.settings.values;
    const QByteArray text = metercsv::ExportTableText(rows, values.exportSeparator, values.decimalSeparator);
    if (!WriteWholeFile(name, text))
        prompts.tell(&m_window, SaveErrorTitle,
                     QStringLiteral("File cannot be written, no rights!\nContact administrator."),
                     QMessageBox::Critical);
}

void NetworkRuns::ImportTable()
{
    const QString name = PromptsOf(m_context).openFileName(&m_window, QStringLiteral("Open"), m_context.workingFolder(),
                                                           QStringLiteral("CSV (*.csv);;TXT (*.txt)"));
    if (name.isEmpty())
        return;
    LoadTableFile(name);
}

void NetworkRuns::LoadTableFile(const QString &fileName)
{
    MeterTable &table = m_engines.meterTable;
    Prompter &prompts = PromptsOf(m_context);
    const QString fileError = QStringLiteral("File Error");
    // The file is read and checked whole before the table is touched: a wrong file leaves
    // the table as it was.
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly)) {
        prompts.tell(&m_window, fileError, QStringLiteral("You chose wrong file for import!\nContact administrator!"),
                     QMessageBox::Warning);
        return;
    }
    const QByteArray text = file.read(metercsv::MaxTableFileBytes + 1);
    const QString separator = m_context.settings.values.exportSeparator;
    metercsv::TableFileFault fault;
    if (text.size() > metercsv::MaxTableFileBytes)
        fault = {0, QStringLiteral("it is larger than %1 bytes").arg(metercsv::MaxTableFileBytes)};
    else
        fault = metercsv::CheckTableText(text, separator);
    if (fault.refused()) {
        const QString where = fault.line > 0 ? QStringLiteral("line %1: ").arg(fault.line) : QString();
        prompts.tell(&m_window, fileError,
                     QStringLiteral("%1 is not a meter table:\n%2%3.\n\nNothing was loaded; the table is as it was.")
                         .arg(QDir::toNativeSeparators(fileName), where, fault.reason),
                     QMessageBox::Warning);
        return;
    }
    int filled = 0;
    for (int r = 1; r < table.gridRowCount(); ++r)
        filled += table.Row(r).join(QString()).isEmpty() ? 0 : 1;
    if (filled > 0
        && !prompts.askYesNo(&m_window, tr("Load table"),
                             tr("Replace the %1 rows of the table with the rows of %2?")
                                 .arg(filled)
                                 .arg(QFileInfo(fileName).fileName()),
                             QMessageBox::Warning))
        return;
    table.ClearTable();
    table.SetDataRows(metercsv::ParseTableText(text, separator).rows, false);
}

} // namespace ravset
