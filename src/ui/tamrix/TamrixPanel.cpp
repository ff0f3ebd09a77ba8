#include "ui/tamrix/TamrixPanel.h"

#include <QVBoxLayout>

namespace ravset {

TamrixPanel::TamrixPanel(ShellContext &context, QWidget *parent) : Panel(context, parent)
{
    setObjectName(QStringLiteral("TabSheet5"));
    new QVBoxLayout(this);
}

} // namespace ravset
