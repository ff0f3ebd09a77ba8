#include "ui/ravelin/RavelinPanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/ravelin/RavelinOperations.h"
#include "engine/ravelin/RavelinTableRuns.h"
#include "engine/shell/ShellContext.h"
#include "protocol/shell/WindowSettings.h"
#include "ui/network/AddressQuestion.h"
#include "ui/shell/KeyFilter.h"
#include "ui/shell/LockBinder.h"
#include "ui/shell/Prompter.h"

namespace ravset {

RavelinPanel::RavelinPanel(ShellContext &context, RavelinOperations &operations, RavelinTableRuns &tableRuns,
                           QWidget *parent)
    : Panel(context, parent), m_tableRuns(tableRuns)
{
    GroupBox7 = new QGroupBox(this);
    GroupBox7->setObjectName(QStringLiteral("GroupBox7"));
    Label_ravelinID = new QLabel(QStringLiteral("Enter Orvo ID "), GroupBox7);
    Edit_ravelinID = new QLineEdit(GroupBox7);
    Edit_ravelinID->setObjectName(QStringLiteral("Edit_ravelinID"));
    Edit_ravelinID->setMaxLength(KeyFilter::typingRoom(8));
    KeyFilter::install(Edit_ravelinID, KeyFilter::digits());
    Label_orvoAddress = new QLabel(QStringLiteral("Primary address"), GroupBox7);
    Edit_orvoAddress = new QLineEdit(GroupBox7);
    Edit_orvoAddress->setObjectName(QStringLiteral("Edit_orvoAddress"));
    Edit_orvoAddress->setMaxLength(KeyFilter::typingRoom(3));
    KeyFilter::install(Edit_orvoAddress, KeyFilter::digits());

    BitBtn52 = new QPushButton(GroupBox7);
    BitBtn52->setObjectName(QStringLiteral("BitBtn52"));
    BitBtn53 = new QPushButton(GroupBox7);
    BitBtn53->setObjectName(QStringLiteral("BitBtn53"));
    connect(Edit_ravelinID, &QLineEdit::textChanged, this, [&operations](const QString &text) { operations.RavelinId = text; });
    connect(Edit_orvoAddress, &QLineEdit::textChanged, this,
            [&operations](const QString &text) { operations.RavelinAddress = text; });
    operations.RavelinId = Edit_ravelinID->text();
    operations.RavelinAddress = Edit_orvoAddress->text();
    connect(BitBtn52, &QPushButton::clicked, this, [&operations] { operations.ReadStatus(); });
    connect(BitBtn53, &QPushButton::clicked, this, [&operations] { operations.SetClock(); });
    BitBtn51 = new QPushButton(GroupBox7);
    BitBtn51->setObjectName(QStringLiteral("BitBtn51"));
    connect(BitBtn51, &QPushButton::clicked, this, [&tableRuns] { tableRuns.ReadMemory(); });
    BitBtn54 = new QPushButton(GroupBox7);
    BitBtn54->setObjectName(QStringLiteral("BitBtn54"));
    connect(BitBtn54, &QPushButton::clicked, this, &RavelinPanel::SendTableClicked);
    Check_tableAddress = new QCheckBox(QStringLiteral("Use table addresses"), GroupBox7);
    Check_tableAddress->setObjectName(QStringLiteral("Check_tableAddress"));
    Label_autoPrimary = new QLabel(QStringLiteral("or  start from"), GroupBox7);
    UD_autoAddress = new NumberBox(1, 250, GroupBox7);
    UD_autoAddress->setObjectName(QStringLiteral("UD_autoAddress"));
    tableRuns.AskReadKeys = [this] {
        return PromptsOf(this->context()).askYesNo(this, QStringLiteral("Save Confirmation"),
                                                   QStringLiteral("Do you want to read also AES-128 keys?"));
    };

    // Four rows of two pairs: the group stays as low as the search group beside it.
    auto *grid = new QGridLayout(GroupBox7);
    grid->addWidget(Label_ravelinID, 0, 0);
    grid->addWidget(Edit_ravelinID, 0, 1);
    grid->addWidget(Label_orvoAddress, 0, 2);
    grid->addWidget(Edit_orvoAddress, 0, 3);
    grid->addWidget(BitBtn52, 1, 0, 1, 2);
    grid->addWidget(BitBtn53, 1, 2, 1, 2);
    grid->addWidget(BitBtn51, 2, 0, 1, 2);
    grid->addWidget(BitBtn54, 2, 2, 1, 2);
    grid->addWidget(Check_tableAddress, 3, 0, 1, 2);
    grid->addWidget(Label_autoPrimary, 3, 2);
    grid->addWidget(UD_autoAddress, 3, 3);
    BitBtn53->setToolTip(QStringLiteral("Sets the receiver's clock to the PC's date and time"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(GroupBox7);
    // The receiver's captions read the same in both languages.
    GroupBox7->setTitle(QStringLiteral("   Global Ravelin information   "));
    BitBtn52->setText(QStringLiteral("Read status of Orvo"));
    BitBtn53->setText(QStringLiteral("Set"));
    BitBtn51->setText(QStringLiteral("Get meters from Ravelin memory"));
    BitBtn54->setText(QStringLiteral("Send table with meters in Ravelin"));
}

void RavelinPanel::SendTableClicked()
{
    const bool useTable = Check_tableAddress->isChecked();
    const int start = UD_autoAddress->value();
    if (const QString fault = RavelinTableRuns::StartAddressFault(start); !useTable && !fault.isEmpty()) {
        context().log.LogAdd(fault);
        return;
    }
    // The receiver presents every meter of the list on the wired bus: an address another
    // meter holds would make the two answer over each other.
    if (!TakenAddressesAccepted(this, context(), m_tableRuns.SendTableClashes(useTable, start),
                                QStringLiteral("Addresses the table would get are already taken:"),
                                QStringLiteral("Send the table anyway?")))
        return;
    if (!PromptsOf(context()).askYesNo(this, QStringLiteral("Save Confirmation"),
                                       QStringLiteral("Are you sure you want send whole table? Old meters will be deleted")))
        return;
    m_tableRuns.SendWholeTable(useTable, start);
}

void RavelinPanel::bindLocks(LockBinder &binder)
{
    binder.bind(BitBtn51, Lock::BitBtn51);
    binder.bind(BitBtn54, Lock::BitBtn54);
    binder.bind(BitBtn52, Lock::BitBtn52);
    binder.bind(BitBtn53, Lock::BitBtn53);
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
