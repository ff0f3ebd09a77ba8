#include "ui/link/CustomCommandPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "engine/shell/AppContext.h"

namespace ravset {

CustomCommandPanel::CustomCommandPanel(AppContext &context, QWidget *parent) : Panel(context, parent)
{
    Label4 = new QLabel(this);
    Edit_command = new QLineEdit(this);
    Edit_command->setObjectName(QStringLiteral("Edit_command"));
    Edit_command->setMaxLength(250);
    Check_ascii = new QCheckBox(QStringLiteral("ASCII"), this);
    Check_ascii->setObjectName(QStringLiteral("Check_ascii"));
    Check_hex = new QCheckBox(QStringLiteral("Hex"), this);
    Check_hex->setObjectName(QStringLiteral("Check_hex"));
    Butt_command_send = new QPushButton(this);
    Butt_command_send->setObjectName(QStringLiteral("Butt_command_send"));

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Label4, 0, 0, 1, 3);
    grid->addWidget(Edit_command, 1, 0, 1, 3);
    grid->addWidget(Check_ascii, 2, 0);
    grid->addWidget(Check_hex, 2, 1);
    grid->addWidget(Butt_command_send, 2, 2);

    // Exactly one mode is ticked: each box, when changed, sets the other to its opposite.
    connect(Check_ascii, &QCheckBox::toggled, Check_hex, [this](bool on) { Check_hex->setChecked(!on); });
    connect(Check_hex, &QCheckBox::toggled, Check_ascii, [this](bool on) { Check_ascii->setChecked(!on); });
    Check_hex->setChecked(true);
    applyTexts(context.settings.english);
}

void CustomCommandPanel::applyTexts(bool english)
{
    Label4->setText(Caption(english, "Send custom command", "Invia custom string"));
    Butt_command_send->setText(Caption(english, "Send", "Invia"));
}

} // namespace ravset
