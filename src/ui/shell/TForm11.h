#pragma once
#include <QMainWindow>

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace ravset {

class AppContext;
class ConfigPanel;
class CustomCommandPanel;
class LogPanel;
class MeterTablePanel;
class Panel;
class RavelinPanel;
class SearchPanel;
class TamrixPanel;
class TSettings;

// The main window "M-bus and wireless configuration and read utility", composed of one
// panel per subsystem. It loads its own settings when created and saves them when closed.
class TForm11 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm11(AppContext &context, QWidget *parent = nullptr);
    ~TForm11() override;

    AppContext &context() const { return m_context; }

    // The Settings dialog that Tools > Settings shows (created after this window).
    void setSettingsDialog(TSettings *dialog) { m_settingsDialog = dialog; }
    TSettings *settingsDialog() const { return m_settingsDialog; }

    // Language > English / Italian.
    void SetLanguage(int language);
    // Puts the captions of the current language on every control of the window.
    void ApplyTexts();
    // What happens each time the window becomes the active one (also callable directly).
    void OnActivated();
    // "Exit": asks first, then closes.
    void ExitWithConfirmation();

    // Text of status bar panel 0..2.
    void setStatusText(int panel, const QString &text);
    QString statusText(int panel) const;

    SearchPanel *searchPanel = nullptr;
    RavelinPanel *ravelinPanel = nullptr;
    MeterTablePanel *meterTablePanel = nullptr;
    ConfigPanel *configPanel = nullptr;
    TamrixPanel *tamrixPanel = nullptr;
    CustomCommandPanel *customCommandPanel = nullptr;
    LogPanel *logPanel = nullptr;

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr;
    QWidget *TabSheet5 = nullptr;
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
    // Emitted while closing, after the settings are saved and an open serial port is closed.
    void closing();
    // Emitted when the window has closed: the program ends.
    void closed();

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildMenu();
    void buildStatusBar();
    void LoadWindowSettings();
    void SaveWindowSettings();
    QList<Panel *> panels() const;

    AppContext &m_context;
    TSettings *m_settingsDialog = nullptr;
    bool m_centred = false;
};

} // namespace ravset
