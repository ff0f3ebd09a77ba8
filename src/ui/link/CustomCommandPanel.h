#pragma once
#include "ui/shell/Panel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ravset {

// The custom command: a hex or text command sent on the active channel.
class CustomCommandPanel : public Panel {
    Q_OBJECT
public:
    explicit CustomCommandPanel(AppContext &context, QWidget *parent = nullptr);

    void applyTexts(bool english) override;

    QLabel *Label4 = nullptr;               // "Send custom command"
    QLineEdit *Edit_command = nullptr;      // up to 250 characters
    QCheckBox *Check_ascii = nullptr;       // "ASCII"
    QCheckBox *Check_hex = nullptr;         // "Hex", ticked at start
    QPushButton *Butt_command_send = nullptr;
};

} // namespace ravset
