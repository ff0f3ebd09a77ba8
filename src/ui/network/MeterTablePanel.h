#pragma once
#include "ui/shell/Panel.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace ravset {

class MeterGridView;
class MeterTable;

// The meter table `Grid_bmeters` with its buttons, labels and read options, on the page
// "M-bus devices".
class MeterTablePanel : public Panel {
    Q_OBJECT
public:
    MeterTablePanel(ShellContext &context, MeterTable &table, QWidget *parent = nullptr);

    void retranslate() override;
    void bindLocks(LockBinder &binder) override;

    MeterGridView *Grid_bmeters = nullptr;
    QLabel *Label_id = nullptr;
    QLabel *Label_addr = nullptr;
    QLabel *Label_selectedAES = nullptr;
    QCheckBox *Check_nke = nullptr;
    QCheckBox *Check_broadcast = nullptr;
    QPushButton *Butt_readonce = nullptr;
    QPushButton *Butt_readall = nullptr; // hidden; the context menu reaches it
    QPushButton *Butt_clear_grid = nullptr;
    QPushButton *Butt_save_data = nullptr;
    QPushButton *Butt_load_data = nullptr;

private:
    void showSelectedLabels();

    MeterTable &m_table;
};

} // namespace ravset
