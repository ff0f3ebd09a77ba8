#include "ui/config/ConfigPanel.h"

#include <QGroupBox>
#include <QVBoxLayout>

#include "engine/shell/ShellContext.h"
#include "ui/shell/LockBinder.h"

namespace ravset {

ConfigPanel::ConfigPanel(ShellContext &context, QWidget *parent) : Panel(context, parent)
{
    Group_advanced = new QGroupBox(this);
    Group_advanced->setObjectName(QStringLiteral("Group_advanced"));
    new QVBoxLayout(Group_advanced);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Group_advanced);
    applyTexts(context.settings.english);
}

void ConfigPanel::applyTexts(bool english)
{
    Group_advanced->setTitle(Caption(english, "   Advanced Addressing options   ", "   Config. Avanzata   "));
}

void ConfigPanel::bindLocks(LockBinder &binder)
{
    binder.bind(Group_advanced, Lock::Group_advanced);
}

} // namespace ravset
