#pragma once
#include "ui/shell/NumberBox.h"
#include "ui/shell/Panel.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace ravset {

// The group "Search network": the primary-address range, the secondary address and the
// response timeout, with their Find buttons.
class SearchPanel : public Panel {
    Q_OBJECT
public:
    explicit SearchPanel(ShellContext &context, QWidget *parent = nullptr);

    void retranslate() override;
    void bindLocks(LockBinder &binder) override;
    void loadWindowSettings(const WindowSettings &values) override;
    void saveWindowSettings(WindowSettings &values) const override;

    // Whether both range edits hold a number (a scan does nothing otherwise).
    bool rangeEntered() const;

    QGroupBox *Group_search = nullptr;
    QLabel *Label6 = nullptr;             // "By Primary address: "
    NumberBox *UD_address_min = nullptr;  // with its edit Edit_address_min
    QLabel *Label_to = nullptr;           // "to"
    NumberBox *UD_address_max = nullptr;  // with its edit Edit_address_max
    QPushButton *Butt_find_primary = nullptr;
    QLabel *Label7 = nullptr;             // "By Secondary address: "
    QLineEdit *Edit_id = nullptr;
    QPushButton *Butt_find_id = nullptr;
    QPushButton *Butt_find_all = nullptr;
    QLabel *Label8 = nullptr;             // "Resp. timeout"
    QSpinBox *UD_timeout = nullptr;       // with its edit Edit_timeout, in ms
    QLabel *Label_ms = nullptr;
    QPushButton *Button1 = nullptr;       // "Stop secondary", shown while a full search runs

Q_SIGNALS:
    // Every change of the response timeout, in ms.
    void timeoutChanged(int ms);
};

} // namespace ravset
