#pragma once
#include "ui/shell/Panel.h"

namespace ravset {

// The page "Wireless receiver Tamrix" (`TabSheet5`) with the radio-meter table.
class TamrixPanel : public Panel {
    Q_OBJECT
public:
    explicit TamrixPanel(ShellContext &context, QWidget *parent = nullptr);
};

} // namespace ravset
