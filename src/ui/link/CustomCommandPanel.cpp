#include "ui/link/CustomCommandPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "engine/shell/ShellContext.h"
#include "ui/shell/LockBinder.h"

namespace ravset {

CustomCommandPanel::CustomCommandPanel(ShellContext &context, CustomCommand &command, Channel &channel,
                                       QWidget *parent)
    : Panel(context, parent), m_command(command)
{
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Edit_command = new QLineEdit(this);
    Edit_command->setObjectName(QStringLiteral("Edit_command"));
    Edit_command->setMaxLength(250);
    Check_ascii = new QCheckBox(QStringLiteral("ASCII"), this);
    Check_ascii->setObjectName(QStringLiteral("Check_ascii"));
    Check_hex = new QCheckBox(QStringLiteral("Hex"), this);
    Check_hex->setObjectName(QStringLiteral("Check_hex"));
    Butt_command_send = new QPushButton(this);
    Butt_command_send->setObjectName(QStringLiteral("Butt_command_send"));

    Butt_connect_xport = new QPushButton(QStringLiteral("Connect to Xport"), this);
    Butt_connect_xport->setObjectName(QStringLiteral("Butt_connect_xport"));
    Butt_connect_xport->hide();
    Butt_tolvar = new QPushButton(QStringLiteral("Connect to Tolvar-2"), this);
    Butt_tolvar->setObjectName(QStringLiteral("Butt_tolvar"));
    Butt_tolvar->hide();
    connect(Butt_connect_xport, &QPushButton::clicked, &channel, &Channel::ConnectLanAdapter);
    connect(Butt_tolvar, &QPushButton::clicked, &channel, &Channel::ConnectTolvar);

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(Label4, 0, 0, 1, 3);
    grid->addWidget(Edit_command, 1, 0, 1, 3);
    grid->addWidget(Check_ascii, 2, 0);
    grid->addWidget(Check_hex, 2, 1);
    grid->addWidget(Butt_command_send, 2, 2);

    // Exactly one mode is ticked: ticking or unticking either box sets the other to its opposite.
    connect(Check_ascii, &QCheckBox::toggled, this, [this](bool on) { m_command.setHexMode(!on); showMode(m_command.hexMode()); });
    connect(Check_hex, &QCheckBox::toggled, this, [this](bool on) { m_command.setHexMode(on); showMode(m_command.hexMode()); });
    connect(&m_command, &CustomCommand::hexModeChanged, this, &CustomCommandPanel::showMode);
    connect(Butt_command_send, &QPushButton::clicked, this, [this] { m_command.Send(Edit_command->text()); });

    m_command.setHexMode(true); // hex mode at start
    showMode(true);
    retranslate();
}

void CustomCommandPanel::showMode(bool hex)
{
    const QSignalBlocker blockAscii(Check_ascii);
    const QSignalBlocker blockHex(Check_hex);
    Check_ascii->setChecked(!hex);
    Check_hex->setChecked(hex);
}

void CustomCommandPanel::retranslate()
{
    Label4->setText(tr("Send custom command"));
    Butt_command_send->setText(tr("Send"));
}

void CustomCommandPanel::bindLocks(LockBinder &binder)
{
    binder.bind(Butt_command_send, Lock::Butt_command_send);
}

} // namespace ravset
