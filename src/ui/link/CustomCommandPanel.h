#pragma once
#include "ui/shell/Panel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ravset {

class Channel;
class CustomCommand;

// The custom command: a hex or text command sent on the active channel. The two mode boxes
// mirror the engine's mode, so whoever changes it (the boxes, the Tamrix page, a
// configuration command) sees one state.
class CustomCommandPanel : public Panel {
    Q_OBJECT
public:
    CustomCommandPanel(ShellContext &context, CustomCommand &command, Channel &channel, QWidget *parent = nullptr);

    void retranslate() override;
    void bindLocks(LockBinder &binder) override;
    CustomCommand &command() const { return m_command; }

    QLabel *Label4 = nullptr;               // "Send custom command"
    QLineEdit *Edit_command = nullptr;      // up to 250 characters
    QCheckBox *Check_ascii = nullptr;       // "ASCII"
    QCheckBox *Check_hex = nullptr;         // "Hex", ticked at start
    QPushButton *Butt_command_send = nullptr;
    // Hidden: run the LAN adapter and Tolvar-2 connect procedures by hand.
    QPushButton *Butt_connect_xport = nullptr; // "Connect to Xport"
    QPushButton *Butt_tolvar = nullptr;

private:
    void showMode(bool hex);

    CustomCommand &m_command;
};

} // namespace ravset
