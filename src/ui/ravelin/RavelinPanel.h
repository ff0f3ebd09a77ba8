#pragma once
#include "ui/shell/NumberBox.h"
#include "ui/shell/Panel.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QCheckBox;
class QPushButton;
class QSpinBox;

namespace ravset {

class RavelinOperations;
class RavelinTableRuns;

// The group "Global Ravelin information": the receiver's identification number and primary
// address (kept in the settings file, and handed to the operations as they change) and the
// receiver-wide commands: read the status, set the clock, read its memory into the table.
class RavelinPanel : public Panel {
    Q_OBJECT
public:
    RavelinPanel(ShellContext &context, RavelinOperations &operations, RavelinTableRuns &tableRuns,
                 QWidget *parent = nullptr);
    void bindLocks(LockBinder &binder) override;
    // "Send table with meters in Ravelin" (also Ctrl+F on the table): the question, then the run.
    void SendTableClicked();

    void loadWindowSettings(const WindowSettings &values) override;
    void saveWindowSettings(WindowSettings &values) const override;

    QGroupBox *GroupBox7 = nullptr;
    QLabel *Label_ravelinID = nullptr;
    QLineEdit *Edit_ravelinID = nullptr;
    QLabel *Label_orvoAddress = nullptr;
    QLineEdit *Edit_orvoAddress = nullptr;
private:
    RavelinTableRuns &m_tableRuns;
public:
    QPushButton *BitBtn52 = nullptr; // "Read status of Orvo"
    QPushButton *BitBtn53 = nullptr; // "Set": the receiver's clock from the PC's
    QPushButton *BitBtn51 = nullptr; // "Get meters from Ravelin memory"
    QPushButton *BitBtn54 = nullptr; // "Send table with meters in Ravelin"
    QCheckBox *Check_tableAddress = nullptr;
    QLabel *Label_autoPrimary = nullptr;
    NumberBox *UD_autoAddress = nullptr; // with its edit Edit_auto_primary
};

} // namespace ravset
