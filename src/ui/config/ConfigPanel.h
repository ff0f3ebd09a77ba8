#pragma once
#include "ui/shell/NumberBox.h"
#include "ui/shell/Panel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace ravset {

class AccentMark;
class AutoAddressing;
class ConfigCommands;
class RunStatusLines;

// The configuration group `Group_advanced` of the page "M-bus devices": one row per command
// with its inputs and its "Set" button, and beside the group the automatic addressing
// button `BitBtn22`, which stays usable while a run locks the group so that "Stop addr"
// works. The inputs go to the commands as they change.
class ConfigPanel : public Panel {
    Q_OBJECT
public:
    ConfigPanel(ShellContext &context, ConfigCommands &commands, AutoAddressing &autoAddressing,
                QWidget *parent = nullptr);

    void retranslate() override;
    // Who may change meters: shows or hides the group and the automatic addressing together.
    void setConfigurationAllowed(bool allowed);
    void bindLocks(LockBinder &binder) override;
    // Where each command says what it is, for the status bar's line after its run.
    void setStatusLines(RunStatusLines *lines) { m_status = lines; }

    QGroupBox *Group_advanced = nullptr;
    QLabel *Label33 = nullptr;           // "Set Primary Address to:"
    NumberBox *UD_new_address = nullptr; // with its edit Edit_new_address
    QPushButton *Butt_set_address = nullptr;
    QLabel *Label12 = nullptr;           // "Set new ID to:"
    QLineEdit *Edit_new_id = nullptr;
    QPushButton *Butt_set_id = nullptr;
    QLabel *Label13 = nullptr;           // "Set baud to:"
    AccentMark *Label36 = nullptr;
    QComboBox *Combo_set_baud = nullptr;
    QPushButton *Butt_set_baud = nullptr;
    QLabel *Label34 = nullptr;           // "Set Medium to:"
    QComboBox *Combo_medium = nullptr;
    QPushButton *Butt_set_medium = nullptr;
    QLabel *Label35 = nullptr;           // "Set Unit to:"
    AccentMark *Label37 = nullptr;
    QComboBox *Combo_unit = nullptr;
    QComboBox *Combo_constant = nullptr;
    QCheckBox *Check_fenwold = nullptr;  // "Relay"
    QPushButton *Butt_set_unit = nullptr;
    QLabel *Label10 = nullptr;           // "Set pulse width:"
    QComboBox *Combo_pulse_width = nullptr;
    QPushButton *Butt_set_pulse = nullptr;
    QLabel *Label_valuePulses = nullptr; // "Set value in PULSES:"
    QLineEdit *Edit_valuePulses = nullptr;
    QPushButton *Butt_setValue = nullptr;
    QLabel *Label_counterType = nullptr; // "Set counter special:"
    QComboBox *Combo_counterType = nullptr;
    QPushButton *Butt_counterType = nullptr;
    QPushButton *Butt_reset = nullptr;   // hidden
    QLabel *Label_liter_rel = nullptr;   // "Relay value:"
    QLineEdit *Edit_liter_rel = nullptr; // the relay's value, enabled while "Relay" is ticked
    QPushButton *BitBtn19 = nullptr;     // "Relay unit", hidden
    QPushButton *BitBtn22 = nullptr;     // "Auto address" / "Stop addr"

private:
    void setPrimaryAddressClicked();
    void showAutoAddressState();

    ConfigCommands &m_commands;
    AutoAddressing &m_autoAddressing;
    RunStatusLines *m_status = nullptr;
};

} // namespace ravset
