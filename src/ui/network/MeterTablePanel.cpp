#include "ui/network/MeterTablePanel.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "engine/network/MeterTable.h"
#include "engine/shell/ShellContext.h"
#include "ui/network/MeterGridView.h"
#include "ui/shell/LockBinder.h"
#include "ui/shell/Prompter.h"

namespace ravset {

MeterTablePanel::MeterTablePanel(ShellContext &context, MeterTable &table, QWidget *parent)
    : Panel(context, parent), m_table(table)
{
    setObjectName(QStringLiteral("MeterTablePanel"));
    table.SetExtraColumnCount(context.window.extraColumnCount);
    Grid_bmeters = new MeterGridView(&table, this);

    auto label = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto button = [this](const char *name) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    Label_id = label("Label_id");
    Label_addr = label("Label_addr");
    Label_selectedAES = label("Label_selectedAES");
    Label_selectedAES->setTextInteractionFlags(Qt::TextSelectableByMouse);
    Check_nke = new QCheckBox(this);
    Check_nke->setObjectName(QStringLiteral("Check_nke"));
    Check_broadcast = new QCheckBox(this);
    Check_broadcast->setObjectName(QStringLiteral("Check_broadcast"));
    Butt_readonce = button("Butt_readonce");
    Butt_readall = button("Butt_readall");
    Butt_readall->hide();
    Butt_clear_grid = button("Butt_clear_grid");
    Butt_save_data = button("Butt_save_data");
    Butt_load_data = button("Butt_load_data");

    auto *labels = new QHBoxLayout;
    labels->addWidget(Label_id);
    labels->addWidget(Label_addr);
    labels->addWidget(Label_selectedAES, 1);
    auto *controls = new QHBoxLayout;
    controls->addWidget(Butt_readonce);
    controls->addWidget(Butt_readall);
    controls->addWidget(Check_nke);
    controls->addWidget(Check_broadcast);
    controls->addStretch();
    controls->addWidget(Butt_clear_grid);
    controls->addWidget(Butt_load_data);
    controls->addWidget(Butt_save_data);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(labels);
    layout->addWidget(Grid_bmeters, 1);
    layout->addLayout(controls);

    connect(Butt_clear_grid, &QPushButton::clicked, &table, &MeterTable::ClearTable);
    connect(Grid_bmeters, &MeterGridView::addressEditRefused, this, [this](const QString &, const QString &reason) {
        PromptsOf(this->context()).tell(this, QStringLiteral("Meter table"),
                                        QStringLiteral("The address was not changed: %1.").arg(reason),
                                        QMessageBox::Warning);
    });
    connect(&table, &MeterTable::selectedMeterChanged, this, &MeterTablePanel::showSelectedLabels);
    showSelectedLabels();
    retranslate();
}

void MeterTablePanel::showSelectedLabels()
{
    Label_id->setText(m_table.LabelIdText());
    Label_addr->setText(m_table.LabelAddrText());
    Label_selectedAES->setText(m_table.LabelSelectedAesText());
}

void MeterTablePanel::retranslate()
{
    m_table.SetExtraColumnCount(context().window.extraColumnCount);
    m_table.Retitle();
    Check_nke->setText(QStringLiteral("Use SND_NKE"));
    Check_broadcast->setText(tr("work on broadcast (0xFE)"));
    Butt_readall->setText(tr("Read all meters"));
    Butt_readonce->setText(tr("Read selected"));
    Butt_clear_grid->setText(tr("Clear table"));
    Butt_load_data->setText(tr("Load"));
    Butt_save_data->setText(tr("Export"));
}

void MeterTablePanel::bindLocks(LockBinder &binder)
{
    binder.bind(Butt_readall, Lock::Butt_readall);
    binder.bind(Butt_readonce, Lock::Butt_readonce);
    binder.bind(Butt_load_data, Lock::Butt_load_data);
    binder.bind(Butt_save_data, Lock::Butt_save_data);
    binder.bind(Check_broadcast, Lock::Check_broadcast);
    // The table's reads follow their buttons (F1 triggers "Full read").
    binder.bind(Grid_bmeters->menuAction(QStringLiteral("Readselected1")), Lock::Readselected1);
    binder.bind(Grid_bmeters->menuAction(QStringLiteral("Fullread1")), Lock::Fullread1);
    binder.bind(Grid_bmeters->menuAction(QStringLiteral("Readallmeters1")), Lock::Readallmeters1);
}

} // namespace ravset
