#pragma once
#include "ui/shell/Panel.h"

class QGroupBox;

namespace ravset {

// The group "Advanced Addressing options": the configuration commands for one meter.
class ConfigPanel : public Panel {
    Q_OBJECT
public:
    explicit ConfigPanel(ShellContext &context, QWidget *parent = nullptr);

    void applyTexts(bool english) override;
    void bindLocks(LockBinder &binder) override;

    QGroupBox *Group_advanced = nullptr;
};

} // namespace ravset
