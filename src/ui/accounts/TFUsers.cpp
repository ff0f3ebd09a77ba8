#include "ui/accounts/TFUsers.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "engine/accounts/UserRights.h"
#include "engine/shell/ShellContext.h"
#include "protocol/accounts/AccountFile.h"
#include "ui/accounts/AccountEdits.h"
#include "ui/shell/Panel.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/WindowPlace.h"

namespace ravset {

namespace {

const QString AppTitle = QStringLiteral("Ravset");
const QString AccountErrorTitle = QStringLiteral("Account error");
const QString Yes = QStringLiteral("Yes");
constexpr int PasswordMax = 10;

enum Column { UserColumn, AccessColumn, DateColumn, DeviceColumn, CommColumn, DisplayColumn, ColumnCount };

QString YesNo(bool on)
{
    return on ? Yes : QStringLiteral("No");
}

} // namespace

TFUsers::TFUsers(ShellContext &context, UserRights &rights, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint)
    , m_context(context)
    , m_rights(rights)
    , m_accountFile(accounts::AccountFilePath(context.dataFolder()))
{
    setObjectName(QStringLiteral("TFUsers"));
    setWindowTitle(QStringLiteral("Ravelin -> Users and accounts"));

    Grid_users = new QTableWidget(1, ColumnCount, this);
    Grid_users->setObjectName(QStringLiteral("Grid_users"));
    Grid_users->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_users->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid_users->verticalHeader()->hide();
    Grid_users->setMinimumSize(560, 220);

    auto label = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto edit = [this](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    auto check = [this](const char *name) {
        auto *c = new QCheckBox(this);
        c->setObjectName(QLatin1String(name));
        return c;
    };
    auto button = [this](const char *name) {
        auto *b = new QPushButton(this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    Label_user = label("Label_user");
    Label_pass1 = label("Label_pass1");
    Label_pass2 = label("Label_pass2");
    Label_access = label("Label_access");
    Edit_user = edit("Edit_user");
    Edit_user->setMaxLength(accounts::NameMax);
    AcceptLatin1Only(Edit_user);
    Edit_pass1 = edit("Edit_pass1");
    MakePasswordEdit(Edit_pass1, PasswordMax);
    Edit_pass2 = edit("Edit_pass2");
    MakePasswordEdit(Edit_pass2, PasswordMax);
    Combo_access = new QComboBox(this);
    Combo_access->setObjectName(QStringLiteral("Combo_access"));
    Combo_access->setEditable(true);
    Combo_access->setInsertPolicy(QComboBox::NoInsert);
    Combo_access->addItems({accounts::Administrator, accounts::Setup, accounts::Operator});
    Combo_access->lineEdit()->setMaxLength(accounts::LevelMax); // a longer typed level is cut
    AcceptLatin1Only(Combo_access);
    Combo_access->setCurrentIndex(-1);
    Check_dev = check("Check_dev");
    Check_comm = check("Check_comm");
    Check_display = check("Check_display");
    Check_comm->hide();
    Check_display->hide();
    Butt_add = button("Butt_add");
    Butt_delete = button("Butt_delete");
    Butt_end = button("Butt_end");

    auto *inputs = new QGridLayout;
    inputs->addWidget(Label_user, 0, 0);
    inputs->addWidget(Edit_user, 0, 1);
    inputs->addWidget(Label_pass1, 1, 0);
    inputs->addWidget(Edit_pass1, 1, 1);
    inputs->addWidget(Label_pass2, 2, 0);
    inputs->addWidget(Edit_pass2, 2, 1);
    inputs->addWidget(Label_access, 3, 0);
    inputs->addWidget(Combo_access, 3, 1);
    inputs->addWidget(Check_dev, 4, 1);
    inputs->addWidget(Check_comm, 5, 1);
    inputs->addWidget(Check_display, 6, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(Butt_add);
    buttons->addWidget(Butt_delete);
    buttons->addStretch();
    buttons->addWidget(Butt_end);
    auto *outer = new QVBoxLayout(this);
    outer->addWidget(Grid_users);
    outer->addLayout(inputs);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    applyTexts(false); // English until the first activation
    setWindowTitle(QStringLiteral("Ravelin -> Users and accounts"));

    connect(Grid_users, &QTableWidget::currentCellChanged, this, [this](int row) { SelectRow(row); });
    connect(Grid_users, &QTableWidget::cellClicked, this, [this](int row) { SelectRow(row); });
    connect(Butt_add, &QPushButton::clicked, this, &TFUsers::AddOrChange);
    connect(Butt_delete, &QPushButton::clicked, this, &TFUsers::DeleteAccount);
    connect(Butt_end, &QPushButton::clicked, this, &QWidget::close);
}

QString TFUsers::text(const char *source, bool translated)
{
    return translated ? tr(source) : QString::fromUtf8(source);
}

void TFUsers::setTitles(bool translated)
{
    Grid_users->setHorizontalHeaderLabels({text(QT_TR_NOOP("User"), translated), text(QT_TR_NOOP("Access"), translated),
                                           text(QT_TR_NOOP("Date reg."), translated), QStringLiteral("m-bus"),
                                           QStringLiteral("Comm"), QStringLiteral("Display")});
}

void TFUsers::applyTexts(bool translated)
{
    setWindowTitle(text(QT_TR_NOOP("Users and accounts"), translated));
    Label_user->setText(text(QT_TR_NOOP("User:"), translated));
    Label_pass1->setText(QStringLiteral("Password:"));
    Label_pass2->setText(text(QT_TR_NOOP("Re-type password:"), translated));
    Label_access->setText(text(QT_TR_NOOP("Access level:"), translated));
    Check_dev->setText(text(QT_TR_NOOP("Allow settings devices"), translated));
    Check_comm->setText(text(QT_TR_NOOP("Allow setting communication"), translated));
    Check_display->setText(text(QT_TR_NOOP("Allow setting display"), translated));
    Butt_add->setText(text(QT_TR_NOOP("Add/Change"), translated));
    Butt_delete->setText(text(QT_TR_NOOP("Delete"), translated));
    Butt_end->setText(text(QT_TR_NOOP("Exit"), translated));
    setTitles(translated);
}

bool TFUsers::fillRows()
{
    const accounts::FileRead file = accounts::ReadAccountFile(m_accountFile, true);
    if (file.status != accounts::FileRead::Ok)
        return false;
    // Rebuilding the rows moves the current cell: that must not load a row into the boxes.
    const QSignalBlocker blocker(Grid_users);
    Grid_users->clearContents();
    Grid_users->setRowCount(int(file.records.size()) + 1); // one empty row after the last account
    for (int row = 0; row < file.records.size(); ++row) {
        const accounts::AccountRecord &r = file.records[row];
        const QString cells[ColumnCount] = {r.userName,      r.accessLevel,          r.registrationDate,
                                            YesNo(r.device), YesNo(r.communication), YesNo(r.display)};
        for (int column = 0; column < ColumnCount; ++column)
            Grid_users->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    return true;
}

void TFUsers::FillList()
{
    if (!fillRows()) {
        tell(AppTitle, QStringLiteral("Missing account file"), QMessageBox::NoIcon);
        return;
    }
    applyTexts(true);
}

void TFUsers::SelectRow(int row)
{
    const auto cell = [this, row](int column) {
        const QTableWidgetItem *item = Grid_users->item(row, column);
        return item ? item->text() : QString();
    };
    Edit_user->setText(cell(UserColumn));
    Combo_access->setCurrentIndex(-1);
    Combo_access->setEditText(cell(AccessColumn));
    Check_dev->setChecked(cell(DeviceColumn) == Yes);
    Check_comm->setChecked(cell(CommColumn) == Yes);
    Check_display->setChecked(cell(DisplayColumn) == Yes);
}

void TFUsers::AddOrChange()
{
    if (!m_rights.value().users)
        return;
    const QString user = Edit_user->text();
    const QString level = Combo_access->currentText();
    if (user.isEmpty())
        return tell(AppTitle, QStringLiteral("Enter username"), QMessageBox::NoIcon);
    if (Edit_pass1->text().isEmpty() || Edit_pass2->text().isEmpty())
        return tell(AppTitle, QStringLiteral("Enter password (both fields)"), QMessageBox::NoIcon);
    if (level.isEmpty())
        return tell(AppTitle, QStringLiteral("Select access level for this user"), QMessageBox::NoIcon);
    if (Edit_pass1->text() != Edit_pass2->text())
        return tell(AppTitle, QStringLiteral("Passwords does not match!"), QMessageBox::NoIcon);
    // The edits refuse such characters; text put in by other means is checked here.
    if (!accounts::IsLatin1(user) || !accounts::IsLatin1(level))
        return tell(AccountErrorTitle, QStringLiteral("User name and access level take Latin-1 characters only"),
                    QMessageBox::Critical);

    accounts::FileRead file = accounts::ReadAccountFile(m_accountFile, true);
    if (file.status != accounts::FileRead::Ok)
        return tell(AccountErrorTitle, QStringLiteral("Missing account file!\nContact administrator"),
                    QMessageBox::Critical);
    const accounts::AccountChange change{user,
                                   Edit_pass1->text(),
                                   level,
                                   accounts::RegistrationDateToday(),
                                   Check_dev->isChecked(),
                                   Check_comm->isChecked(),
                                   Check_display->isChecked()};
    const accounts::ChangeResult result = accounts::AddOrChange(file.records, change);
    if (result == accounts::ChangeResult::NoSalt)
        return tell(AccountErrorTitle,
                    QStringLiteral("The system's random source gave no salt for the password: nothing was written"),
                    QMessageBox::Critical);
    QString error;
    if (!accounts::WriteAccountFile(m_accountFile, file.records, &error))
        return tell(AccountErrorTitle, error, QMessageBox::Critical);
    Edit_user->clear();
    Edit_pass1->clear();
    Edit_pass2->clear();
    Combo_access->setCurrentIndex(-1);
    Combo_access->clearEditText();
    FillList();
}

void TFUsers::DeleteAccount()
{
    if (!m_rights.value().users)
        return;
    accounts::FileRead file = accounts::ReadAccountFile(m_accountFile, true);
    if (file.status != accounts::FileRead::Ok)
        return tell(AppTitle, QStringLiteral("Missing account file!"), QMessageBox::NoIcon);
    if (!accounts::DeleteAccount(file.records, Edit_user->text()))
        return;
    QString error;
    if (!accounts::WriteAccountFile(m_accountFile, file.records, &error))
        return tell(AccountErrorTitle, error, QMessageBox::Critical);
    // The rows come back with the English titles whatever the language; the boxes keep their text.
    if (fillRows())
        setTitles(false);
}

void TFUsers::clearInputs()
{
    Edit_user->clear();
    Edit_pass1->clear();
    Edit_pass2->clear();
    Combo_access->setCurrentIndex(-1);
    Combo_access->clearEditText();
    Check_dev->setChecked(false);
    Check_comm->setChecked(false);
    Check_display->setChecked(false);
}

void TFUsers::tell(const QString &title, const QString &text, int icon)
{
    m_boxOpen = true;
    PromptsOf(m_context).tell(this, title, text, QMessageBox::Icon(icon));
    m_boxOpen = false;
}

void TFUsers::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // An open dialog follows a language change at once.
    if (event->type() == QEvent::LanguageChange && isVisible())
        applyTexts(true);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (!isActiveWindow()) {
        if (m_boxOpen)
            m_returningFromBox = true;
        return;
    }
    if (m_returningFromBox) {
        m_returningFromBox = false;
        return;
    }
    FillList();
}

void TFUsers::closeEvent(QCloseEvent *event)
{
    clearInputs();
    QWidget::closeEvent(event);
}

void TFUsers::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    CentreOnScreen(*this);
}

} // namespace ravset
