#include "ui/network/SearchRuns.h"

#include <QLineEdit>
#include <QPushButton>

#include "engine/link/Channel.h"
#include "engine/network/SecondaryFind.h"
#include "engine/network/SecondarySearch.h"
#include "engine/shell/ActivityLog.h"
#include "ui/network/NetworkRuns.h"
#include "ui/network/RunStatusLines.h"
#include "ui/network/SearchPanel.h"
#include "ui/shell/TForm11.h"

namespace ravset {

namespace {
const QString AllMeters = QStringLiteral("FFFFFFFF");
}

SearchRuns::SearchRuns(TForm11 &window, ActivityLog &log, Channel &channel, SecondaryFind &find,
                       SecondarySearch &search, SearchPanel &panel, NetworkRuns &networkRuns, RunStatusLines &status)
    : QObject(&window), m_log(log), m_find(find), m_search(search), m_panel(panel), m_networkRuns(networkRuns),
      m_status(status)
{
    connect(panel.Butt_find_id, &QPushButton::clicked, this, &SearchRuns::Find);
    connect(panel.Butt_find_all, &QPushButton::clicked, this, &SearchRuns::FindAll);
    connect(panel.Edit_id, &QLineEdit::returnPressed, this, &SearchRuns::Find);
    connect(panel.Button1, &QPushButton::clicked, &search, [&search, &status] {
        status.stopRequested(search);
        search.StopSearch();
    });
    connect(&search, &BusRun::started, panel.Button1, &QWidget::show);
    connect(&search, &BusRun::finished, panel.Button1, &QWidget::hide);
    // After the greeting packet is handled, like the automatic primary scan.
    connect(&channel, &Channel::autoSecondarySearchRequested, this, [this] { StartFullSearch(); },
            Qt::QueuedConnection);
    connect(&window, &TForm11::closing, &search, &SecondarySearch::StopAndWait);
}

void SearchRuns::Find()
{
    const QString text = m_panel.Edit_id->text();
    if (text.size() != 8) {
        m_log.LogAdd(QStringLiteral("Incorrect ID entered"));
        return;
    }
    if (text == AllMeters) {
        StartFullSearch();
        return;
    }
    m_status.carryOut(QStringLiteral("Find ") + text, RunStatusLines::Confirm::Answer, text,
                      [this, &text] { m_find.FindOne(text); });
}

void SearchRuns::FindAll()
{
    m_panel.Edit_id->setText(AllMeters);
    Find();
}

bool SearchRuns::StartFullSearch()
{
    if (m_search.running() || !m_networkRuns.DecideAboutTable(m_search))
        return false;
    return m_search.Start();
}

} // namespace ravset
