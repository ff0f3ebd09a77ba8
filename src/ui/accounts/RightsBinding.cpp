#include "ui/accounts/RightsBinding.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>

#include "engine/accounts/UserRights.h"
#include "ui/accounts/TFUsers.h"
#include "ui/config/ConfigPanel.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/shell/TForm11.h"

namespace ravset {

RightsBinding::RightsBinding(TForm11 &window, UserRights &rights, TFUsers &usersDialog, ConfigPanel &configuration,
                             MeterTablePanel &meterTable)
    : QObject(&window)
    , m_window(window)
    , m_rights(rights)
    , m_users(usersDialog)
    , m_configuration(configuration)
    , m_meterTable(meterTable)
{
    window.setCommandGate([&window, &rights](const QAction *action) {
        if (action == window.Users1)
            return rights.value().users;
        if (action == window.Settings1)
            return rights.value().settings;
        return true;
    });
    connect(window.Users1, &QAction::triggered, this, &RightsBinding::ShowUsers);
    connect(&rights, &UserRights::changed, this, &RightsBinding::apply);
    apply();
}

void RightsBinding::ShowUsers()
{
    if (!m_window.commandAllowed(m_window.Users1))
        return;
    m_users.show();
    m_users.raise();
    m_users.activateWindow();
}

void RightsBinding::apply()
{
    const accounts::Rights &rights = m_rights.value();
    // Users1 and Settings1 are locked through the arbiter (UserRights); the device controls
    // are hidden as well as locked.
    m_configuration.setConfigurationAllowed(rights.device);
    m_meterTable.Check_broadcast->setVisible(rights.device);
    m_meterTable.Label_id->setVisible(rights.device);
    m_meterTable.Label_addr->setVisible(rights.device);
    if (!rights.device)
        m_meterTable.Check_broadcast->setChecked(false);
    if (!rights.users)
        m_users.close();
}

} // namespace ravset
