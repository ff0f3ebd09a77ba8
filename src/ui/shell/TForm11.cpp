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
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "engine/shell/ShellContext.h"
#include "protocol/shell/SettingsFile.h"
#include "ui/shell/Panel.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/TSettings.h"
#include "ui/shell/WindowPlace.h"

namespace ravset {

namespace {

QSplitter *NamedSplitter(Qt::Orientation orientation, const char *name)
{
    auto *splitter = new QSplitter(orientation);
    splitter->setObjectName(QLatin1String(name));
    // A part dragged to nothing would look like a part that is gone.
    splitter->setChildrenCollapsible(false);
    return splitter;
}

// The places of a splitter of two parts the first time, without remembered ones: the
// pages three quarters of the height and the log the rest; the side column as wide as it
// asks (up to three fifths), the table the rest; the column's upper panel (the configuration
// group, used more than the Ravelin group below it) as high as it asks, up to three quarters.
QList<int> FirstPlaces(const QSplitter &splitter)
{
    const bool horizontal = splitter.orientation() == Qt::Horizontal;
    const int room = (horizontal ? splitter.width() : splitter.height()) - splitter.handleWidth();
    if (splitter.count() != 2 || room <= 0)
        return {};
    int first = room * 3 / 4;
    if (splitter.objectName() != QLatin1String("Splitter_log")) {
        const QSize hint = splitter.widget(0)->sizeHint();
        first = qMin(horizontal ? hint.width() : hint.height(), room * 3 / (horizontal ? 5 : 4));
    }
    return {first, room - first};
}

} // namespace

TForm11::TForm11(ShellContext &context, QWidget *parent) : QMainWindow(parent), m_context(context)
{
    setObjectName(QStringLiteral("TForm11"));
    setWindowTitle(QStringLiteral("M-bus and wireless configuration and read utility"));

    // The frame is laid out on the central widget only in startUp(), once every panel is
    // placed: a layout reparents its widgets in its own order, so the keyboard focus moves
    // through the window from top to bottom whatever order the panels were placed in.
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = new QWidget(PageControl1);
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    // The table gets the page's whole height; the groups that work on its meters stand in a
    // column beside it, so that the window fits a laptop's screen and the table still shows
    // its rows.
    Splitter_devices = NamedSplitter(Qt::Horizontal, "Splitter_devices");
    Splitter_side = NamedSplitter(Qt::Vertical, "Splitter_side");
    Splitter_devices->addWidget(Splitter_side);
    Splitter_devices->setStretchFactor(0, 0);
    auto *devices = new QVBoxLayout(TabSheet1);
    devices->setContentsMargins(4, 4, 4, 4);
    devices->addWidget(Splitter_devices);
    PageControl1->addTab(TabSheet1, QString());

    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 250);
    ProgressBar1->hide();
    Button1 = new QPushButton(QStringLiteral("Stop secondary"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->hide();

    m_topLeft = new QHBoxLayout;
    m_topRight = new QHBoxLayout;
    auto *top = new QHBoxLayout;
    top->addLayout(m_topLeft);
    top->addStretch();
    top->addLayout(m_topRight);
    m_bottomLeft = new QVBoxLayout;
    m_bottomLeft->addWidget(ProgressBar1);
    m_bottomLeft->addWidget(Button1);
    m_bottomLeft->addStretch();
    auto *bottom = new QWidget;
    bottom->setObjectName(QStringLiteral("BottomPart"));
    m_bottom = new QHBoxLayout(bottom);
    m_bottom->setContentsMargins(0, 0, 0, 0);
    m_bottom->addLayout(m_bottomLeft);
    Splitter_log = NamedSplitter(Qt::Vertical, "Splitter_log");
    Splitter_log->addWidget(PageControl1);
    Splitter_log->addWidget(bottom);
    // Both grow with the window, the pages the most.
    Splitter_log->setStretchFactor(0, 3);
    Splitter_log->setStretchFactor(1, 1);
    m_frame = new QVBoxLayout;
    m_frame->addLayout(top);
    m_frame->addWidget(Splitter_log, 1);
    setCentralWidget(new QWidget(this));

    buildMenu();
    buildStatusBar();
}

void TForm11::addPanel(Panel *panel, Place place)
{
    m_panels.append(panel);
    switch (place) {
    case Place::TopLeft:
        m_topLeft->addWidget(panel);
        break;
    case Place::TopRight:
        m_topRight->addWidget(panel);
        break;
    case Place::DevicesPage:
        Splitter_devices->addWidget(panel);
        Splitter_devices->setStretchFactor(Splitter_devices->indexOf(panel), 1);
        break;
    case Place::DevicesPageSideTop:
        Splitter_side->insertWidget(0, panel);
        break;
    case Place::DevicesPageSide:
        Splitter_side->addWidget(panel);
        Splitter_side->setStretchFactor(Splitter_side->indexOf(panel), 1);
        break;
    case Place::BottomLeft:
        // Above the progress bar and the hidden stop button.
        m_bottomLeft->insertWidget(m_bottomLeft->indexOf(ProgressBar1), panel);
        break;
    case Place::Log:
        m_bottom->addWidget(panel, 1);
        break;
    }
}

void TForm11::addPage(Panel *page, const QString &tabText)
{
    m_panels.append(page);
    PageControl1->addTab(page, tabText);
}

void TForm11::startUp()
{
    centralWidget()->setLayout(std::exchange(m_frame, nullptr));
    readSettingsFile();
    PageControl1->setCurrentWidget(TabSheet1);
    // Any value but 2 is English; the value itself is saved back as it was read.
    showLanguage(m_context.window.language != 2);
    // Large enough to show the table and the groups beside it, within the screen; the
    // layout's minimum size (which fits a 1366x768 screen) wins over both.
    QSize size(1360, 960);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        size = size.boundedTo(screen->availableGeometry().size());
    resize(size);
}

TForm11::~TForm11()
{
    // Never started up: the frame and the panels placed in it have no parent yet.
    if (m_frame) {
        for (Panel *panel : std::as_const(m_panels))
            if (!panel->parent())
                delete panel;
        delete Splitter_log; // with the pages and the bottom part
        delete m_frame;
    }
}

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
        if (!m_settingsDialog || !commandAllowed(Settings1))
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
        StatusPanel[i]->setFrameShape(QFrame::StyledPanel);
        // The middle panel holds the line after every run: at least its 400 pixels, and the
        // rest of the bar, so the line is read whole.
        if (i == 1)
            StatusPanel[i]->setMinimumWidth(widths[i]);
        else
            StatusPanel[i]->setFixedWidth(widths[i]);
        bar->addWidget(StatusPanel[i], i == 1 ? 1 : 0);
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

void TForm11::readSettingsFile()
{
    m_context.enterProgramFolder();
    const IniFile ini = IniFile::load(m_context.settingsPath());
    m_context.window = ReadWindowSettings(ini, m_context.defaultWorkingFolder());
    for (Panel *panel : std::as_const(m_panels))
        panel->loadWindowSettings(m_context.window);
}

void TForm11::placeSplitters()
{
    m_splittersPlaced = true;
    if (QLayout *frame = centralWidget()->layout())
        frame->activate();
    const WindowSettings &w = m_context.window;
    const std::pair<QSplitter *, const QList<int> *> splitters[] = {
        {Splitter_log, &w.logSplitter}, {Splitter_devices, &w.devicesSplitter}, {Splitter_side, &w.sideSplitter}};
    for (const auto &[splitter, kept] : splitters) {
        // Remembered places are weights: the splitter shares its room in their proportions.
        const bool usable = kept->size() == splitter->count() && !kept->contains(0);
        splitter->setSizes(usable ? *kept : FirstPlaces(*splitter));
    }
}

void TForm11::keepSplitterPlaces()
{
    if (!m_splittersPlaced)
        return;
    WindowSettings &w = m_context.window;
    const std::pair<QSplitter *, QList<int> *> splitters[] = {
        {Splitter_log, &w.logSplitter}, {Splitter_devices, &w.devicesSplitter}, {Splitter_side, &w.sideSplitter}};
    for (const auto &[splitter, kept] : splitters) {
        const QList<int> sizes = splitter->sizes();
        // A part hidden now (the configuration group without the device permission) keeps
        // the places of the last time it was shown.
        if (!sizes.contains(0))
            *kept = sizes;
    }
}

void TForm11::writeSettingsFile()
{
    m_context.enterProgramFolder();
    WindowSettings &w = m_context.window;
    keepSplitterPlaces();
    for (Panel *panel : std::as_const(m_panels))
        panel->saveWindowSettings(w);
    // Read the file first so that the keys of the dialog and any others stay as they are.
    IniFile ini = IniFile::load(m_context.settingsPath());
    WriteWindowSettings(ini, w);
    if (!m_context.saveSettings(ini))
        PromptsOf(m_context).tell(this, QStringLiteral("Saving settings"),
                                  QStringLiteral("Settings will not be saved, no write permission"),
                                  QMessageBox::Warning);
}

void TForm11::SetLanguage(int language)
{
    m_context.window.language = static_cast<std::uint8_t>(language);
    showLanguage(language != 2);
}

void TForm11::showLanguage(bool english)
{
    English1->setChecked(english);
    Italian1->setChecked(!english);
    // Installing or removing the translation sends every window a LanguageChange event, so
    // open windows switch too; this window switches at once.
    if (!m_context.chooseEnglish(english))
        m_context.log.LogAdd(QStringLiteral("The Italian texts could not be loaded from ") + Translation::resourcePath()
                             + QStringLiteral(": the captions stay English"));
    applyAllTexts();
}

void TForm11::applyAllTexts()
{
    retranslateMenus();
    for (Panel *panel : std::as_const(m_panels))
        panel->applyTexts();
}

void TForm11::retranslateMenus()
{
    File1->setTitle(QStringLiteral("File"));
    Open1->setText(tr("Open"));
    Save1->setText(tr("Save"));
    Exit1->setText(tr("Exit"));
    ools1->setTitle(tr("Tools"));
    Users1->setText(tr("Users"));
    Settings1->setText(tr("Settings"));
    Language1->setTitle(tr("Language"));
    Help2->setTitle(tr("Help"));
    About2->setText(tr("About"));
    UserManual2->setText(tr("User Manual"));
    PageControl1->setTabText(PageControl1->indexOf(TabSheet1), QStringLiteral("   M-bus devices   "));
}

void TForm11::OnActivated()
{
    applyAllTexts();
    Q_EMIT activated();
}

void TForm11::ExitWithConfirmation()
{
    const bool yes = PromptsOf(m_context).askYesNo(this, tr("Exit Confirmation"), tr("Are you sure you want to exit?"),
                                                   QMessageBox::Warning);
    if (yes)
        close();
}

void TForm11::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        OnActivated();
    // The panels take the event themselves, being this window's children.
    if (event->type() == QEvent::LanguageChange)
        retranslateMenus();
}

void TForm11::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_splittersPlaced)
        placeSplitters();
    if (m_centred)
        return;
    m_centred = true;
    CentreOnScreen(*this);
}

void TForm11::closeEvent(QCloseEvent *event)
{
    writeSettingsFile();
    Q_EMIT closing();
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace ravset
