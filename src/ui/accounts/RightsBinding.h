#pragma once
#include <QObject>

namespace ravset {

class ConfigPanel;
class MeterTablePanel;
class TFUsers;
class TForm11;
class UserRights;

// Puts the user's rights on the main window and keeps them there: the handlers of
// Tools > Users and Tools > Settings ask the rights (the arbiter's locks disable them); the
// device controls (the configuration group, automatic addressing, the broadcast tick and the
// current-meter labels) are shown only with the device permission, and the broadcast tick is
// cleared when they are hidden.
class RightsBinding : public QObject {
    Q_OBJECT
public:
    RightsBinding(TForm11 &window, UserRights &rights, TFUsers &usersDialog, ConfigPanel &configuration,
                  MeterTablePanel &meterTable);

    // Tools > Users: shows the users dialog, for a user with the right only.
    void ShowUsers();

private:
    void apply();

    TForm11 &m_window;
    UserRights &m_rights;
    TFUsers &m_users;
    ConfigPanel &m_configuration;
    MeterTablePanel &m_meterTable;
};

} // namespace ravset
