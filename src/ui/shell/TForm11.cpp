#include "ui/shell/TForm11.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "engine/shell/AppContext.h"
#include "protocol/shell/SettingsFile.h"
#include "ui/config/ConfigPanel.h"
#include "ui/link/CustomCommandPanel.h"
#include "ui/link/LinkWiring.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/NetworkRuns.h"
#include "ui/network/SearchPanel.h"
#include "ui/ravelin/RavelinPanel.h"
#include "ui/shell/LogPanel.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/TSettings.h"
#include "ui/tamrix/TamrixPanel.h"

namespace ravset {

TForm11::TForm11(AppContext &context, QWidget *parent) : QMainWindow(parent), m_context(context)
{
    setObjectName(QStringLiteral("TForm11"));
    setWindowTitle(QStringLiteral("M-bus and wireless configuration and read utility"));

    auto *central = new QWidget(this);
    searchPanel = new SearchPanel(context, central);
    ravelinPanel = new RavelinPanel(context, central);

    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    meterTablePanel = new MeterTablePanel(context, TabSheet1);
    configPanel = new ConfigPanel(context, TabSheet1);
    auto *devices = new QVBoxLayout(TabSheet1);
    devices->addWidget(meterTablePanel, 1);
    devices->addWidget(configPanel);
    tamrixPanel = new TamrixPanel(context, PageControl1);
    TabSheet5 = tamrixPanel;
    PageControl1->addTab(TabSheet1, QString());
    PageControl1->addTab(TabSheet5, QStringLiteral("   Wireless receiver Tamrix   "));

    customCommandPanel = new CustomCommandPanel(context, central);
    ProgressBar1 = new QProgressBar(central);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 250);
    ProgressBar1->hide();
    Button1 = new QPushButton(QStringLiteral("Stop secondary"), central);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();
    logPanel = new LogPanel(context, central);

    auto *top = new QHBoxLayout;
    top->addWidget(searchPanel);
    top->addStretch();
    top->addWidget(ravelinPanel);
    auto *bottomLeft = new QVBoxLayout;
    bottomLeft->addWidget(customCommandPanel);
    bottomLeft->addWidget(ProgressBar1);
    bottomLeft->addWidget(Button1);
    bottomLeft->addStretch();
    auto *bottom = new QHBoxLayout;
    bottom->addLayout(bottomLeft);
    bottom->addWidget(logPanel, 1);
    auto *column = new QVBoxLayout(central);
    column->addLayout(top);
    column->addWidget(PageControl1, 3);
    column->addLayout(bottom, 2);
    setCentralWidget(central);

    buildMenu();
    buildStatusBar();
    new NetworkRuns(*this); // scan, reads, table file and report window
    AttachChannelToMainWindow(*this, context.channel); // activation, status panel 0, gateway accept

    // Start-up: settings, first page, language.
    LoadWindowSettings();
    PageControl1->setCurrentWidget(TabSheet1);
    const bool italian = context.window.language == 2;
    (italian ? Italian1 : English1)->setChecked(true);
    context.settings.setEnglish(!italian);
    ApplyTexts();
    resize(1100, 760);
}

TForm11::~TForm11() = default;

void TForm11::buildMenu()
{
    auto item = [this](QMenu *menu, const char *name) {
        QAction *action = menu->addAction(QString());
        action->setObjectName(QLatin1String(name));
        return action;
    };
    auto menu = [this](const char *name) {
        QMenu *m = menuBar()->addMenu(QString());
        m->setObjectName(QLatin1String(name));
        return m;
    };
    File1 = menu("File1");
    Open1 = item(File1, "Open1");
    Save1 = item(File1, "Save1");
    Exit1 = item(File1, "Exit1");
    ools1 = menu("ools1");
    Users1 = item(ools1, "Users1");
    Settings1 = item(ools1, "Settings1");
    Language1 = menu("Language1");
    English1 = item(Language1, "English1");
    Italian1 = item(Language1, "Italian1");
    Help2 = menu("Help2");
    About2 = item(Help2, "About2");
    UserManual2 = item(Help2, "UserManual2");

    English1->setText(QStringLiteral("English"));
    Italian1->setText(QStringLiteral("Italian"));
    English1->setCheckable(true);
    Italian1->setCheckable(true);
    auto *languages = new QActionGroup(this);
    languages->addAction(English1);
    languages->addAction(Italian1);

    connect(Exit1, &QAction::triggered, this, &TForm11::ExitWithConfirmation);
    connect(English1, &QAction::triggered, this, [this] { SetLanguage(1); });
    connect(Italian1, &QAction::triggered, this, [this] { SetLanguage(2); });
    connect(Settings1, &QAction::triggered, this, [this] {
        if (!m_settingsDialog)
            return;
        m_settingsDialog->show();
        m_settingsDialog->raise();
        m_settingsDialog->activateWindow();
    });
}

