#include "ui/ravelin/RavelinMeterPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "engine/network/MeterTable.h"
#include "engine/ravelin/RavelinOperations.h"
#include "engine/ravelin/RavelinTableRuns.h"
#include "engine/shell/ShellContext.h"
#include "ui/network/MeterGridView.h"
#include "ui/ravelin/TEnterAES.h"
#include "ui/shell/LockBinder.h"
#include "ui/shell/KeyFilter.h"
#include "ui/shell/Prompter.h"

namespace ravset {

namespace {

QPushButton *button(const char *name, const char *caption, QWidget *parent)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// A read-only position control 1..8.
QSpinBox *position(const char *name, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(1, ravelin::FilterPositions);
    if (auto *edit = box->findChild<QLineEdit *>())
        edit->setReadOnly(true);
    return box;
}

QComboBox *pickList(const char *name, const QStringList &items, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->addItems(items);
    return combo;
}

} // namespace

RavelinMeterPanel::RavelinMeterPanel(ShellContext &context, RavelinOperations &operations,
                                     RavelinTableRuns &tableRuns, MeterTable &table, QWidget *parent)
    : Panel(context, parent), m_operations(operations), m_tableRuns(tableRuns), m_table(table)
{
    GroupBox_single = new QGroupBox(this);
    GroupBox_single->setObjectName(QStringLiteral("GroupBox_single"));
    QWidget *g = GroupBox_single;
    Label_IDravelin = new QLabel(QStringLiteral("Enter ID to add/delete"), g);
    Edit_IDravelin = new QLineEdit(g);
    Edit_IDravelin->setObjectName(QStringLiteral("Edit_IDravelin"));
    Edit_IDravelin->setMaxLength(KeyFilter::typingRoom(8));
    KeyFilter::install(Edit_IDravelin, KeyFilter::digits());
    BitBtn42 = button("BitBtn42", "Add", g);
    BitBtn43 = button("BitBtn43", "Delete", g);
    Check_deleteAll = new QCheckBox(QStringLiteral("All"), g);
    Check_deleteAll->setObjectName(QStringLiteral("Check_deleteAll"));
    Combo_orvoFlags = pickList("Combo_orvoFlags", RavelinFlagNames(), g);
    Check_ravelinFlag = new QCheckBox(QStringLiteral("Set/Clear Flag"), g);
    Check_ravelinFlag->setObjectName(QStringLiteral("Check_ravelinFlag"));
    BitBtn44 = button("BitBtn44", "Send flag", g);
    Label_aesKey = new QLabel(QStringLiteral("Set/Read 16-byte AES-128 key (32 symbols from 0 to F)"), g);
    Edit_aesKey = new QLineEdit(g);
    Edit_aesKey->setObjectName(QStringLiteral("Edit_aesKey"));
    Edit_aesKey->setMaxLength(KeyFilter::typingRoom(ravelin::KeySymbols));
    KeyFilter::install(Edit_aesKey, QStringLiteral("0123456789ABCDEF"));
    Butt_setAES = button("Butt_setAES", "Set key", g);
    Butt_readAES = button("Butt_readAES", "Read key", g);

    Label_filters = new QLabel(QStringLiteral("Filters in Ravelin"), g);
    Grid_filters = new QTableWidget(ravelin::FilterPositions + 1, 2, g);
    Grid_filters->setObjectName(QStringLiteral("Grid_filters"));
    Grid_filters->horizontalHeader()->hide();
    Grid_filters->verticalHeader()->hide();
    Grid_filters->setColumnWidth(0, 41);
    Grid_filters->setColumnWidth(1, 81);
    for (int row = 0; row <= ravelin::FilterPositions; ++row)
        Grid_filters->setRowHeight(row, 16);
    Grid_filters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_filters->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid_filters->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid_filters->setFixedSize(41 + 81 + 2 * Grid_filters->frameWidth(),
                               16 * (ravelin::FilterPositions + 1) + 2 * Grid_filters->frameWidth());
    Combo_filterMedium = pickList("Combo_filterMedium", RavelinMediumFilterNames(), g);
    UD_filterMedium = position("UD_filterMedium", g);
    BitBtn46 = button("BitBtn46", "Write", g);
    BitBtn48 = button("BitBtn48", "Read", g);
    Edit_filterID = new QLineEdit(g);
    Edit_filterID->setObjectName(QStringLiteral("Edit_filterID"));
    Edit_filterID->setMaxLength(KeyFilter::typingRoom(8));
    KeyFilter::install(Edit_filterID, QStringLiteral("0123456789F"));
    UD_filterID = position("UD_filterID", g);
    BitBtn47 = button("BitBtn47", "Write", g);
    BitBtn49 = button("BitBtn49", "Read", g);
    Combo_filterManf = pickList("Combo_filterManf", RavelinManufacturerFilterNames(), g);
    UD_filterManf = position("UD_filterManf", g);
    BitBtn45 = button("BitBtn45", "Write", g);
    BitBtn50 = button("BitBtn50", "Read", g);

    auto *grid = new QGridLayout(g);
    grid->addWidget(Label_IDravelin, 0, 0, 1, 2);
    grid->addWidget(Edit_IDravelin, 0, 2, 1, 2);
    grid->addWidget(BitBtn42, 1, 0);
    grid->addWidget(BitBtn43, 1, 1);
    grid->addWidget(Check_deleteAll, 1, 2);
    grid->addWidget(Combo_orvoFlags, 2, 0, 1, 2);
    grid->addWidget(Check_ravelinFlag, 2, 2);
    grid->addWidget(BitBtn44, 2, 3);
    grid->addWidget(Label_aesKey, 3, 0, 1, 4);
    grid->addWidget(Edit_aesKey, 4, 0, 1, 2);
    grid->addWidget(Butt_setAES, 4, 2);
    grid->addWidget(Butt_readAES, 4, 3);
    grid->addWidget(Label_filters, 5, 0, 1, 4);
    grid->addWidget(Combo_filterMedium, 6, 0);
    grid->addWidget(UD_filterMedium, 6, 1);
    grid->addWidget(BitBtn46, 6, 2);
    grid->addWidget(BitBtn48, 6, 3);
    grid->addWidget(Edit_filterID, 7, 0);
    grid->addWidget(UD_filterID, 7, 1);
    grid->addWidget(BitBtn47, 7, 2);
    grid->addWidget(BitBtn49, 7, 3);
    grid->addWidget(Combo_filterManf, 8, 0);
    grid->addWidget(UD_filterManf, 8, 1);
    grid->addWidget(BitBtn45, 8, 2);
    grid->addWidget(BitBtn50, 8, 3);
    // The filters' read-back under their rows: the group stays as narrow as the column beside
    // the table, and scrolls down rather than sideways.
    grid->addWidget(Grid_filters, 9, 0, 1, 4, Qt::AlignLeft);
    // The group scrolls rather than making the window taller or wider than the screen.
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(GroupBox_single);
    scroll->setMinimumSize(160, 120);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Created with the window, shown from the table's menu; its text lives in memory only.
    EnterAES = new TEnterAES(context.log, table, this);

    connect(BitBtn42, &QPushButton::clicked, this, [this] {
        if (Check_deleteAll->isChecked())
            m_tableRuns.ActivateAll();
        else
            m_operations.AddMeter(Edit_IDravelin->text());
    });
    connect(BitBtn43, &QPushButton::clicked, this, &RavelinMeterPanel::DeleteClicked);
    connect(BitBtn44, &QPushButton::clicked, this,
            [this] { m_operations.SendFlagState(Combo_orvoFlags->currentText(), Check_ravelinFlag->isChecked()); });
    connect(Butt_setAES, &QPushButton::clicked, this, [this] {
        if (Check_deleteAll->isChecked())
            m_tableRuns.SendAllKeys();
        else
            m_operations.WriteKey(Edit_IDravelin->text(), Edit_aesKey->text());
    });
    connect(&tableRuns, &RavelinTableRuns::keyMeterChanged, Edit_IDravelin, &QLineEdit::setText);
    connect(Butt_readAES, &QPushButton::clicked, this, [this] { m_operations.ReadKey(Edit_IDravelin->text()); });
    connect(BitBtn46, &QPushButton::clicked, this, [this] {
        m_operations.WriteFilter(RavelinFilter::Medium, Combo_filterMedium->currentText(), UD_filterMedium->value());
    });
    connect(BitBtn47, &QPushButton::clicked, this,
            [this] { m_operations.WriteFilter(RavelinFilter::Id, Edit_filterID->text(), UD_filterID->value()); });
    connect(BitBtn45, &QPushButton::clicked, this, [this] {
        m_operations.WriteFilter(RavelinFilter::Manufacturer, Combo_filterManf->currentText(), UD_filterManf->value());
    });
    connect(BitBtn48, &QPushButton::clicked, this, [this] { m_operations.ReadFilters(RavelinFilter::Medium); });
    connect(BitBtn49, &QPushButton::clicked, this, [this] { m_operations.ReadFilters(RavelinFilter::Id); });
    connect(BitBtn50, &QPushButton::clicked, this, [this] { m_operations.ReadFilters(RavelinFilter::Manufacturer); });

    connect(&operations, &RavelinOperations::filtersRead, this,
            [this](RavelinFilter, const QStringList &values) { showFilters(values); });
    connect(&operations, &RavelinOperations::keyRead, this, [this](const QString &, const QString &key) {
        Edit_aesKey->setText(key);
    });
    connect(&table, &MeterTable::focusedMeterFields, this, [this](const QString &id, const QString &key) {
        Edit_IDravelin->setText(id);
        Edit_aesKey->setText(key);
    });
    // English in both languages, as every caption of the receiver.
    GroupBox_single->setTitle(QStringLiteral("   Ravelin single meter settings   "));
}

void RavelinMeterPanel::showFilters(const QStringList &values)
{
    for (int k = 0; k < values.size() && k < ravelin::FilterPositions; ++k) {
        Grid_filters->setItem(k + 1, 0, new QTableWidgetItem(QString::number(k + 1)));
        Grid_filters->setItem(k + 1, 1, new QTableWidgetItem(values.at(k)));
    }
}

void RavelinMeterPanel::bindLocks(LockBinder &binder)
{
    binder.bind(GroupBox_single, Lock::GroupBox_single);
}

void RavelinMeterPanel::DeleteClicked()
{
    if (!Check_deleteAll->isChecked()) {
        m_operations.DeleteMeter(Edit_IDravelin->text());
        return;
    }
    // The target is checked before the question, so a No or a Yes never meets a wrong address.
    const RavelinTargetCheck target = CheckRavelinTarget(m_operations.RavelinId, m_operations.RavelinAddress);
    if (!target.address) {
        context().log.LogAdd(target.message);
        return;
    }
    if (!PromptsOf(context()).askYesNo(this, QStringLiteral("Exit Confirmation"),
                                       QStringLiteral("Are you sure you want to delete ALL?")))
        return;
    m_operations.DeleteAllMeters();
}

void RavelinMeterPanel::SetKeyOfCurrentRow()
{
    Check_deleteAll->setChecked(false);
    const int row = m_table.CurrentRow();
    if (row == 0 || m_table.SelectedAddress() == MeterTable::NoAddress)
        return;
    // The row's own text is written: the field's 32-symbol limit would cut a longer key
    // into a wrong one instead of refusing it.
    const QString key = m_table.Cell(row, MeterTable::ColAesKey);
    Edit_aesKey->setText(key);
    m_operations.WriteKey(Edit_IDravelin->text(), key);
}

void RavelinMeterPanel::attachGrid(MeterGridView &grid, SelectedRowsRun &runs)
{
    const auto item = [&grid](const char *name) { return grid.menuAction(QString::fromLatin1(name)); };
    connect(item("AddIDinRavelin1"), &QAction::triggered, this, [this, &runs] { m_operations.AddSelectedMeters(runs); });
    connect(item("DeleteIDinRavelin1"), &QAction::triggered, this, [this] {
        Check_deleteAll->setChecked(false);
        DeleteClicked();
    });
    connect(item("SetAESkey1"), &QAction::triggered, this, &RavelinMeterPanel::SetKeyOfCurrentRow);
    connect(item("EnterAES128key1"), &QAction::triggered, this, [this] {
        EnterAES->show();
        EnterAES->raise();
    });
    connect(item("ReadAESkey1"), &QAction::triggered, this, [this] { m_operations.ReadKey(Edit_IDravelin->text()); });
}

} // namespace ravset
