#pragma once
#include "ui/shell/Panel.h"

namespace ravset {

// The meter table `Grid_bmeters` with its buttons, on the page "M-bus devices".
class MeterTablePanel : public Panel {
    Q_OBJECT
public:
    explicit MeterTablePanel(AppContext &context, QWidget *parent = nullptr);
};

} // namespace ravset
