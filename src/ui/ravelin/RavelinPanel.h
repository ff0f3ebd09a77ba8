#pragma once
#include "ui/shell/Panel.h"

class QGroupBox;
class QLabel;
class QLineEdit;

namespace ravset {

// The group "Global Ravelin information": the receiver's identification number and primary
// address (kept in the settings file) and the receiver-wide commands.
class RavelinPanel : public Panel {
    Q_OBJECT
public:
    explicit RavelinPanel(ShellContext &context, QWidget *parent = nullptr);

    void applyTexts(bool english) override;
    void loadWindowSettings(const WindowSettings &values) override;
    void saveWindowSettings(WindowSettings &values) const override;

    QGroupBox *GroupBox7 = nullptr;
    QLabel *Label_ravelinID = nullptr;
    QLineEdit *Edit_ravelinID = nullptr;
    QLabel *Label_orvoAddress = nullptr;
    QLineEdit *Edit_orvoAddress = nullptr;
};

} // namespace ravset
