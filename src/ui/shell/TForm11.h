#pragma once
#include <QMainWindow>
#include <functional>

class QAction;
class QBoxLayout;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QTabWidget;

namespace ravset {

class Panel;
class ShellContext;
class TSettings;

// The main window "M-bus and wireless configuration and read utility": the host of the
// subsystems' panels. It owns the frame (menus, pages, status bar, progress bar) and knows no
// subsystem: the program's assembly places each panel and then calls startUp(). It loads the
// settings file at start-up and saves it when closed, each panel its own values.
class TForm11 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm11(ShellContext &context, QWidget *parent = nullptr);
    ~TForm11() override;

    ShellContext &context() const { return m_context; }

    // Where a panel sits: above the pages (search left, receiver target right); on the page
    // "M-bus devices" the table, and left of it a column of two panels one above the other
    // (the upper one, then the lower one), each scrolling when the room is short; below the
    // pages the left column, then the log on the right. The page and the log, the column and
    // the table, and the column's two panels are divided by splitters the user moves, and
    // the window settings keep where they were left.
    enum class Place { TopLeft, TopRight, DevicesPage, DevicesPageSideTop, DevicesPageSide, BottomLeft, Log };
    void addPanel(Panel *panel, Place place);
    // A further page of PageControl1 after "M-bus devices", with its fixed tab text.
    void addPage(Panel *page, const QString &tabText);
    // Start-up once every panel is placed: the settings file, the first page, the language.
    void startUp();

    // The Settings dialog that Tools > Settings shows (created after this window).
    void setSettingsDialog(TSettings *dialog) { m_settingsDialog = dialog; }
    TSettings *settingsDialog() const { return m_settingsDialog; }

    // Asked before a menu command of the window's own runs: the program's rights refuse what
    // the user may not do, whatever enabled the item. Without a gate every command runs.
    void setCommandGate(std::function<bool(const QAction *)> gate) { m_commandGate = std::move(gate); }
    bool commandAllowed(const QAction *action) const { return !m_commandGate || m_commandGate(action); }

    // Language > English / Italian.
    void SetLanguage(int language);
    // Puts the captions of the current language on every control of the window.
    void applyAllTexts();
    // What happens each time the window becomes the active one (also callable directly).
    void OnActivated();
    // "Exit": asks first, then closes.
    void ExitWithConfirmation();

    // Text of status bar panel 0..2.
    void setStatusText(int panel, const QString &text);
    QString statusText(int panel) const;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QSplitter *Splitter_log = nullptr;     // the pages above, the custom command and the log below
    QSplitter *Splitter_devices = nullptr; // the side column left, the meter table right
    QSplitter *Splitter_side = nullptr;    // the side column's upper and lower panels
    QProgressBar *ProgressBar1 = nullptr; // hidden, 0..250
    QPushButton *Button1 = nullptr;       // hidden "Stop secondary"
    QLabel *StatusPanel[3] = {};

    QMenu *File1 = nullptr;
    QAction *Open1 = nullptr;
    QAction *Save1 = nullptr;
    QAction *Exit1 = nullptr;
    QMenu *ools1 = nullptr;
    QAction *Users1 = nullptr;
    QAction *Settings1 = nullptr;
    QMenu *Language1 = nullptr;
    QAction *English1 = nullptr;
    QAction *Italian1 = nullptr;
    QMenu *Help2 = nullptr;
    QAction *About2 = nullptr;
    QAction *UserManual2 = nullptr;

Q_SIGNALS:
    // Emitted at the end of every activation, after the texts are applied: the channels
    // hook in here (network number, gateway listener).
    void activated();
    // Emitted while closing, after the settings are saved: the channel closes an open serial port.
    void closing();
    // Emitted when the window has closed: the program ends.
    void closed();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Ticks the language, installs or removes the Italian texts and applies them.
    void showLanguage(bool english);
    // The menus' captions and the page tab.
    void retranslateMenus();
    void buildMenu();
    void buildStatusBar();
    void readSettingsFile();
    void writeSettingsFile();
    // The splitters' places from the window settings (or the first ones), once the window
    // has its size; and back into the settings while every part they divide is shown.
    void placeSplitters();
    void keepSplitterPlaces();

    ShellContext &m_context;
    QList<Panel *> m_panels;
    // The layouts the places fill.
    QBoxLayout *m_frame = nullptr; // until startUp() installs it
    QBoxLayout *m_topLeft = nullptr;
    QBoxLayout *m_topRight = nullptr;
    QBoxLayout *m_bottomLeft = nullptr;
    QBoxLayout *m_bottom = nullptr;
    TSettings *m_settingsDialog = nullptr;
    bool m_centred = false;
    bool m_splittersPlaced = false;
    std::function<bool(const QAction *)> m_commandGate;
};

} // namespace ravset
