#include "ui/network/MeterTablePanel.h"

#include <QVBoxLayout>

namespace ravset {

MeterTablePanel::MeterTablePanel(AppContext &context, QWidget *parent) : Panel(context, parent)
{
    setObjectName(QStringLiteral("MeterTablePanel"));
    new QVBoxLayout(this);
}

} // namespace ravset
