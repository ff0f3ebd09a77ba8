#include "ui/tamrix/TamrixPanel.h"

#include <QVBoxLayout>

namespace ravset {

TamrixPanel::TamrixPanel(AppContext &context, QWidget *parent) : Panel(context, parent)
{
    setObjectName(QStringLiteral("TabSheet5"));
    new QVBoxLayout(this);
}

} // namespace ravset
