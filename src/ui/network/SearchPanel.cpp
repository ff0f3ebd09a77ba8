#include "ui/network/SearchPanel.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "engine/shell/ShellContext.h"
#include "protocol/shell/WindowSettings.h"
#include "ui/shell/KeyFilter.h"
#include "ui/shell/LockBinder.h"
#include "ui/shell/NumberBox.h"

namespace ravset {

template <typename W>
static W *named(W *widget, const char *name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

SearchPanel::SearchPanel(ShellContext &context, QWidget *parent) : Panel(context, parent)
{
    Group_search = new QGroupBox(this);
    Group_search->setObjectName(QStringLiteral("Group_search"));

    Label6 = new QLabel(Group_search);
    Label6->setObjectName(QStringLiteral("Label6"));
    // Typed addresses stay as typed; the scan refuses one outside 0..255.
    UD_address_min = named(new NumberBox(0, 255, Group_search), "UD_address_min");
    Label_to = new QLabel(QStringLiteral("to"), Group_search);
    UD_address_max = named(new NumberBox(0, 255, Group_search), "UD_address_max");
    Butt_find_primary = new QPushButton(Group_search);
    Butt_find_primary->setObjectName(QStringLiteral("Butt_find_primary"));

    Label7 = new QLabel(Group_search);
    Label7->setObjectName(QStringLiteral("Label7"));
    Edit_id = new QLineEdit(Group_search);
    Edit_id->setObjectName(QStringLiteral("Edit_id"));
    Edit_id->setMaxLength(KeyFilter::typingRoom(8)); // "Incorrect ID entered" for a ninth digit
    KeyFilter::install(Edit_id, QStringLiteral("0123456789F"));
    Butt_find_id = new QPushButton(Group_search);
    Butt_find_id->setObjectName(QStringLiteral("Butt_find_id"));
    Butt_find_all = new QPushButton(Group_search);
    Butt_find_all->setObjectName(QStringLiteral("Butt_find_all"));

    Label8 = new QLabel(Group_search);
    Label8->setObjectName(QStringLiteral("Label8"));
    UD_timeout = named(new QSpinBox(Group_search), "UD_timeout");
    UD_timeout->setRange(300, 30000);
    UD_timeout->setSingleStep(10);
    KeyFilter::install(UD_timeout, KeyFilter::digits());
    UD_timeout->setValue(context.settings.responseTimeoutMs);
    Label_ms = new QLabel(QStringLiteral("ms"), Group_search);
    // Outside the group, which a run may lock: the stop must stay usable.
    Button1 = new QPushButton(QStringLiteral("Stop secondary"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();

    auto *grid = new QGridLayout(Group_search);
    grid->addWidget(Label6, 0, 0);
    grid->addWidget(UD_address_min, 0, 1);
    grid->addWidget(Label_to, 0, 2);
    grid->addWidget(UD_address_max, 0, 3);
    grid->addWidget(Butt_find_primary, 0, 4);
    grid->addWidget(Label7, 1, 0);
    grid->addWidget(Edit_id, 1, 1, 1, 3);
    grid->addWidget(Butt_find_id, 1, 4);
    grid->addWidget(Butt_find_all, 1, 5);
    grid->addWidget(Label8, 2, 0);
    grid->addWidget(UD_timeout, 2, 1);
    grid->addWidget(Label_ms, 2, 2);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(Group_search);
    outer->addWidget(Button1);

    connect(UD_timeout, &QSpinBox::valueChanged, this, [this](int ms) {
        this->context().settings.setResponseTimeoutMs(ms);
        Q_EMIT timeoutChanged(ms);
    });
    retranslate();
}

bool SearchPanel::rangeEntered() const
{
    return !UD_address_min->cleanText().isEmpty() && !UD_address_max->cleanText().isEmpty();
}

void SearchPanel::retranslate()
{
    Group_search->setTitle(tr("   Search network   "));
    Label6->setText(tr("By Primary address: "));
    Label7->setText(tr("By Secondary address: "));
    Butt_find_primary->setText(tr("Find"));
    Butt_find_id->setText(tr("Find"));
    Butt_find_all->setText(tr("Find all"));
    Label8->setText(tr("Resp. timeout"));
}

void SearchPanel::loadWindowSettings(const WindowSettings &values)
{
    UD_address_min->setValue(values.searchFrom);
    UD_address_max->setValue(values.searchTo);
    UD_timeout->setValue(values.timeout);
    context().settings.setResponseTimeoutMs(UD_timeout->value());
}

void SearchPanel::saveWindowSettings(WindowSettings &values) const
{
    values.searchFrom = UD_address_min->value();
    values.searchTo = UD_address_max->value();
    values.timeout = UD_timeout->value();
}

void SearchPanel::bindLocks(LockBinder &binder)
{
    binder.bind(Group_search, Lock::Group_search);
    binder.bind(Butt_find_primary, Lock::Butt_find_primary);
    binder.bind(Butt_find_id, Lock::Butt_find_id);
    binder.bind(Edit_id, Lock::Edit_id);
    binder.bind(Butt_find_all, Lock::Butt_find_all);
}

} // namespace ravset
