#include "ui/shell/TSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include "engine/link/SerialPort.h"
#include "engine/shell/ShellContext.h"
#include "protocol/shell/SettingsFile.h"
#include "ui/shell/AccentMark.h"
#include "ui/shell/KeyFilter.h"
#include "ui/shell/Panel.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/WindowPlace.h"

namespace ravset {

namespace {

QCheckBox *Box(const char *name, const char *caption, QWidget *parent)
{
    auto *box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLineEdit *Edit(const char *name, int maxLength, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

QComboBox *Combo(const char *name, const QStringList &items, int maxLength, QWidget *parent)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    combo->lineEdit()->setMaxLength(maxLength);
    return combo;
}

// An up-down control whose edit only changes through the buttons (and the arrow keys).
QSpinBox *UpDown(const char *name, int min, int max, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    if (auto *edit = box->findChild<QLineEdit *>())
        edit->setReadOnly(true);
    KeyFilter::install(box, KeyFilter::nothing());
    return box;
}

} // namespace

TSettings::TSettings(ShellContext &context, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), m_context(context)
{
    setObjectName(QStringLiteral("TSettings"));
    setModal(false);
    buildControls();
    connectInterlocks();
    retranslate();
    LoadSettings();
    connect(&context.settings, &LiveSettings::portControlsEnabledChanged, GroupBox1, &QWidget::setEnabled);
    GroupBox1->setEnabled(context.settings.portControlsEnabled);
}

void TSettings::buildControls()
{
    PageControl1 = new QTabWidget(this);
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("   Communication settings   "));

