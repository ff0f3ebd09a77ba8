#include "ui/accounts/RightsBinding.h"

#include <QAction>
#include <QCheckBox>

#include "engine/accounts/UserRights.h"
#include "ui/accounts/TFUsers.h"
#include "ui/shell/TForm11.h"

namespace ravset {

namespace {
// The controls of the device permission, by their names in the main window.
const char *const DeviceControls[] = {"Group_advanced", "BitBtn22", "Check_broadcast", "Label_id", "Label_addr"};
} // namespace

RightsBinding::RightsBinding(TForm11 &window, UserRights &rights, TFUsers &usersDialog)
    : QObject(&window), m_window(window), m_rights(rights), m_users(usersDialog)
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
    // are also hidden.
    for (const char *name : DeviceControls) {
        QWidget *control = m_window.findChild<QWidget *>(QLatin1String(name));
        if (!control)
            continue;
        control->setVisible(rights.device);
        if (auto *box = qobject_cast<QCheckBox *>(control); box && !rights.device)
            box->setChecked(false);
    }
    if (!rights.users)
        m_users.close();
}

} // namespace ravset
