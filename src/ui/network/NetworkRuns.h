#pragma once
#include <QObject>
#include <QString>

namespace ravset {

class BusRun;
class Channel;
class FullReport;
class MeterTable;
class MeterTablePanel;
class ReadAllRun;
class ResponseDecoder;
class RunStatusLines;
class RunProgress;
class ScanRun;
class SearchPanel;
class SelectedRowsRun;
class SingleReadRun;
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
    ScanRun &scan;
    ReadAllRun &readAll;
    SelectedRowsRun &selectedRows;
    SingleReadRun &singleRead;
};

// Binds the page "M-bus devices" and the search group to the network runs: the scan button
// with its table question, the reads and batch runs, the progress bar, the scan's summary
// in the status bar, the table's CSV file, and the report window of full reads. What a run
// locks is the arbiter's (the panels bind their controls to it).
class NetworkRuns : public QObject {
    Q_OBJECT
public:
    NetworkRuns(TForm11 &window, ShellContext &context, const NetworkEngines &engines, SearchPanel &search,
                MeterTablePanel &page, RunStatusLines &status);

    TFormFullMbus *reportWindow() const { return m_report; }

    // `Butt_find_primary`: starts a scan, or stops the one running.
    void FindPrimary();
    void StartScan();
    // The table question of a scan or full search (`run`): cleared without asking for a new
    // gateway's first packet, otherwise Yes/No/Cancel. False for Cancel. Neither asked nor
    // cleared while the arbiter would refuse `run`: its start then says why.
    bool DecideAboutTable(const BusRun &run);
    // Export and import of the meter table (buttons, menu items, Ctrl+S / Ctrl+L).
    void ExportTable(const QString &proposedName = QStringLiteral("meters_data.csv"));
    void ImportTable();
    // Reads the file into the cleared table; the message boxes on failures.
    void LoadTableFile(const QString &fileName);

private:
    void showScanButton(bool running);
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
};

} // namespace ravset
