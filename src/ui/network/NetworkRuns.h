#pragma once
#include <QObject>
#include <QString>

namespace ravset {

class BatchRuns;
class Channel;
class FullReport;
class MeterTable;
class MeterTablePanel;
class ResponseDecoder;
class ResponseEngine;
class RunProgress;
class SearchPanel;
class ShellContext;
class TForm11;
class TFormFullMbus;

// The status bar's line at the end of a scan: "Scan ended: 3 meters answered in 12.4 s".
QString ScanSummary(int answered, qint64 elapsedMs);

// The network engine objects the page drives.
struct NetworkEngines {
    Channel &channel;
    MeterTable &meterTable;
    FullReport &fullReport;
    ResponseDecoder &decoder;
    RunProgress &progress;
    ResponseEngine &responseEngine;
    BatchRuns &batchRuns;
};

// Binds the page "M-bus devices" and the search group to the network engine: the scan
// button with its table question, the reads and batch runs, the progress bar and the
// controls a run disables, the table's CSV file, and the report window of full reads.
class NetworkRuns : public QObject {
    Q_OBJECT
public:
    NetworkRuns(TForm11 &window, ShellContext &context, const NetworkEngines &engines, SearchPanel &search,
                MeterTablePanel &page);

    TFormFullMbus *reportWindow() const { return m_report; }

    // `Butt_find_primary`: starts a scan, or stops the one running.
    void FindPrimary();
    void StartScan();
    // Export and import of the meter table (buttons, menu items, Ctrl+S / Ctrl+L).
    void ExportTable(const QString &proposedName = QStringLiteral("meters_data.csv"));
    void ImportTable();
    // Reads the file into the cleared table; the message boxes on failures.
    void LoadTableFile(const QString &fileName);

private:
    // Enables or disables the controls the running runs lock.
    void refreshLocks();
    // The scan button's caption after the texts were applied again.
    void showScanState();
    void showProgress();
    void restoreReadAllCaption();

    TForm11 &m_window;
    ShellContext &m_context;
    NetworkEngines m_engines;
    SearchPanel &m_search;
    MeterTablePanel &m_page;
    TFormFullMbus *m_report = nullptr;
    bool m_scanRunning = false;
    bool m_readAllRunning = false;
    bool m_selectedRunRunning = false;
    bool m_configurationRun = false; // a selected-rows run of a configuration job
};

} // namespace ravset
