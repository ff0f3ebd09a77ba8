#pragma once
#include "ui/shell/Panel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTimer;

namespace ravset {

class AcquisitionRun;
class CustomCommand;
class FullReport;
class MeterTable;
class ProgrammingRun;
class RadioGridView;
class RadioTable;
class TamrixReceiver;

// The engine objects the Tamrix page works with.
struct TamrixEngines {
    TamrixReceiver &receiver;
    RadioTable &radioTable;
    AcquisitionRun &acquisition;
    ProgrammingRun &programmingRun;
    CustomCommand &customCommand; // its replies are shown as text while the page is up
    const MeterTable &meterTable; // "Get from m-bus table", and its keys
    FullReport &report;           // a row's detailed report
};

// The page "Wireless receiver Tamrix" (`TabSheet5`): the receiver's settings and queries,
// the key group, the radio-meter table with its menu, the acquisition and the programming run.
class TamrixPanel : public Panel {
    Q_OBJECT
public:
    TamrixPanel(ShellContext &context, const TamrixEngines &engines, QWidget *parent = nullptr);

    void bindLocks(LockBinder &binder) override;

    // The table's file, as the menu and the hidden buttons run them.
    void ExportRadioTable();
    void ImportRadioTable();
    void LoadRadioTableFile(const QString &fileName);
    void CopyFromMeterTable();
    // The row's telegram decoded again with the keys known now, into the detailed report.
    void ShowRadioReport(int dataRow);

Q_SIGNALS:
    // A radio telegram was written to the report: the report window shows itself.
    void reportWritten();

public:

    // The labels of the settings' drop-downs ("Radio mode", "Role", "Mode of work", "Option").
    QLabel *Label_wmode = nullptr;
    QLabel *Label_wtype = nullptr;
    QLabel *Label_wwrk = nullptr;
    QLabel *Label_onOff = nullptr;
    QComboBox *Combo_wmode = nullptr;
    QPushButton *Button2 = nullptr;
    QComboBox *Combo_wtype = nullptr;
    QPushButton *Button3 = nullptr;
    QComboBox *Combo_wwrk = nullptr;
    QPushButton *Button4 = nullptr;
    QSpinBox *UD_wreadout = nullptr; // its edit is `Edit_wreadout`
    QPushButton *Button5 = nullptr;
    QPushButton *BitBtn34 = nullptr; // "Date"
    QPushButton *BitBtn35 = nullptr; // "Time"
    QComboBox *Combo_orvoOnOff = nullptr;
    QCheckBox *Check_rssi = nullptr;
    QPushButton *BitBtn33 = nullptr; // "Set"
    QPushButton *BitBtn36 = nullptr; // "Info"
    QPushButton *BitBtn37 = nullptr; // "wm-bus"

    QGroupBox *Group_encryption = nullptr;
    QLineEdit *Edit_encryption = nullptr;
    QCheckBox *Check_encr_ascii = nullptr;
    QCheckBox *Check_encr_hex = nullptr;
    QCheckBox *Check_encr_primary = nullptr;
    QCheckBox *Check_encr_id = nullptr;
    QCheckBox *Check_master_key = nullptr;
    QLabel *Label45 = nullptr;
    QLabel *Label46 = nullptr;
    QPushButton *BitBtn32 = nullptr; // "Save in Orvo"
    QPushButton *BitBtn30 = nullptr; // hidden "Bind selected"
    QPushButton *BitBtn31 = nullptr; // hidden "De-bind selected"

    QGroupBox *Group_programming = nullptr;
    QCheckBox *CheckBox1 = nullptr; // "Activate selected"
    QCheckBox *CheckBox2 = nullptr; // "Save unit"
    QCheckBox *Check_bind = nullptr; // "Save AES-128 key"
    QCheckBox *CheckBox3 = nullptr; // "Delete selected"
    QRadioButton *Radio_mainID = nullptr;
    QRadioButton *Radio_auxID = nullptr;
    QPushButton *BitBtn29 = nullptr; // "Program Tamrix" / "Stop programming"

    QPushButton *BitBtn26 = nullptr; // "Acquire RF meters" / "Stop acquire"
    QCheckBox *Check_wMbusExists = nullptr;
    QPushButton *BitBtn38 = nullptr; // "Get from m-bus table"
    // Hidden copies of the menu's table operations.
    QPushButton *BitBtn23 = nullptr;
    QPushButton *BitBtn24 = nullptr;
    QPushButton *BitBtn25 = nullptr;
    QPushButton *BitBtn27 = nullptr;
    QPushButton *BitBtn28 = nullptr;

    RadioGridView *Grid_orvo = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void retranslate() override;

private:
    void buildSettings(QWidget *box);
    void buildKeyGroup();
    void buildProgramming();
    void bindEngines();
    void showKeyOptions();
    void showOperations();
    void showRunStates();

    TamrixEngines m_engines;
    QTimer *m_ages = nullptr; // the last-heard ages go on while the page is up
};

} // namespace ravset
