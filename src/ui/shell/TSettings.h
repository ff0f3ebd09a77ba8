#pragma once
#include <QDialog>

#include "protocol/shell/DialogSettings.h"
#include "ui/shell/AccentMark.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;

namespace ravset {

class ShellContext;

// The Settings dialog. Its controls are the live settings: every change, by the user or by
// loading, is written to the context's LiveSettings at once. Shown without being modal; it
// reloads the settings file every time it becomes active, discarding unsaved edits, and
// Cancel undoes the edits the same way.
class TSettings : public QDialog {
    Q_OBJECT
public:
    explicit TSettings(ShellContext &context, QWidget *parent = nullptr);

    // Reads every dialog key from the settings file into the controls, in file order, with
    // the interlocks running; then shows the first page and applies the texts.
    void LoadSettings();
    // "Apply": writes every dialog key, then closes.
    void Apply();
    // "Cancel" (also Escape and the close button): closes without writing, and the settings
    // go back to the file's values, the ones the dialog showed before the edits.
    void Cancel();
    void reject() override;
    // The captions in the language chosen now; also on every language change.
    void retranslate();

    // What the controls show now.
    DialogSettings currentValues() const;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QGroupBox *GroupBox1 = nullptr; // serial port
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *Label3 = nullptr;
    AccentMark *Label6 = nullptr; // accent over "Velocita", Italian only
    AccentMark *Label7 = nullptr; // accent over "Parita", Italian only
    QComboBox *Combo_com_name = nullptr;
    QComboBox *Combo_com_speed = nullptr;
    QComboBox *Combo_com_parity = nullptr;
    QCheckBox *Check_rts = nullptr;
    QCheckBox *Check_dtr = nullptr;
    QLabel *Label4 = nullptr;
    QLineEdit *Edit_export_separator = nullptr;
    QLabel *Label_decimal = nullptr;
    QLineEdit *Edit_decimal = nullptr;
    QLabel *Label5 = nullptr;
    QSpinBox *UD_retry_read = nullptr;      // with its read-only edit Edit_retry_read
    QCheckBox *Check_ethernet = nullptr;
    QCheckBox *Check_xport = nullptr;
    QCheckBox *Check_tolvar_server = nullptr;
    QCheckBox *Check_5B = nullptr;
    QCheckBox *Global_init = nullptr;
    QLabel *Label_search_by = nullptr;
    QCheckBox *Check_MSB = nullptr;
    QCheckBox *Check_LSB = nullptr;
    QCheckBox *Check_multitelegram = nullptr;
    QCheckBox *Check_earlyAnswer = nullptr;
    QCheckBox *Check_decodeApator = nullptr;
    QCheckBox *Check_decodeTechem = nullptr;
    QGroupBox *GroupBox3 = nullptr; // listener
    QLineEdit *Edit_tcp_port = nullptr;
    QLineEdit *Edit_tcp_address = nullptr;
    QLabel *Label_allow = nullptr;           // "Gateways allowed:"
    QLineEdit *Edit_tcp_allow = nullptr;     // addresses and networks; empty: any peer
    QCheckBox *Check_open_tcp = nullptr;
    QCheckBox *Check_autokelda = nullptr; // hidden
    QCheckBox *Check_autombus = nullptr;
    QCheckBox *Check_autoSecondary = nullptr;
    QCheckBox *Check_keepAlive = nullptr;
    QSpinBox *UD_timerReload = nullptr;     // with its read-only edit Edit_timerReload
    QGroupBox *GroupBox4 = nullptr; // remote connection
    QLineEdit *Edit_plexa_ip = nullptr;
    QLineEdit *Edit_plexa_port = nullptr;
    QLineEdit *Edit_net_number = nullptr;
    QSpinBox *UD_eth_timeout = nullptr;     // with its read-only edit Edit_eth_timeout, x10 ms
    QCheckBox *Check_closeTCP = nullptr;
    QPushButton *BitBtn1 = nullptr; // "Apply"
    QPushButton *BitBtn2 = nullptr; // "Cancel"

Q_SIGNALS:
    // After Apply has written the file (or failed to): `listenerChannel` is whether
    // "Use Tolvar-2 or Serrin-1A as clients" is ticked, in which case the listener is to be
    // closed and dropped so that the main window reopens it with the new port.
    void applied(bool listenerChannel);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildControls();
    void connectInterlocks();
    void putValues(const DialogSettings &v);
    void publish();

    ShellContext &m_context;
    bool m_inApply = false;
};

} // namespace ravset
