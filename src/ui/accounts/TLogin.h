#pragma once
#include <QDeadlineTimer>
#include <QTimer>
#include <QWidget>

#include "protocol/accounts/Login.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace ravset {

class ShellContext;

// The login window "Login ", the program's first window: the user name and password are
// checked against the account file beside the program. A granted login emits loggedIn with
// the account's rights (the program then shows the main window and hides this one); Cancel,
// closing the window, or an account file that is missing or holds no account end the program
// (closed()). Each wrong login in a row makes the next try wait longer (1, 2, 4... 30 s):
// `Butt_enter` is off and `Label_pause` counts the pause down.
class TLogin : public QWidget {
    Q_OBJECT
public:
    explicit TLogin(ShellContext &context, QWidget *parent = nullptr);

    // The file the login reads: files/users.dat in the program's data folder (ShellContext::dataFolder).
    QString accountFile() const { return m_accountFile; }

    // Butt_enter: the login check.
    void LoginCheck();
    // Before anyone types a name: an account file that is missing or holds no account is
    // said at once, with how to make the first account, and the program ends (false).
    bool CheckAccountFile();

    QLineEdit *Edit_username = nullptr;
    QLineEdit *Edit_pass = nullptr;
    QToolButton *Butt_enter = nullptr;
    QToolButton *Butt_cancel = nullptr;
    QLabel *Label_username = nullptr;
    QLabel *Label_password = nullptr;
    QLabel *Label_pause = nullptr;

    // A pause after wrong logins is running: no login is checked until it ends.
    bool pausing() const { return m_pauseEnd.isActive(); }

Q_SIGNALS:
    void loggedIn(const ravset::accounts::Rights &rights);
    void closed();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void failAndEnd(const QString &text);
    void startPause();
    void showPauseLeft();
    void endPause();
    QString missingFileText() const;
    QString emptyFileText() const;

    ShellContext &m_context;
    QString m_accountFile;
    bool m_centred = false;
    int m_wrongInRow = 0;
    QTimer m_pauseEnd;        // single shot at the end of the pause
    QTimer m_pauseCountdown;  // redraws Label_pause every second
    QDeadlineTimer m_pauseDeadline;
};

} // namespace ravset
