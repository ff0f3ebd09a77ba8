#include "ui/config/ConfigPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/config/AutoAddressing.h"
#include "engine/config/ConfigCommands.h"
#include "engine/shell/ShellContext.h"
#include "protocol/config/ConfigTelegrams.h"
#include "ui/shell/AccentMark.h"
#include "ui/shell/KeyFilter.h"
#include "ui/shell/LockBinder.h"
#include "ui/network/AddressQuestion.h"
#include "ui/network/RunStatusLines.h"
#include "ui/shell/NumberBox.h"

namespace ravset {

namespace {

template <typename W>
W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QPushButton *setButton(const char *name, QWidget *parent)
{
    return named(new QPushButton(parent), name);
}

// A pick-list: only its items, none chosen at start.
QComboBox *pickList(const char *name, const QStringList &items, QWidget *parent)
{
    auto *box = named(new QComboBox(parent), name);
    box->addItems(items);
    box->setCurrentIndex(-1);
    return box;
}

// An edit with suggestions: typed text within `maxLength` and the filter's characters.
QComboBox *editableList(const char *name, const QStringList &items, int maxLength, const QString &allowed,
                        QWidget *parent)
{
    auto *box = named(new QComboBox(parent), name);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentIndex(-1);
    box->lineEdit()->setMaxLength(maxLength);
    KeyFilter::install(box->lineEdit(), allowed);
    return box;
}

QLineEdit *digitEdit(const char *name, int maxLength, QWidget *parent)
{
    auto *edit = named(new QLineEdit(parent), name);
    edit->setMaxLength(maxLength);
    KeyFilter::install(edit, KeyFilter::digits());
    return edit;
}

} // namespace

ConfigPanel::ConfigPanel(ShellContext &context, ConfigCommands &commands, AutoAddressing &autoAddressing,
                         QWidget *parent)
    : Panel(context, parent), m_commands(commands), m_autoAddressing(autoAddressing)
{
    Group_advanced = named(new QGroupBox(this), "Group_advanced");
    QWidget *g = Group_advanced;
    ConfigInputs &in = commands.inputs;

    Label33 = named(new QLabel(g), "Label33");
    // A typed 255 stays 255, and the command refuses it (a spin box would make it 25).
    UD_new_address = named(new NumberBox(0, 250, g), "UD_new_address");
    UD_new_address->setValue(1);
    Butt_set_address = setButton("Butt_set_address", g);

    Label12 = named(new QLabel(g), "Label12");
    Edit_new_id = digitEdit("Edit_new_id", KeyFilter::typingRoom(8), g);
    Butt_set_id = setButton("Butt_set_id", g);

    Label13 = named(new QLabel(g), "Label13");
    Label36 = named(new AccentMark(Label13), "Label36");
    Combo_set_baud = editableList("Combo_set_baud", BaudTexts(), KeyFilter::typingRoom(4), KeyFilter::digits(), g);
    Butt_set_baud = setButton("Butt_set_baud", g);

    Label34 = named(new QLabel(g), "Label34");
    Combo_medium = pickList("Combo_medium", MediumNames(), g);
    Butt_set_medium = setButton("Butt_set_medium", g);

    Label35 = named(new QLabel(g), "Label35");
    Label37 = named(new AccentMark(Label35), "Label37");
    Combo_unit = pickList("Combo_unit", UnitNames(), g);
    Combo_constant = editableList("Combo_constant", ConstantTexts(), KeyFilter::typingRoom(5), KeyFilter::digitsAndDot(), g);
    Check_fenwold = named(new QCheckBox(QStringLiteral("Relay"), g), "Check_fenwold");
    Butt_set_unit = setButton("Butt_set_unit", g);
    // The relay's value, sent by "Set" of the unit's row while "Relay" is ticked.
    Label_liter_rel = new QLabel(QStringLiteral("Relay value:"), g);
    Edit_liter_rel = digitEdit("Edit_liter_rel", KeyFilter::typingRoom(8), g);
    Edit_liter_rel->setEnabled(false);

    Label10 = named(new QLabel(g), "Label10");
    Combo_pulse_width = pickList("Combo_pulse_width", PulseWidthTexts(), g);
    Butt_set_pulse = setButton("Butt_set_pulse", g);

    Label_valuePulses = new QLabel(QStringLiteral("Set value in PULSES:"), g);
    Edit_valuePulses = digitEdit("Edit_valuePulses", KeyFilter::typingRoom(8), g);
    Butt_setValue = setButton("Butt_setValue", g);
    Butt_setValue->setText(QStringLiteral("Set"));

    Label_counterType = new QLabel(QStringLiteral("Set counter special:"), g);
    Combo_counterType = pickList("Combo_counterType", CounterModeTexts(), g);
    Butt_counterType = setButton("Butt_counterType", g);
    Butt_counterType->setText(QStringLiteral("Set"));

    // Offered by the window's design but not shown.
    Butt_reset = setButton("Butt_reset", g);
    Butt_reset->hide();
    BitBtn19 = setButton("BitBtn19", g);
    BitBtn19->setText(QStringLiteral("Relay unit"));
    BitBtn19->hide();

    // Label, inputs and "Set" side by side, each command on its row, the button right after
    // its inputs: the group stays narrow enough to stand beside the table.
    auto *grid = new QGridLayout(Group_advanced);
    grid->setColumnStretch(1, 1);
    int row = 0;
    auto addRow = [&](QLabel *label, std::initializer_list<QWidget *> inputs, QPushButton *button) {
        grid->addWidget(label, row, 0);
        auto *line = new QHBoxLayout;
        for (QWidget *w : inputs)
            line->addWidget(w, w == *inputs.begin() ? 1 : 0);
        grid->addLayout(line, row, 1);
        if (button)
            grid->addWidget(button, row, 2);
        ++row;
    };
    addRow(Label33, {UD_new_address}, Butt_set_address);
    addRow(Label12, {Edit_new_id}, Butt_set_id);
    addRow(Label13, {Combo_set_baud}, Butt_set_baud);
    addRow(Label34, {Combo_medium}, Butt_set_medium);
    addRow(Label35, {Combo_unit, Combo_constant, Check_fenwold}, Butt_set_unit);
    addRow(Label_liter_rel, {Edit_liter_rel}, nullptr);
    addRow(Label10, {Combo_pulse_width}, Butt_set_pulse);
    addRow(Label_valuePulses, {Edit_valuePulses}, Butt_setValue);
    addRow(Label_counterType, {Combo_counterType}, Butt_counterType);

    // The group and its button scroll rather than make the window taller than the screen.
    auto *content = new QWidget;
    BitBtn22 = setButton("BitBtn22", content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(Group_advanced);
    column->addWidget(BitBtn22);
    column->addStretch();
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    scroll->setMinimumHeight(120);
    // As wide as the group: only its height may have to scroll.
    scroll->setMinimumWidth(content->sizeHint().width() + scroll->verticalScrollBar()->sizeHint().width());
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Inputs to the commands as they change.
    in.newAddress = UD_new_address->value();
    connect(UD_new_address, &QSpinBox::valueChanged, this, [&in](int v) { in.newAddress = v; });
    connect(Edit_new_id, &QLineEdit::textChanged, this, [&in](const QString &t) { in.newId = t; });
    connect(Edit_valuePulses, &QLineEdit::textChanged, this, [&in](const QString &t) { in.counterValue = t; });
    connect(Edit_liter_rel, &QLineEdit::textChanged, this, [&in](const QString &t) { in.relayValue = t; });
    const std::pair<QComboBox *, QString *> lists[] = {
        {Combo_set_baud, &in.baud},       {Combo_medium, &in.medium},
        {Combo_unit, &in.unit},           {Combo_constant, &in.constant},
        {Combo_pulse_width, &in.pulseWidth}, {Combo_counterType, &in.counterMode}};
    for (const auto &[box, text] : lists)
        connect(box, &QComboBox::currentTextChanged, this, [text](const QString &t) { *text = t; });
    // "Relay" sets a relay's litres instead: the ID is not changed meanwhile.
    connect(Check_fenwold, &QCheckBox::toggled, this, [this, &in](bool on) {
        in.relay = on;
        Edit_liter_rel->setEnabled(on);
        Edit_new_id->setEnabled(!on);
        Butt_set_id->setEnabled(!on);
    });

    connect(Butt_set_address, &QPushButton::clicked, this, &ConfigPanel::setPrimaryAddressClicked);
    // Each command names itself and what confirms it for the status bar's line.
    using Confirm = RunStatusLines::Confirm;
    // Each command as a plain function of the commands object: a pointer to member carried
    // through these lambdas gave the sanitizer build a stack read outside its object.
    using CommandStart = void (*)(ConfigCommands &);
    const struct {
        QPushButton *button;
        const char *what;
        Confirm confirm;
        CommandStart command;
    } commandButtons[] = {
        {Butt_set_id, "Set new ID", Confirm::Id, [](ConfigCommands &c) { c.SetId(); }},
        {Butt_set_baud, "Set baud rate", Confirm::NotReadAgain, [](ConfigCommands &c) { c.SetBaud(); }},
        {Butt_set_medium, "Set medium", Confirm::ReadAgain, [](ConfigCommands &c) { c.SetMedium(); }},
        {Butt_set_unit, "Set unit", Confirm::ReadAgain, [](ConfigCommands &c) { c.SetUnit(); }},
        {Butt_set_pulse, "Set pulse width", Confirm::NotReadAgain, [](ConfigCommands &c) { c.SetPulseWidth(); }},
        {Butt_setValue, "Set value in pulses", Confirm::ReadAgain, [](ConfigCommands &c) { c.SetCounterValue(); }},
    };
    ConfigInputs *inputs = &in;
    for (const auto &c : commandButtons) {
        const QString what = QLatin1String(c.what);
        const Confirm confirm = c.confirm;
        const CommandStart start = c.command;
        connect(c.button, &QPushButton::clicked, this, [this, what, confirm, start, inputs] {
            const std::function<void()> command = [this, start] { start(m_commands); };
            if (m_status)
                m_status->carryOut(what, confirm, confirm == Confirm::Id ? inputs->newId : QString(), command);
            else
                command();
        });
    }
    connect(Butt_counterType, &QPushButton::clicked, &commands, &ConfigCommands::SetCounterMode);
    connect(Butt_reset, &QPushButton::clicked, &commands, &ConfigCommands::LinkReset);
    connect(BitBtn19, &QPushButton::clicked, &commands, &ConfigCommands::SetRelayUnit);
    connect(BitBtn22, &QPushButton::clicked, &autoAddressing, &AutoAddressing::Toggle);
    connect(&autoAddressing, &BusRun::started, this, &ConfigPanel::showAutoAddressState);
    connect(&autoAddressing, &BusRun::finished, this, &ConfigPanel::showAutoAddressState);
    connect(&autoAddressing, &AutoAddressing::newAddressShown, UD_new_address, &QSpinBox::setValue);
    retranslate();
}

void ConfigPanel::setPrimaryAddressClicked()
{
    if (!TakenAddressesAccepted(this, context(), m_commands.NewAddressClashes(),
                                QStringLiteral("The new primary address is already taken in the table:"),
                                QStringLiteral("Set it anyway?")))
        return;
    // By its ID the meter is read at its new address; on broadcast it is not read again.
    const auto command = [this] { m_commands.SetPrimaryAddress(); };
    if (!m_status) {
        command();
        return;
    }
    m_status->carryOut(QStringLiteral("Set primary address"),
                       m_commands.onBroadcast() ? RunStatusLines::Confirm::NotReadAgain : RunStatusLines::Confirm::Address,
                       QString::number(m_commands.inputs.newAddress), command);
}

void ConfigPanel::showAutoAddressState()
{
    BitBtn22->setText(m_autoAddressing.running() ? QStringLiteral("Stop addr") : QStringLiteral("Auto address"));
}

void ConfigPanel::setConfigurationAllowed(bool allowed)
{
    Group_advanced->setVisible(allowed);
    BitBtn22->setVisible(allowed);
    // The panel goes too, so that the groups beside the table get its room.
    setVisible(allowed);
}

void ConfigPanel::retranslate()
{
    Group_advanced->setTitle(tr("   Advanced Addressing options   "));
    for (QPushButton *b : {Butt_set_address, Butt_set_baud, Butt_set_id, Butt_set_medium, Butt_set_unit, Butt_set_pulse})
        b->setText(tr("Set"));
    Butt_reset->setText(tr("Reset Status"));
    Label13->setText(tr("Set baud to:"));
    Label12->setText(tr("Set new ID to:"));
    Label10->setText(tr("Set pulse width:"));
    Label33->setText(tr("Set Primary Address to:"));
    Label34->setText(tr("Set Medium to:"));
    Label35->setText(tr("Set Unit to:"));
    for (AccentMark *accent : {Label36, Label37}) {
        accent->follow();
        accent->setVisible(!context().settings.english);
    }
    showAutoAddressState();
}

void ConfigPanel::bindLocks(LockBinder &binder)
{
    binder.bind(Group_advanced, Lock::Group_advanced);
    binder.bind(BitBtn22, Lock::BitBtn22);
}

} // namespace ravset
