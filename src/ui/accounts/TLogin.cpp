#include "ui/accounts/TLogin.h"

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include "engine/shell/ShellContext.h"
#include "ui/accounts/AccountEdits.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/WindowPlace.h"

namespace ravset {

namespace {
const QString LoginFailTitle = QStringLiteral("Login fail");
} // namespace

TLogin::TLogin(ShellContext &context, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint)
    , m_context(context)
    , m_accountFile(accounts::AccountFilePath(context.dataFolder()))
{
    setObjectName(QStringLiteral("TLogin"));
    setWindowTitle(QStringLiteral("Login "));

    Label_username = new QLabel(QStringLiteral("Username:"), this);
    Label_password = new QLabel(QStringLiteral("Password:"), this);
    Edit_username = new QLineEdit(this);
    Edit_username->setObjectName(QStringLiteral("Edit_username"));
    Edit_username->setMaxLength(15);
    Edit_pass = new QLineEdit(this);
    Edit_pass->setObjectName(QStringLiteral("Edit_pass"));
    MakePasswordEdit(Edit_pass, 15);
    Label_username->setBuddy(Edit_username);
    Label_password->setBuddy(Edit_pass);
    Label_pause = new QLabel(this);
    Label_pause->setObjectName(QStringLiteral("Label_pause"));
    Label_pause->hide();

    auto iconButton = [this](const char *name, QStyle::StandardPixmap icon, const QString &tip) {
        auto *button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(style()->standardIcon(icon));
        button->setIconSize(QSize(32, 32));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        return button;
    };
    Butt_enter = iconButton("Butt_enter", QStyle::SP_DialogOkButton, QStringLiteral("Enter"));
    Butt_cancel = iconButton("Butt_cancel", QStyle::SP_DialogCancelButton, QStringLiteral("Cancel"));

    auto *grid = new QGridLayout(this);
    grid->addWidget(Label_username, 0, 0);
    grid->addWidget(Edit_username, 0, 1);
    grid->addWidget(Label_password, 1, 0);
    grid->addWidget(Edit_pass, 1, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(Butt_enter);
    buttons->addWidget(Butt_cancel);
    grid->addWidget(Label_pause, 2, 0, 1, 2);
    grid->addLayout(buttons, 3, 0, 1, 2);

    m_pauseEnd.setSingleShot(true);
    connect(&m_pauseEnd, &QTimer::timeout, this, &TLogin::endPause);
    m_pauseCountdown.setInterval(1000);
    connect(&m_pauseCountdown, &QTimer::timeout, this, &TLogin::showPauseLeft);

    connect(Butt_enter, &QToolButton::clicked, this, &TLogin::LoginCheck);
    connect(Butt_cancel, &QToolButton::clicked, this, &QWidget::close);
    // Enter in either box presses Butt_enter.
    connect(Edit_username, &QLineEdit::returnPressed, Butt_enter, &QToolButton::click);
    connect(Edit_pass, &QLineEdit::returnPressed, Butt_enter, &QToolButton::click);
}

void TLogin::LoginCheck()
{
    if (pausing())
        return;
    const accounts::LoginResult result =
        accounts::CheckLogin(m_accountFile, Edit_username->text(), Edit_pass->text());
    Edit_pass->clear();
    switch (result.outcome) {
    case accounts::LoginResult::MissingFile:
        failAndEnd(missingFileText());
        return;
    case accounts::LoginResult::EmptyFile:
        failAndEnd(emptyFileText());
        return;
    case accounts::LoginResult::Unreadable:
        PromptsOf(m_context).tell(this, LoginFailTitle,
                                  QStringLiteral("The account file cannot be read: %1").arg(result.error),
                                  QMessageBox::Critical);
        return;
    case accounts::LoginResult::WrongCredentials:
        ++m_wrongInRow;
        startPause(); // runs while the message is shown
        PromptsOf(m_context).tell(this, QStringLiteral("Ravset"), QStringLiteral("Wrong username or password!"),
                                  QMessageBox::NoIcon);
        return;
    case accounts::LoginResult::Granted:
        m_wrongInRow = 0;
        Q_EMIT loggedIn(result.rights);
        return;
    }
}

void TLogin::startPause()
{
    const int ms = accounts::WrongLoginPauseMs(m_wrongInRow);
    m_pauseDeadline = QDeadlineTimer(ms);
    m_pauseEnd.start(ms);
    m_pauseCountdown.start();
    Butt_enter->setEnabled(false);
    showPauseLeft();
    Label_pause->show();
}

void TLogin::showPauseLeft()
{
    const qint64 seconds = (m_pauseDeadline.remainingTime() + 999) / 1000;
    Label_pause->setText(QStringLiteral("Next try in %1 s (%2 wrong login%3 in a row)")
                             .arg(std::max<qint64>(seconds, 1))
                             .arg(m_wrongInRow)
                             .arg(m_wrongInRow == 1 ? QString() : QStringLiteral("s")));
}

void TLogin::endPause()
{
    m_pauseCountdown.stop();
    Label_pause->hide();
    Butt_enter->setEnabled(true);
}

namespace {
// How the first account is made: the account tool beside the program.
const QString FirstAccountHint = QStringLiteral(
    "Make the first account with the tool beside the program:\n    ravset-users add NAME Administrator --device\n"
    "then start the program again.");
} // namespace

QString TLogin::missingFileText() const
{
    return QStringLiteral("Missing account file!\n%1\n\n").arg(QDir::toNativeSeparators(m_accountFile))
         + FirstAccountHint;
}

QString TLogin::emptyFileText() const
{
    return QStringLiteral("Account file is empty (no valid accounts)!\n%1\n\n").arg(QDir::toNativeSeparators(m_accountFile))
         + FirstAccountHint;
}

bool TLogin::CheckAccountFile()
{
    const accounts::FileRead file = accounts::ReadAccountFile(m_accountFile);
    if (file.status == accounts::FileRead::Missing) {
        failAndEnd(missingFileText());
        return false;
    }
    // An unreadable file is said at the login, with the system's reason, as before.
    if (file.status == accounts::FileRead::Ok && file.records.isEmpty()) {
        failAndEnd(emptyFileText());
        return false;
    }
    return true;
}

void TLogin::failAndEnd(const QString &text)
{
    PromptsOf(m_context).tell(this, LoginFailTitle, text, QMessageBox::Warning);
    close();
}

void TLogin::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    CentreOnScreen(*this);
}

void TLogin::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

} // namespace ravset
