#pragma once
#include <QObject>

namespace ravset {

class ActivityLog;
class Channel;
class NetworkRuns;
class RunStatusLines;
class SearchPanel;
class SecondaryFind;
class SecondarySearch;
class TForm11;

// Binds the secondary-address controls of the search group to the search engines: "Find"
// (one meter, or the full search for FFFFFFFF), "Find all", "Stop secondary", the gateway
// greeting's automatic search, and the window's close, which stops a running search and
// waits for its finish.
class SearchRuns : public QObject {
    Q_OBJECT
public:
    SearchRuns(TForm11 &window, ActivityLog &log, Channel &channel, SecondaryFind &find, SecondarySearch &search,
               SearchPanel &panel, NetworkRuns &networkRuns, RunStatusLines &status);

    // `Butt_find_id`.
    void Find();
    // `Butt_find_all`: "FFFFFFFF" into `Edit_id`, then Find.
    void FindAll();
    // The full search after the table question; false when it did not start.
    bool StartFullSearch();

private:
    ActivityLog &m_log;
    SecondaryFind &m_find;
    SecondarySearch &m_search;
    SearchPanel &m_panel;
    NetworkRuns &m_networkRuns;
    RunStatusLines &m_status;
};

} // namespace ravset