void TForm11::buildStatusBar()
{
    static constexpr int widths[3] = {150, 400, 50};
    QStatusBar *bar = statusBar();
    bar->setObjectName(QStringLiteral("StatusBar1"));
    bar->setSizeGripEnabled(false);
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(bar);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanel[i]->setFixedWidth(widths[i]);
        StatusPanel[i]->setFrameShape(QFrame::StyledPanel);
        bar->addWidget(StatusPanel[i]);
    }
}

void TForm11::setStatusText(int panel, const QString &text)
{
    if (panel >= 0 && panel < 3)
        StatusPanel[panel]->setText(text);
}

QString TForm11::statusText(int panel) const
{
    return panel >= 0 && panel < 3 ? StatusPanel[panel]->text() : QString();
}

QList<Panel *> TForm11::panels() const
{
    return {searchPanel, ravelinPanel, meterTablePanel, configPanel, tamrixPanel, customCommandPanel, logPanel};
}

void TForm11::LoadWindowSettings()
{
    m_context.enterProgramFolder();
    const IniFile ini = IniFile::load(m_context.settingsPath());
    m_context.window = ReadWindowSettings(ini, m_context.programFolder());
    const WindowSettings &w = m_context.window;
    searchPanel->UD_address_min->setValue(w.searchFrom);
    searchPanel->UD_address_max->setValue(w.searchTo);
    searchPanel->UD_timeout->setValue(w.timeout);
    m_context.settings.setResponseTimeoutMs(searchPanel->UD_timeout->value());
    ravelinPanel->Edit_ravelinID->setText(w.ravelinSecondary);
    ravelinPanel->Edit_orvoAddress->setText(w.ravelinPrimary);
}

void TForm11::SaveWindowSettings()
{
    m_context.enterProgramFolder();
    WindowSettings &w = m_context.window;
    w.searchFrom = searchPanel->UD_address_min->value();
    w.searchTo = searchPanel->UD_address_max->value();
    w.timeout = searchPanel->UD_timeout->value();
    w.ravelinSecondary = ravelinPanel->Edit_ravelinID->text();
    w.ravelinPrimary = ravelinPanel->Edit_orvoAddress->text();
    // Read the file first so that the keys of the dialog and any others stay as they are.
    IniFile ini = IniFile::load(m_context.settingsPath());
    WriteWindowSettings(ini, w);
    if (!ini.save(m_context.settingsPath()))
        PromptsOf(m_context).tell(this, QStringLiteral("Saving settings"),
                                  QStringLiteral("Settings will not be saved, no write permission"),
                                  QMessageBox::Warning);
}

void TForm11::SetLanguage(int language)
{
    const bool english = language != 2;
    English1->setChecked(english);
    Italian1->setChecked(!english);
    m_context.window.language = static_cast<std::uint8_t>(language);
    m_context.settings.setEnglish(english);
    ApplyTexts();
}

void TForm11::ApplyTexts()
{
    const bool english = English1->isChecked();
    File1->setTitle(QStringLiteral("File"));
    Open1->setText(Caption(english, "Open", "Apri"));
    Save1->setText(Caption(english, "Save", "Salva"));
    Exit1->setText(Caption(english, "Exit", "Esci"));
    ools1->setTitle(Caption(english, "Tools", "Strumenti"));
    Users1->setText(Caption(english, "Users", "Utenti"));
    Settings1->setText(Caption(english, "Settings", "Impostazioni"));
    Language1->setTitle(Caption(english, "Language", "Lingua"));
    Help2->setTitle(Caption(english, "Help", "Aiuto"));
    About2->setText(Caption(english, "About", "Info"));
    UserManual2->setText(Caption(english, "User Manual", "Manuale Utente"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), QStringLiteral("   M-bus devices   "));
    for (Panel *panel : panels())
        panel->applyTexts(english);
}

void TForm11::OnActivated()
{
    ApplyTexts();
    Q_EMIT activated();
}

void TForm11::ExitWithConfirmation()
{
    const bool english = English1->isChecked();
    const bool yes = PromptsOf(m_context).askYesNo(
        this, Caption(english, "Exit Confirmation", "Conferma uscita"),
        Caption(english, "Are you sure you want to exit?", "Sei sicuro di voler uscire?"), QMessageBox::Warning);
    if (yes)
        close();
}

void TForm11::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        OnActivated();
}

void TForm11::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TForm11::closeEvent(QCloseEvent *event)
{
    SaveWindowSettings();
    if (m_context.channel.PortOpen())
        m_context.channel.ToggleSerialPort();
    Q_EMIT closing();
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace ravset
