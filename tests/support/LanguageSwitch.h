#pragma once
// The language chosen from the main window's menu in the middle of a run, as a technician
// would while the bus is busy.
#include <QAction>

#include "engine/bus/BusRun.h"
#include "ui/shell/TForm11.h"

namespace ravset::testing {

// Picks Language > Italian (or English) while `run` runs. True when the run was running
// before and still runs after the switch, with the chosen item ticked: the main window's
// texts change at once, the other windows on Qt's posted LanguageChange (wait for those).
inline bool SwitchLanguageDuring(TForm11 &window, bool italian, const BusRun &run)
{
    if (!run.running())
        return false;
    (italian ? window.Italian1 : window.English1)->trigger();
    return run.running() && window.English1->isChecked() == !italian && window.Italian1->isChecked() == italian;
}

} // namespace ravset::testing
