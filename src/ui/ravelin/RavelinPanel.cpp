#include "ui/ravelin/RavelinPanel.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "engine/shell/ShellContext.h"
#include "protocol/shell/WindowSettings.h"
#include "ui/shell/KeyFilter.h"

namespace ravset {

RavelinPanel::RavelinPanel(ShellContext &context, QWidget *parent) : Panel(context, parent)
{
    GroupBox7 = new QGroupBox(this);
    GroupBox7->setObjectName(QStringLiteral("GroupBox7"));
    Label_ravelinID = new QLabel(QStringLiteral("Enter Orvo ID "), GroupBox7);
    Edit_ravelinID = new QLineEdit(GroupBox7);
    Edit_ravelinID->setObjectName(QStringLiteral("Edit_ravelinID"));
    Edit_ravelinID->setMaxLength(8);
    KeyFilter::install(Edit_ravelinID, KeyFilter::digits());
    Label_orvoAddress = new QLabel(QStringLiteral("Primary address"), GroupBox7);
    Edit_orvoAddress = new QLineEdit(GroupBox7);
    Edit_orvoAddress->setObjectName(QStringLiteral("Edit_orvoAddress"));
    Edit_orvoAddress->setMaxLength(3);
    KeyFilter::install(Edit_orvoAddress, KeyFilter::digits());

    auto *form = new QFormLayout(GroupBox7);
    form->addRow(Label_ravelinID, Edit_ravelinID);
    form->addRow(Label_orvoAddress, Edit_orvoAddress);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(GroupBox7);
    applyTexts(context.settings.english);
}

void RavelinPanel::applyTexts(bool)
{
    GroupBox7->setTitle(QStringLiteral("   Global Ravelin information   "));
}

void RavelinPanel::loadWindowSettings(const WindowSettings &values)
{
    Edit_ravelinID->setText(values.ravelinSecondary);
    Edit_orvoAddress->setText(values.ravelinPrimary);
}

void RavelinPanel::saveWindowSettings(WindowSettings &values) const
{
    values.ravelinSecondary = Edit_ravelinID->text();
    values.ravelinPrimary = Edit_orvoAddress->text();
}

} // namespace ravset
