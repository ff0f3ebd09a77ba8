#include "app/MainWindow.h"

#include "app/AppContext.h"
#include <QCheckBox>

#include "ui/archive/THistory.h"
#include "ui/config/ConfigPanel.h"
#include "ui/decode/TFormFullMbus.h"
#include "ui/link/CustomCommandPanel.h"
#include "ui/link/LinkWiring.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/NetworkRuns.h"
#include "ui/network/RunStatusLines.h"
#include "ui/network/SearchPanel.h"
#include "ui/network/SearchRuns.h"
#include "ui/network/MeterGridView.h"
#include "ui/ravelin/RavelinMeterPanel.h"
#include "ui/ravelin/RavelinPanel.h"
#include "ui/shell/LockBinder.h"
#include "ui/shell/LogPanel.h"
#include "ui/tamrix/RadioGridView.h"
#include "ui/tamrix/TamrixPanel.h"

namespace ravset {

MainWindow::MainWindow(AppContext &context, QWidget *parent) : TForm11(context, parent), m_context(context)
{
    searchPanel = new SearchPanel(context);
    addPanel(searchPanel, Place::TopLeft);
    ravelinPanel = new RavelinPanel(context, context.ravelin, context.ravelinTable);
    addPanel(ravelinPanel, Place::TopRight);
    meterTablePanel = new MeterTablePanel(context, context.meterTable);
    addPanel(meterTablePanel, Place::DevicesPage);
    ravelinMeterPanel = new RavelinMeterPanel(context, context.ravelin, context.ravelinTable, context.meterTable);
    addPanel(ravelinMeterPanel, Place::DevicesPageSide);
    configPanel = new ConfigPanel(context, context.configCommands, context.autoAddressing);
    addPanel(configPanel, Place::DevicesPageSideTop);
    tamrixPanel = new TamrixPanel(context, TamrixEngines{context.tamrix, context.radioTable, context.acquisition,
                                                         context.programmingRun, context.customCommand, context.meterTable,
                                                         context.fullReport});
    addPage(tamrixPanel, QStringLiteral("   Wireless receiver Tamrix   "));
    TabSheet5 = tamrixPanel;
    customCommandPanel = new CustomCommandPanel(context, context.customCommand, context.channel);
    addPanel(customCommandPanel, Place::BottomLeft);
    logPanel = new LogPanel(context);
    addPanel(logPanel, Place::Log);

    // Each panel binds the controls a run may lock; they follow the arbiter from here on.
    auto *locks = new LockBinder(context.arbiter, this);
    for (Panel *panel : std::initializer_list<Panel *>{searchPanel, ravelinPanel, meterTablePanel, ravelinMeterPanel, configPanel,
                                                       tamrixPanel, customCommandPanel, logPanel})
        panel->bindLocks(*locks);
    // The Tools items are the window's own; the user's rights lock them.
    locks->bind(Users1, Lock::Users1);
    locks->bind(Settings1, Lock::Settings1);

    const NetworkEngines network{context.channel,  context.meterTable, context.fullReport, context.decoder,
                                 context.progress, context.scan,       context.readAll,    context.selectedRows,
                                 context.singleRead};
    runStatus = new RunStatusLines(*this, context.arbiter, context.decoder, context.meterTable);
    networkRuns = new NetworkRuns(*this, context, network, *searchPanel, *meterTablePanel, *runStatus);
    searchRuns = new SearchRuns(*this, context.log, context.channel, context.secondaryFind, context.secondarySearch,
                                *searchPanel, *networkRuns, *runStatus);
    configPanel->setStatusLines(runStatus);
    connect(&context.autoAddressing, &AutoAddressing::broadcastCleared, meterTablePanel->Check_broadcast,
            [box = meterTablePanel->Check_broadcast] { box->setChecked(false); });
    AttachChannelToMainWindow(*this, context.channel); // activation, close, status panel 0, gateway accept
    context.ravelin.AttachActivationJob(context.selectedRows);
    ravelinMeterPanel->attachGrid(*meterTablePanel->Grid_bmeters, context.selectedRows);
    context.ravelinTable.AttachAutoAddressing(context.autoAddressing);
    connect(tamrixPanel, &TamrixPanel::reportWritten, networkRuns->reportWindow(), &TFormFullMbus::ShowReport);
    connect(meterTablePanel->Grid_bmeters, &MeterGridView::sendTableToRavelinRequested, ravelinPanel,
            &RavelinPanel::SendTableClicked);

    // "History" on either table opens the meter's read-outs in the archive.
    connect(meterTablePanel->Grid_bmeters, &MeterGridView::historyRequested, this, [this, &context] {
        const QString id = context.meterTable.SelectedId();
        if (!id.trimmed().isEmpty())
            historyWindow().ShowMeter(id);
    });
    // A radio row's read-outs are archived under the meter the values belong to: the long
    // header's ID ("Auxiliary ID ") when the telegram carries one, else the sender's.
    connect(tamrixPanel->Grid_orvo, &RadioGridView::historyRequested, this, [this, &context](int dataRow) {
        if (dataRow <= 0)
            return;
        const QString auxId = context.radioTable.Cell(dataRow, RadioTable::ColAuxId).trimmed();
        const QString id = auxId.isEmpty() ? context.radioTable.Cell(dataRow, RadioTable::ColId).trimmed() : auxId;
        if (!id.isEmpty())
            historyWindow().ShowMeter(id);
    });

    startUp();
}

THistory &MainWindow::historyWindow()
{
    if (!m_history)
        m_history = new THistory(m_context, m_context.archive, this);
    return *m_history;
}

} // namespace ravset
