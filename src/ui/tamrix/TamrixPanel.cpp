#include "ui/tamrix/TamrixPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/bus/Lock.h"
#include "engine/bus/CustomCommand.h"
#include "engine/network/MeterTable.h"
#include "engine/shell/ShellContext.h"
#include "engine/tamrix/AcquisitionRun.h"
#include "engine/tamrix/ProgrammingRun.h"
#include "engine/tamrix/RadioMeterKeys.h"
#include "engine/tamrix/RadioReport.h"
#include "engine/tamrix/RadioTable.h"
#include "engine/tamrix/TamrixReceiver.h"
#include "protocol/shell/FileWrite.h"
#include "protocol/tamrix/RadioTableCsv.h"
#include "protocol/tamrix/TamrixCommands.h"
#include "ui/shell/KeyFilter.h"
#include "ui/shell/LockBinder.h"
#include "ui/shell/Prompter.h"
#include "ui/tamrix/RadioGridView.h"

namespace ravset {
namespace {

QPushButton *button(QWidget *parent, const char *name, const char *text)
{
    auto *b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const char *text)
{
    auto *c = new QCheckBox(QString::fromUtf8(text), parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QComboBox *combo(QWidget *parent, const char *name, const QStringList &items)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    c->setEditable(true); // a text typed in place of an item goes out as typed
    c->addItems(items);
    return c;
}

const QString SaveErrorTitle = QStringLiteral("Error saving file");

} // namespace

TamrixPanel::TamrixPanel(ShellContext &context, const TamrixEngines &engines, QWidget *parent)
    : Panel(context, parent), m_engines(engines)
{
    setObjectName(QStringLiteral("TabSheet5"));
    auto *page = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    auto *settingsBox = new QGroupBox(this);
    settingsBox->setObjectName(QStringLiteral("Group_tamrix"));
    buildSettings(settingsBox);
    top->addWidget(settingsBox);
    buildKeyGroup();
    top->addWidget(Group_encryption, 1); // the room left goes to the key's edit
    buildProgramming();
    top->addWidget(Group_programming);
    page->addLayout(top);

    auto *tableRow = new QHBoxLayout;
    BitBtn26 = button(this, "BitBtn26", "Acquire RF meters");
    Check_wMbusExists = checkBox(this, "Check_wMbusExists", "Exclude identical");
    BitBtn38 = button(this, "BitBtn38", "Get from m-bus table");
    // No "Read from Tamrix": the receiver documents no command that lists its stored entries.
    for (QWidget *w : std::initializer_list<QWidget *>{BitBtn26, Check_wMbusExists, BitBtn38})
        tableRow->addWidget(w);
    BitBtn23 = button(this, "BitBtn23", "Select all");
    BitBtn24 = button(this, "BitBtn24", "Deselect all");
    BitBtn25 = button(this, "BitBtn25", "Clear table");
    BitBtn27 = button(this, "BitBtn27", "Export");
    BitBtn28 = button(this, "BitBtn28", "Import");
    for (QPushButton *hidden : {BitBtn23, BitBtn24, BitBtn25, BitBtn27, BitBtn28}) {
        hidden->hide();
        tableRow->addWidget(hidden);
    }
    tableRow->addStretch(1);
    page->addLayout(tableRow);
    Grid_orvo = new RadioGridView(m_engines.radioTable, this);
    page->addWidget(Grid_orvo, 1);

    m_ages = new QTimer(this);
    m_ages->setInterval(1000);
    connect(m_ages, &QTimer::timeout, this, [this] { m_engines.radioTable.RefreshAges(); });

    bindEngines();
    showRunStates(); // the page's captions are English in both languages
}

void TamrixPanel::retranslate()
{
    // The receiver's captions stay English; the decoder's column titles and the report item
    // follow the language.
    m_engines.radioTable.Retitle();
    Grid_orvo->retranslate();
}

void TamrixPanel::ShowRadioReport(int dataRow)
{
    const RadioTable &table = m_engines.radioTable;
    const QByteArray telegram = QByteArray::fromHex(table.Cell(dataRow, RadioTable::ColRawTelegram).toLatin1());
    if (telegram.isEmpty()) {
        context().log.LogAdd(QStringLiteral("Row %1 of the radio-meter table holds no telegram to report").arg(dataRow));
        return;
    }
    DecodeOptions options;
    options.fullRead = true;
    options.echoResponse = false;
    options.decodeApator = context().settings.values.decodeApator;
    const QStringList ids{table.Cell(dataRow, RadioTable::ColId), table.Cell(dataRow, RadioTable::ColAuxId)};
    const radio::RadioKeyring keys = RadioMeterKeys(ids, table, m_engines.meterTable, m_engines.receiver.keyOptions());
    WriteRadioReport(m_engines.report, radio::DecodeRadioTelegram(telegram, keys, options));
    Q_EMIT reportWritten();
}

void TamrixPanel::buildSettings(QWidget *box)
{
    auto *grid = new QGridLayout(box);
    Combo_wmode = combo(box, "Combo_wmode", {"T1", "T2", "S1", "S2", "R", "T1+C", "T2+C"});
    Button2 = button(box, "Button2", "Set");
    Combo_wtype = combo(box, "Combo_wtype", {"Master", "Repeater", "Slave"});
    Button3 = button(box, "Button3", "Set");
    Combo_wwrk = combo(box, "Combo_wwrk", {"Normal", "Accept All"});
    Button4 = button(box, "Button4", "Set");
    UD_wreadout = new QSpinBox(box);
    UD_wreadout->setObjectName(QStringLiteral("UD_wreadout"));
    UD_wreadout->setRange(1, 240);
    UD_wreadout->setValue(1);
    if (QLineEdit *edit = UD_wreadout->findChild<QLineEdit *>()) {
        edit->setObjectName(QStringLiteral("Edit_wreadout"));
        KeyFilter::install(edit, KeyFilter::nothing()); // read-only: the arrows set it
    }
    Button5 = button(box, "Button5", "Set");
    BitBtn34 = button(box, "BitBtn34", "Date");
    BitBtn35 = button(box, "BitBtn35", "Time");
    Combo_orvoOnOff = combo(box, "Combo_orvoOnOff", {"RSSI", "Timestamp", "Min/Hours", "Transparent", "Secondary ID", "Master Key"});
    Check_rssi = checkBox(box, "Check_rssi", "0/1");
    BitBtn33 = button(box, "BitBtn33", "Set");
    BitBtn36 = button(box, "BitBtn36", "Info");
    BitBtn37 = button(box, "BitBtn37", "wm-bus");
    // Each setting on its row: what it is, its value, its "Set"; the clock's two buttons on
    // the right.
    auto label = [box](const char *name, const char *text) {
        auto *l = new QLabel(QString::fromLatin1(text), box);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Label_wmode = label("Label_wmode", "Radio mode");
    Label_wtype = label("Label_wtype", "Role");
    Label_wwrk = label("Label_wwrk", "Mode of work");
    auto *readoutLabel = label("Label_wreadout", "Save interval");
    Label_onOff = label("Label_onOff", "Option");
    auto *option = new QHBoxLayout;
    option->addWidget(Combo_orvoOnOff, 1);
    option->addWidget(Check_rssi);
    const struct {
        QLabel *label;
        QWidget *value;
        QLayout *values;
        QPushButton *set;
    } rows[] = {{Label_wmode, Combo_wmode, nullptr, Button2}, {Label_wtype, Combo_wtype, nullptr, Button3},
                {Label_wwrk, Combo_wwrk, nullptr, Button4},    {readoutLabel, UD_wreadout, nullptr, Button5},
                {Label_onOff, nullptr, option, BitBtn33}};
    int row = 0;
    for (const auto &r : rows) {
        grid->addWidget(r.label, row, 0);
        if (r.value)
            grid->addWidget(r.value, row, 1);
        else
            grid->addLayout(r.values, row, 1);
        grid->addWidget(r.set, row, 2);
        ++row;
    }
    grid->addWidget(BitBtn34, 0, 3);
    grid->addWidget(BitBtn35, 1, 3);
    grid->addWidget(BitBtn36, 5, 1);
    grid->addWidget(BitBtn37, 5, 2);
}

void TamrixPanel::buildKeyGroup()
{
    Group_encryption = new QGroupBox(QStringLiteral("   AES-128 Encryption key   "), this);
    Group_encryption->setObjectName(QStringLiteral("Group_encryption"));
    QGroupBox *g = Group_encryption;
    Edit_encryption = new QLineEdit(g);
    Edit_encryption->setObjectName(QStringLiteral("Edit_encryption"));
    Edit_encryption->setMaxLength(50);
    Edit_encryption->setToolTip(QStringLiteral("Enter encryption key in hex"));
    Check_encr_ascii = checkBox(g, "Check_encr_ascii", "ASCII");
    Check_encr_hex = checkBox(g, "Check_encr_hex", "HEX");
    Check_encr_primary = checkBox(g, "Check_encr_primary", "Address");
    Check_encr_id = checkBox(g, "Check_encr_id", "Use ID");
    Check_master_key = checkBox(g, "Check_master_key", "One key all");
    Label45 = new QLabel(g);
    Label45->setObjectName(QStringLiteral("Label45"));
    Label46 = new QLabel(g);
    Label46->setObjectName(QStringLiteral("Label46"));
    BitBtn32 = button(g, "BitBtn32", "Save in Orvo");
    BitBtn30 = button(g, "BitBtn30", "Bind selected");
    BitBtn31 = button(g, "BitBtn31", "De-bind selected");
    BitBtn30->hide();
    BitBtn31->hide();
    auto *grid = new QGridLayout(g);
    grid->addWidget(Edit_encryption, 0, 0, 1, 3);
    grid->addWidget(Check_encr_ascii, 1, 0);
    grid->addWidget(Check_encr_hex, 1, 1);
    grid->addWidget(Check_master_key, 1, 2);
    grid->addWidget(Check_encr_primary, 2, 0);
    grid->addWidget(Check_encr_id, 2, 1);
    grid->addWidget(BitBtn32, 2, 2);
    grid->addWidget(Label45, 3, 0);
    grid->addWidget(Label46, 3, 1, 1, 2);
    grid->addWidget(BitBtn30, 4, 0);
    grid->addWidget(BitBtn31, 4, 1);
}

void TamrixPanel::buildProgramming()
{
    Group_programming = new QGroupBox(QStringLiteral("   Main programming   "), this);
    Group_programming->setObjectName(QStringLiteral("Group_programming"));
    QGroupBox *g = Group_programming;
    CheckBox1 = checkBox(g, "CheckBox1", "Activate selected");
    CheckBox2 = checkBox(g, "CheckBox2", "Save unit");
    Check_bind = checkBox(g, "Check_bind", "Save AES-128 key");
    CheckBox3 = checkBox(g, "CheckBox3", "Delete selected");
    Radio_mainID = new QRadioButton(QStringLiteral("Main ID"), g);
    Radio_mainID->setObjectName(QStringLiteral("Radio_mainID"));
    Radio_mainID->setChecked(true);
    Radio_auxID = new QRadioButton(QStringLiteral("Aux ID"), g);
    Radio_auxID->setObjectName(QStringLiteral("Radio_auxID"));
    BitBtn29 = button(g, "BitBtn29", "Program Tamrix");
    auto *grid = new QGridLayout(g);
    grid->addWidget(CheckBox1, 0, 0);
    grid->addWidget(CheckBox2, 1, 0);
    grid->addWidget(Check_bind, 2, 0);
    grid->addWidget(CheckBox3, 3, 0);
    grid->addWidget(Radio_mainID, 0, 1);
    grid->addWidget(Radio_auxID, 1, 1);
    grid->addWidget(BitBtn29, 3, 1);
}

void TamrixPanel::bindEngines()
{
    TamrixReceiver &rx = m_engines.receiver;
    RadioTable &table = m_engines.radioTable;
    AcquisitionRun &acquisition = m_engines.acquisition;
    ProgrammingRun &run = m_engines.programmingRun;

    auto send = [&rx](auto make) { return [&rx, make] { rx.SendTamrixCommand(make()); }; };
    auto sendIf = [&rx](auto make) {
        return [&rx, make] {
            if (const std::optional<tamrix::Command> c = make())
                rx.SendTamrixCommand(*c);
        };
    };
    connect(BitBtn34, &QPushButton::clicked, this, send([] { return tamrix::DateCommand(QDate::currentDate()); }));
    connect(BitBtn35, &QPushButton::clicked, this, send([] { return tamrix::TimeCommand(QTime::currentTime()); }));
    connect(Button5, &QPushButton::clicked, this, send([this] { return tamrix::ReadoutCommand(UD_wreadout->value()); }));
    connect(Button2, &QPushButton::clicked, this, send([this] { return tamrix::RadioModeCommand(Combo_wmode->currentText()); }));
    connect(Button3, &QPushButton::clicked, this, sendIf([this] { return tamrix::RoleCommand(Combo_wtype->currentText()); }));
    connect(Button4, &QPushButton::clicked, this, sendIf([this] { return tamrix::WorkModeCommand(Combo_wwrk->currentText()); }));
    connect(BitBtn33, &QPushButton::clicked, this, sendIf([this] {
        return tamrix::OnOffCommand(Combo_orvoOnOff->currentText(), Check_rssi->isChecked());
    }));
    connect(BitBtn36, &QPushButton::clicked, this, send([] { return tamrix::InfoCommand(); }));
    connect(BitBtn37, &QPushButton::clicked, this, send([] { return tamrix::RadioStatusCommand(); }));
    connect(BitBtn30, &QPushButton::clicked, this, [this, &rx] { rx.Run(tamrix::BindCommand(rx.SelectedRow(), Label45->text())); });
    connect(BitBtn31, &QPushButton::clicked, this, [this, &rx] { rx.Run(tamrix::UnbindCommand(rx.SelectedRow(), Label45->text())); });
    connect(BitBtn32, &QPushButton::clicked, this, [&rx] { rx.SaveKey(); });

    // The key group mirrors the receiver's key options.
    connect(Edit_encryption, &QLineEdit::textChanged, &rx, &TamrixReceiver::setKeyText);
    connect(Check_encr_ascii, &QCheckBox::toggled, &rx, &TamrixReceiver::setAsciiKey);
    connect(Check_encr_hex, &QCheckBox::toggled, this, [&rx](bool on) { rx.setAsciiKey(!on); });
    connect(Check_encr_primary, &QCheckBox::toggled, &rx, &TamrixReceiver::setKeyByAddress);
    connect(Check_encr_id, &QCheckBox::toggled, &rx, &TamrixReceiver::setKeyById);
    connect(Check_master_key, &QCheckBox::toggled, &rx, &TamrixReceiver::setOneKeyAll);
    connect(&rx, &TamrixReceiver::keyOptionsChanged, this, &TamrixPanel::showKeyOptions);
    showKeyOptions();

    connect(&table, &RadioTable::labelsChanged, this, [this, &table] {
        Label45->setText(table.Label45());
        Label46->setText(table.Label46());
    });

    // The table's operations: the menu and the hidden buttons.
    RadioGridView *grid = Grid_orvo;
    auto both = [this, grid](QPushButton *b, void (RadioGridView::*signal)(), auto slot) {
        connect(b, &QPushButton::clicked, this, slot);
        connect(grid, signal, this, slot);
    };
    both(BitBtn23, &RadioGridView::selectAllRequested, [&table] { table.SelectAll(); });
    both(BitBtn24, &RadioGridView::deselectAllRequested, [&table] { table.DeselectAll(); });
    both(BitBtn25, &RadioGridView::clearTableRequested, [&table] { table.ClearTable(); });
    both(BitBtn27, &RadioGridView::exportRequested, [this] { ExportRadioTable(); });
    both(BitBtn28, &RadioGridView::importRequested, [this] { ImportRadioTable(); });
    connect(grid, &RadioGridView::addRowRequested, this, [&table] { table.AddRow(); });
    connect(grid, &RadioGridView::deleteRowRequested, this, [&table] { table.DeleteSelectedRow(); });
    connect(grid, &RadioGridView::reportRequested, this, &TamrixPanel::ShowRadioReport);
    connect(BitBtn38, &QPushButton::clicked, this, &TamrixPanel::CopyFromMeterTable);

    connect(BitBtn26, &QPushButton::clicked, &acquisition, &AcquisitionRun::Toggle);
    connect(Check_wMbusExists, &QCheckBox::toggled, this, [&acquisition](bool on) { acquisition.excludeIdentical = on; });
    connect(&acquisition, &AcquisitionRun::stateChanged, this, &TamrixPanel::showRunStates);

    connect(BitBtn29, &QPushButton::clicked, &run, &ProgrammingRun::Toggle);
    const std::pair<QCheckBox *, ProgrammingRun::Operation> boxes[] = {
        {CheckBox1, ProgrammingRun::Activate}, {CheckBox2, ProgrammingRun::SaveUnit},
        {Check_bind, ProgrammingRun::SaveKey}, {CheckBox3, ProgrammingRun::Delete}};
    for (const auto &[box, op] : boxes)
        connect(box, &QCheckBox::toggled, this, [&run, op = op](bool on) { run.setOperation(op, on); });
    connect(Radio_auxID, &QRadioButton::toggled, this, [&run](bool on) { run.useAuxId = on; });
    connect(&run, &ProgrammingRun::operationsChanged, this, &TamrixPanel::showOperations);
    connect(&run, &BusRun::started, this, &TamrixPanel::showRunStates);
    connect(&run, &BusRun::finished, this, &TamrixPanel::showRunStates);
}

void TamrixPanel::showKeyOptions()
{
    const tamrix::KeyOptions k = m_engines.receiver.keyOptions();
    const std::pair<QCheckBox *, bool> states[] = {{Check_encr_ascii, k.ascii}, {Check_encr_hex, !k.ascii},
                                                   {Check_encr_primary, k.byAddress}, {Check_encr_id, k.byId},
                                                   {Check_master_key, k.oneKeyAll}};
    for (const auto &[box, on] : states) {
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
}

void TamrixPanel::showOperations()
{
    const ProgrammingRun &run = m_engines.programmingRun;
    const std::pair<QCheckBox *, ProgrammingRun::Operation> boxes[] = {
        {CheckBox1, ProgrammingRun::Activate}, {CheckBox2, ProgrammingRun::SaveUnit},
        {Check_bind, ProgrammingRun::SaveKey}, {CheckBox3, ProgrammingRun::Delete}};
    for (const auto &[box, op] : boxes) {
        const QSignalBlocker block(box);
        box->setChecked(run.operation(op));
    }
}

void TamrixPanel::showRunStates()
{
    const AcquisitionRun::State acquiring = m_engines.acquisition.state();
    BitBtn26->setText(acquiring == AcquisitionRun::State::Acquiring ? QStringLiteral("Stop acquire")
                                                                 : QStringLiteral("Acquire RF meters"));
    BitBtn29->setText(m_engines.programmingRun.running() ? QStringLiteral("Stop programming")
                                                          : QStringLiteral("Program Tamrix"));
}

void TamrixPanel::bindLocks(LockBinder &binder)
{
    const std::pair<QWidget *, Lock> controls[] = {
        {BitBtn26, Lock::BitBtn26}, {BitBtn30, Lock::BitBtn30}, {BitBtn31, Lock::BitBtn31},
        {BitBtn33, Lock::BitBtn33}, {BitBtn34, Lock::BitBtn34}, {BitBtn35, Lock::BitBtn35},
        {BitBtn36, Lock::BitBtn36}, {BitBtn37, Lock::BitBtn37}, {Button2, Lock::Button2},
        {Button3, Lock::Button3},   {Button4, Lock::Button4},   {Button5, Lock::Button5},
        {Group_encryption, Lock::Group_encryption}, {Group_programming, Lock::Group_programming}};
    for (const auto &[widget, lock] : controls)
        binder.bind(widget, lock);
}

void TamrixPanel::showEvent(QShowEvent *event)
{
    // Tamrix replies are text: the custom command shows them so while the page is up.
    m_engines.customCommand.setHexMode(false);
    m_engines.radioTable.RefreshAges();
    m_ages->start();
    Panel::showEvent(event);
}

void TamrixPanel::hideEvent(QHideEvent *event)
{
    m_ages->stop();
    Panel::hideEvent(event);
}

void TamrixPanel::CopyFromMeterTable()
{
    const MeterTable &meters = m_engines.meterTable;
    QVector<RadioTable::CopiedMeter> rows;
    for (int r = 1; r < meters.gridRowCount(); ++r)
        rows.append({meters.Cell(r, MeterTable::ColId), meters.Cell(r, MeterTable::ColAddress),
                     meters.Cell(r, MeterTable::ColManufacturer), meters.Cell(r, MeterTable::ColMedium)});
    m_engines.radioTable.SetCopiedRows(rows);
}

void TamrixPanel::ExportRadioTable()
{
    Prompter &prompts = PromptsOf(context());
    QString name = prompts.saveFileName(this, QStringLiteral("Save"),
                                        QDir(context().workingFolder()).filePath(QStringLiteral("orvo_data.csv")),
                                        QStringLiteral("CSV files (*.csv);;TXT files (*.txt)"));
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    const QByteArray text =
        tamrix::ExportRadioTableText(m_engines.radioTable.DataRows(), context().settings.values.exportSeparator);
    if (!WriteWholeFile(name, text))
        prompts.tell(this, SaveErrorTitle, QStringLiteral("File cannot be written, no rights!\nContact administrator."),
                     QMessageBox::Critical);
}

void TamrixPanel::ImportRadioTable()
{
    const QString name = PromptsOf(context()).openFileName(this, QStringLiteral("Open"), context().workingFolder(),
                                                           QStringLiteral("CSV (*.csv);;TXT (*.txt)"));
    if (!name.isEmpty())
        LoadRadioTableFile(name);
}

void TamrixPanel::LoadRadioTableFile(const QString &fileName)
{
    Prompter &prompts = PromptsOf(context());
    RadioTable &table = m_engines.radioTable;
    table.ClearTable();
    QFile file(fileName);
    if (!QFileInfo(fileName).isFile() || QFileInfo(fileName).size() > tamrix::MaxRadioFileBytes
        || !file.open(QIODevice::ReadOnly)) {
        prompts.tell(this, QStringLiteral("File Error"), QStringLiteral("You chose wrong file for import!\nContact administrator!"),
                     QMessageBox::Warning);
        return;
    }
    const metercsv::ImportResult result =
        tamrix::ParseRadioTableText(file.read(tamrix::MaxRadioFileBytes), context().settings.values.exportSeparator);
    table.SetImportedRows(result.rows);
    if (result.tooManyFields)
        prompts.tell(this, QStringLiteral("Ravset"),
                     QStringLiteral("You are trying to import too many data!!!\nCorrect csv file and try again!"),
                     QMessageBox::NoIcon);
}

} // namespace ravset