    GroupBox1 = new QGroupBox(TabSheet1);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    Label1 = new QLabel(GroupBox1);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(GroupBox1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(GroupBox1);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label6 = new AccentMark(Label2);
    Label6->setObjectName(QStringLiteral("Label6"));
    Label7 = new AccentMark(Label3);
    Label7->setObjectName(QStringLiteral("Label7"));
    // Device paths on this system are longer than the six characters of a COM name.
    Combo_com_name = Combo("Combo_com_name", {}, 64, GroupBox1); // the system's ports, at every load
    Combo_com_speed = Combo("Combo_com_speed", {"300", "2400", "4800", "9600", "19200"}, 6, GroupBox1);
    Combo_com_parity = Combo("Combo_com_parity", {"None", "Even", "Odd", "Mark", "Space"}, 5, GroupBox1);
    auto *serial = new QGridLayout(GroupBox1);
    serial->addWidget(Label1, 0, 0);
    serial->addWidget(Combo_com_name, 0, 1);
    serial->addWidget(Label2, 1, 0);
    serial->addWidget(Combo_com_speed, 1, 1);
    serial->addWidget(Label3, 2, 0);
    serial->addWidget(Combo_com_parity, 2, 1);

    Check_xport = Box("Check_xport", "Use Plexa", TabSheet1);
    Check_tolvar_server = Box("Check_tolvar_server", "Use Tolvar-2 server version", TabSheet1);
    Check_ethernet = Box("Check_ethernet", "Use Tolvar-2 or Serrin-1A as clients", TabSheet1);
    Check_rts = Box("Check_rts", "RTS control", TabSheet1);
    Check_dtr = Box("Check_dtr", "DTR control", TabSheet1);
    Label_search_by = new QLabel(QStringLiteral("Secondary Search by"), TabSheet1);
    Check_MSB = Box("Check_MSB", "MSB", TabSheet1);
    Check_LSB = Box("Check_LSB", "LSB", TabSheet1);
    Label4 = new QLabel(TabSheet1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Edit_export_separator = Edit("Edit_export_separator", 1, TabSheet1);
    Label_decimal = new QLabel(QStringLiteral("Decimal separator:"), TabSheet1);
    Edit_decimal = Edit("Edit_decimal", 1, TabSheet1);
    Label5 = new QLabel(TabSheet1);
    Label5->setObjectName(QStringLiteral("Label5"));
    UD_retry_read = UpDown("UD_retry_read", 0, 9, TabSheet1);
    Check_5B = Box("Check_5B", "Use 0x5B", TabSheet1);
    Global_init = Box("Global_init", "Global initialization", TabSheet1);
    Check_multitelegram = Box("Check_multitelegram", "Multi-telegram mode", TabSheet1);
    Check_earlyAnswer = Box("Check_earlyAnswer", "", TabSheet1);
    Check_decodeApator = Box("Check_decodeApator", "Decode Apator wMbus from Orvo", TabSheet1);
    Check_decodeTechem = Box("Check_decodeTechem", "Decode Techem wmBus", TabSheet1);

    GroupBox4 = new QGroupBox(QStringLiteral("   Remote connection settings   "), TabSheet1);
    GroupBox4->setObjectName(QStringLiteral("GroupBox4"));
    Edit_plexa_ip = Edit("Edit_plexa_ip", 15, GroupBox4);
    KeyFilter::install(Edit_plexa_ip, KeyFilter::digitsAndDot());
    Edit_plexa_port = Edit("Edit_plexa_port", 5, GroupBox4);
    KeyFilter::install(Edit_plexa_port, KeyFilter::digits());
    Edit_net_number = Edit("Edit_net_number", 0, GroupBox4);
    KeyFilter::install(Edit_net_number, KeyFilter::digitsAndDot());
    UD_eth_timeout = UpDown("UD_eth_timeout", 20, 999, GroupBox4);
    Check_closeTCP = Box("Check_closeTCP", "Close automatically connection", GroupBox4);
    auto *remote = new QFormLayout(GroupBox4);
    remote->addRow(QStringLiteral("Remote IP number:"), Edit_plexa_ip);
    remote->addRow(QStringLiteral("Remote port:"), Edit_plexa_port);
    remote->addRow(QStringLiteral("Network number:"), Edit_net_number);
    auto *timeoutRow = new QHBoxLayout;
    timeoutRow->addWidget(UD_eth_timeout);
    timeoutRow->addWidget(new QLabel(QStringLiteral("x10ms"), GroupBox4));
    remote->addRow(QStringLiteral("Ethernet timeout"), timeoutRow);
    remote->addRow(Check_closeTCP);

    GroupBox3 = new QGroupBox(QStringLiteral("   Ethernet settings   "), TabSheet1);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    Edit_tcp_port = Edit("Edit_tcp_port", 0, GroupBox3);
    KeyFilter::install(Edit_tcp_port, KeyFilter::digits());
    Edit_tcp_port->setToolTip(QStringLiteral("The port listens on every network interface unless an address to "
                                             "listen on is given below; any peer that reaches it may connect."));
    Edit_tcp_address = Edit("Edit_tcp_address", 45, GroupBox3);
    Edit_tcp_address->setToolTip(QStringLiteral("Empty: listen on every interface. An IP address (for example "
                                                "127.0.0.1): listen on that interface only."));
    Edit_tcp_allow = Edit("Edit_tcp_allow", 200, GroupBox3);
    Edit_tcp_allow->setToolTip(QStringLiteral("Empty: any peer may connect. Addresses or networks, separated by "
                                              "commas (for example 10.0.0.5, 192.168.1.0/24): only these may."));
    Label_allow = new QLabel(GroupBox3);
    Label_allow->setObjectName(QStringLiteral("Label_allow"));
    Label_allow->setBuddy(Edit_tcp_allow);
    Check_open_tcp = Box("Check_open_tcp", "Auto open and listen", GroupBox3);
    Check_autokelda = Box("Check_autokelda", "Auto read Orma Display", GroupBox3);
    Check_autokelda->hide();
    Check_autombus = Box("Check_autombus", "Auto read m-bus by Primary address", GroupBox3);
    Check_autoSecondary = Box("Check_autoSecondary", "Auto search secondary address", GroupBox3);
    Check_keepAlive = Box("Check_keepAlive", "Keep alive", GroupBox3);
    UD_timerReload = UpDown("UD_timerReload", 0, 9, GroupBox3);
    auto *listener = new QFormLayout(GroupBox3);
    listener->addRow(QStringLiteral("Port to listen:"), Edit_tcp_port);
    listener->addRow(QStringLiteral("Address to listen:"), Edit_tcp_address);
    listener->addRow(Label_allow, Edit_tcp_allow);
    listener->addRow(Check_open_tcp);
    listener->addRow(Check_autokelda);
    listener->addRow(Check_autombus);
    listener->addRow(Check_autoSecondary);
    listener->addRow(Check_keepAlive);
    listener->addRow(QStringLiteral("Timeout reload when GPRS"), UD_timerReload);

    auto *misc = new QGridLayout;
    int row = 0;
    misc->addWidget(Check_xport, row++, 0, 1, 2);
    misc->addWidget(Check_tolvar_server, row++, 0, 1, 2);
    misc->addWidget(Check_ethernet, row++, 0, 1, 2);
    misc->addWidget(Check_rts, row, 0);
    misc->addWidget(Check_dtr, row++, 1);
    misc->addWidget(Label_search_by, row++, 0, 1, 2);
    misc->addWidget(Check_MSB, row, 0);
    misc->addWidget(Check_LSB, row++, 1);
    misc->addWidget(Label4, row, 0);
    misc->addWidget(Edit_export_separator, row++, 1);
    misc->addWidget(Label_decimal, row, 0);
    misc->addWidget(Edit_decimal, row++, 1);
    misc->addWidget(Label5, row, 0);
    misc->addWidget(UD_retry_read, row++, 1);
    misc->addWidget(Check_5B, row++, 0, 1, 2);
    misc->addWidget(Global_init, row++, 0, 1, 2);
    misc->addWidget(Check_multitelegram, row++, 0, 1, 2);
    misc->addWidget(Check_earlyAnswer, row++, 0, 1, 2);
    misc->addWidget(Check_decodeApator, row++, 0, 1, 2);
    misc->addWidget(Check_decodeTechem, row++, 0, 1, 2);
    misc->setRowStretch(row, 1);

    auto *left = new QVBoxLayout;
    left->addWidget(GroupBox1);
    left->addLayout(misc);
    auto *right = new QVBoxLayout;
    right->addWidget(GroupBox4);
    right->addWidget(GroupBox3);
    right->addStretch();
    auto *page = new QHBoxLayout(TabSheet1);
    page->addLayout(left);
    page->addLayout(right);

    BitBtn1 = new QPushButton(this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);
    auto *column = new QVBoxLayout(this);
    column->addWidget(PageControl1);
    column->addLayout(buttons);

    connect(BitBtn1, &QPushButton::clicked, this, &TSettings::Apply);
    connect(BitBtn2, &QPushButton::clicked, this, &TSettings::Cancel);

    // Every control change reaches the live settings at once.
    for (QCheckBox *box : findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, &TSettings::publish);
    for (QLineEdit *edit : {Edit_export_separator, Edit_decimal, Edit_plexa_ip, Edit_plexa_port, Edit_net_number,
                            Edit_tcp_port, Edit_tcp_address, Edit_tcp_allow})
        connect(edit, &QLineEdit::textChanged, this, &TSettings::publish);
    for (QComboBox *combo : {Combo_com_name, Combo_com_speed, Combo_com_parity})
        connect(combo, &QComboBox::currentTextChanged, this, &TSettings::publish);
    for (QSpinBox *box : {UD_retry_read, UD_eth_timeout, UD_timerReload})
        connect(box, &QSpinBox::valueChanged, this, &TSettings::publish);
}

void TSettings::connectInterlocks()
{
    // Channel boxes: at most one ticked; the remote group serves the two client channels,
    // the listener group the gateway listener.
    auto channel = [this](QCheckBox *box, QCheckBox *other1, QCheckBox *other2) {
        connect(box, &QCheckBox::toggled, this, [=, this](bool on) {
            if (box == Check_ethernet) {
                if (on) {
                    other1->setChecked(false);
                    other2->setChecked(false);
                    GroupBox4->setEnabled(false);
                    GroupBox3->setEnabled(true);
                } else {
                    GroupBox3->setEnabled(false);
                    GroupBox4->setEnabled(Check_xport->isChecked() || Check_tolvar_server->isChecked());
                }
                return;
            }
            if (on) {
                other1->setChecked(false);
                other2->setChecked(false);
                GroupBox4->setEnabled(true);
                GroupBox3->setEnabled(false);
            } else {
                GroupBox4->setEnabled(false);
                GroupBox3->setEnabled(Check_ethernet->isChecked());
            }
        });
    };
    channel(Check_xport, Check_tolvar_server, Check_ethernet);
    channel(Check_tolvar_server, Check_xport, Check_ethernet);
    channel(Check_ethernet, Check_xport, Check_tolvar_server);

    // The search order pair: every change leaves exactly one ticked.
    connect(Check_MSB, &QCheckBox::toggled, Check_LSB, [this](bool on) { Check_LSB->setChecked(!on); });
    connect(Check_LSB, &QCheckBox::toggled, Check_MSB, [this](bool on) { Check_MSB->setChecked(!on); });

    // At most one automatic action on a new gateway connection.
    auto exclusive = [this](QCheckBox *box, QList<QCheckBox *> others) {
        connect(box, &QCheckBox::toggled, this, [others](bool on) {
            if (on)
                for (QCheckBox *other : others)
                    other->setChecked(false);
        });
    };
    exclusive(Check_autombus, {Check_autokelda, Check_autoSecondary, Check_keepAlive});
    exclusive(Check_autoSecondary, {Check_autokelda, Check_autombus, Check_keepAlive});
    exclusive(Check_keepAlive, {Check_autokelda, Check_autoSecondary, Check_autombus});
    exclusive(Check_autokelda, {Check_autombus});
}

void TSettings::putValues(const DialogSettings &v)
{
    // In the order of the file's keys: where the file contradicts an interlock, the later key wins.
    // The port list is the system's as it is now, the configured port kept in it.
    {
        const QSignalBlocker quiet(Combo_com_name);
        Combo_com_name->clear();
        Combo_com_name->addItems(SerialPortNames(v.comName));
    }
    Combo_com_name->setCurrentText(v.comName);
    Combo_com_speed->setCurrentText(v.comSpeed);
    Combo_com_parity->setCurrentText(v.comParity);
    Check_rts->setChecked(v.rts);
    Check_dtr->setChecked(v.dtr);
    Edit_export_separator->setText(v.exportSeparator);
    Edit_decimal->setText(v.decimalSeparator);
    UD_retry_read->setValue(v.retries);
    Check_ethernet->setChecked(v.useEthernet);
    Check_xport->setChecked(v.usePlexa);
    Check_tolvar_server->setChecked(v.useTolvarServer);
    Check_5B->setChecked(v.use5B);
    Global_init->setChecked(v.globalInit);
    Check_MSB->setChecked(v.msbSearch);
    Check_LSB->setChecked(v.lsbSearch);
    Check_multitelegram->setChecked(v.multiTelegram);
    Check_earlyAnswer->setChecked(v.earlyAnswer);
    Check_decodeApator->setChecked(v.decodeApator);
    Check_decodeTechem->setChecked(v.decodeTechem);
    Edit_tcp_port->setText(v.listenPort);
    Edit_tcp_address->setText(v.listenAddress);
    Edit_tcp_allow->setText(v.allowFrom);
    Check_open_tcp->setChecked(v.autoOpen);
    Check_autokelda->setChecked(v.autoKelda);
    Check_autombus->setChecked(v.autoMbus);
    Check_autoSecondary->setChecked(v.autoSecondary);
    Check_keepAlive->setChecked(v.keepAlive);
    UD_timerReload->setValue(v.timerReload);
    Edit_plexa_ip->setText(v.remoteIp);
    Edit_plexa_port->setText(v.remotePort);
    Edit_net_number->setText(v.netNumber);
    UD_eth_timeout->setValue(v.ethTimeout);
    Check_closeTCP->setChecked(v.closeTcp);
}

DialogSettings TSettings::currentValues() const
{
    DialogSettings v;
    v.comName = Combo_com_name->currentText();
    v.comSpeed = Combo_com_speed->currentText();
    v.comParity = Combo_com_parity->currentText();
    v.rts = Check_rts->isChecked();
    v.dtr = Check_dtr->isChecked();
    v.exportSeparator = Edit_export_separator->text();
    v.decimalSeparator = Edit_decimal->text();
    v.retries = UD_retry_read->value();
    v.useEthernet = Check_ethernet->isChecked();
    v.usePlexa = Check_xport->isChecked();
    v.useTolvarServer = Check_tolvar_server->isChecked();
    v.use5B = Check_5B->isChecked();
    v.globalInit = Global_init->isChecked();
    v.msbSearch = Check_MSB->isChecked();
    v.lsbSearch = Check_LSB->isChecked();
    v.multiTelegram = Check_multitelegram->isChecked();
    v.earlyAnswer = Check_earlyAnswer->isChecked();
    v.decodeApator = Check_decodeApator->isChecked();
    v.decodeTechem = Check_decodeTechem->isChecked();
    v.listenPort = Edit_tcp_port->text();
    v.listenAddress = Edit_tcp_address->text();
    v.allowFrom = Edit_tcp_allow->text();
    v.autoOpen = Check_open_tcp->isChecked();
    v.autoKelda = Check_autokelda->isChecked();
    v.autoMbus = Check_autombus->isChecked();
    v.autoSecondary = Check_autoSecondary->isChecked();
    v.keepAlive = Check_keepAlive->isChecked();
    v.timerReload = UD_timerReload->value();
    v.remoteIp = Edit_plexa_ip->text();
    v.remotePort = Edit_plexa_port->text();
    v.netNumber = Edit_net_number->text();
    v.ethTimeout = UD_eth_timeout->value();
    v.closeTcp = Check_closeTCP->isChecked();
    return v;
}

void TSettings::publish()
{
    m_context.settings.setValues(currentValues());
}

void TSettings::LoadSettings()
{
    m_context.enterProgramFolder();
    putValues(ReadDialogSettings(IniFile::load(m_context.settingsPath())));
    publish();
    PageControl1->setCurrentWidget(TabSheet1);
    retranslate();
}

void TSettings::Apply()
{
    m_context.enterProgramFolder();
    IniFile ini = IniFile::load(m_context.settingsPath());
    WriteDialogSettings(ini, currentValues());
    if (!m_context.saveSettings(ini)) {
        // The dialog becomes active again when the box closes; that must not reload the file
        // over the edits, which stay in effect.
        m_inApply = true;
        PromptsOf(m_context).tell(this, QStringLiteral("Saving settings"),
                                  QStringLiteral("Settings will not be saved, no write permission"),
                                  QMessageBox::Warning);
        m_inApply = false;
    }
    hide();
    Q_EMIT applied(Check_ethernet->isChecked());
}

void TSettings::Cancel()
{
    // The edits reached the live settings as they were made: the file's values, which the
    // dialog showed when it last became active, go back in before it closes.
    LoadSettings();
    hide();
}

void TSettings::reject()
{
    // Escape and the window's close button are "Cancel" too.
    Cancel();
}

void TSettings::retranslate()
{
    setWindowTitle(tr("Settings"));
    GroupBox1->setTitle(tr("   Serial port settings   "));
    Label1->setText(tr("Name"));
    Label2->setText(tr("Speed"));
    Label3->setText(tr("Parity"));
    Label4->setText(tr("Export separator:"));
    Label5->setText(tr("Retries"));
    Label_allow->setText(tr("Gateways allowed:"));
    Check_earlyAnswer->setText(tr("Move on when the answer is complete"));
    Check_earlyAnswer->setToolTip(tr("A request ends as soon as a complete answer passes every check, instead of "
                                     "waiting out the whole response timeout"));
    BitBtn2->setText(tr("Cancel"));
    BitBtn1->setText(tr("Apply"));
    for (AccentMark *accent : {Label6, Label7}) {
        accent->follow();
        accent->setVisible(!m_context.settings.english);
    }
}

void TSettings::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_inApply)
        LoadSettings();
    // An open dialog follows a language change at once, not only at its next showing.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
}

void TSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    CentreOnScreen(*this);
}

} // namespace ravset
