#pragma once
#include "protocol/ravelin/RavelinTelegrams.h"
#include "ui/shell/Panel.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace ravset {

class SelectedRowsRun;
class MeterGridView;
class MeterTable;
class RavelinOperations;
class RavelinTableRuns;
class TEnterAES;

// The group "   Ravelin single meter settings   " of the M-bus devices page: one meter's
// add, delete, key write and read (with "All": every row's ID or key), the flags, the three
// filter lists; and the Ravelin items of the meter table's menu with the key entry window.
class RavelinMeterPanel : public Panel {
    Q_OBJECT
public:
    RavelinMeterPanel(ShellContext &context, RavelinOperations &operations, RavelinTableRuns &tableRuns,
                      MeterTable &table, QWidget *parent = nullptr);

    // Connects the grid's Ravelin menu items (and their keys).
    void attachGrid(MeterGridView &grid, SelectedRowsRun &runs);

    void bindLocks(LockBinder &binder) override;

    // The delete button: with "All" the question first.
    void DeleteClicked();
    // Menu "Set AES key": the current row's key, written.
    void SetKeyOfCurrentRow();

    QGroupBox *GroupBox_single = nullptr;
    QLabel *Label_IDravelin = nullptr;
    QLineEdit *Edit_IDravelin = nullptr;
    QPushButton *BitBtn42 = nullptr;
    QPushButton *BitBtn43 = nullptr;
    QCheckBox *Check_deleteAll = nullptr;
    QComboBox *Combo_orvoFlags = nullptr;
    QCheckBox *Check_ravelinFlag = nullptr;
    QPushButton *BitBtn44 = nullptr;
    QLabel *Label_aesKey = nullptr;
    QLineEdit *Edit_aesKey = nullptr;
    QPushButton *Butt_setAES = nullptr;
    QPushButton *Butt_readAES = nullptr;
    QLabel *Label_filters = nullptr;
    QTableWidget *Grid_filters = nullptr;
    QComboBox *Combo_filterMedium = nullptr;
    QSpinBox *UD_filterMedium = nullptr;
    QPushButton *BitBtn46 = nullptr;
    QPushButton *BitBtn48 = nullptr;
    QLineEdit *Edit_filterID = nullptr;
    QSpinBox *UD_filterID = nullptr;
    QPushButton *BitBtn47 = nullptr;
    QPushButton *BitBtn49 = nullptr;
    QComboBox *Combo_filterManf = nullptr;
    QSpinBox *UD_filterManf = nullptr;
    QPushButton *BitBtn45 = nullptr;
    QPushButton *BitBtn50 = nullptr;
    TEnterAES *EnterAES = nullptr;

private:
    void showFilters(const QStringList &values);

    RavelinOperations &m_operations;
    RavelinTableRuns &m_tableRuns;
    MeterTable &m_table;
};

} // namespace ravset
