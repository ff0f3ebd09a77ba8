// The login window and the users dialog offscreen, on account files in a temporary program
// folder, every message answered by a script; the rights as the arbiter's locks.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QDeadlineTimer>
#include <QMessageBox>
#include <QToolButton>

#include "accounts/FileFixtures.h"
#include "engine/accounts/UserRights.h"
#include "engine/bus/BusArbiter.h"
#include "engine/shell/ShellContext.h"
#include "protocol/accounts/AccountFile.h"
#include "support/ScriptedPrompter.h"
#include "ui/accounts/TFUsers.h"
#include "ui/accounts/TLogin.h"

using namespace ravset;
using namespace ravset::accounts;
using testing::Account;

Q_DECLARE_METATYPE(ravset::accounts::Rights)

namespace {

// Shows every message in a real modal message box, as the program does, and presses its
// OK once the box has the focus: the box takes the focus from the dialog and hands it back.
class WindowPrompter : public ScriptedPrompter {
public:
    bool boxWasActive = true; // every box took the focus before it was closed

    void tell(QWidget *parent, const QString &title, const QString &text, QMessageBox::Icon icon) override
    {
        ScriptedPrompter::tell(parent, title, text, icon);
        QMessageBox box(icon, title, text, QMessageBox::Ok, parent);
        QDeadlineTimer deadline(5000);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &box, [&] {
            const bool active = QApplication::activeWindow() == &box;
            if (active || deadline.hasExpired()) {
                boxWasActive = boxWasActive && active;
                box.accept();
            }
        });
        poll.start(10);
        box.exec();
        parent->activateWindow(); // as the window manager hands the focus back
    }
};

// Types `text` as key presses carrying each character (QTest::keyClicks takes ASCII only).
void Type(QWidget *widget, const QString &text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

QStringList Texts(const QList<ScriptedPrompter::Asked> &asked)
{
    QStringList texts;
    for (const ScriptedPrompter::Asked &a : asked)
        texts << a.text;
    return texts;
}

} // namespace

class TstAccountWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ShellContext> m_context;
    std::unique_ptr<ScriptedPrompter> m_prompts;
    std::unique_ptr<BusArbiter> m_arbiter;
    std::unique_ptr<UserRights> m_rights;
    std::unique_ptr<TLogin> m_login;
    std::unique_ptr<TFUsers> m_users;
    QList<AccountRecord> m_five; // u0 (Administrator) .. u4, password "p<i>"

    QString file() const { return AccountFilePath(m_dir->path()); }
    void putFile(const QList<AccountRecord> &records) { testing::PutAccountFile(m_dir->path(), EncodeRecords(records)); }
    QList<AccountRecord> records() const { return DecodeRecords(testing::FileBytes(file())); }
    QStringList names() const
    {
        QStringList list;
        for (const AccountRecord &r : records())
            list << r.userName;
        return list;
    }
    QString cell(int row, int column) const
    {
        const QTableWidgetItem *item = m_users->Grid_users->item(row, column);
        return item ? item->text() : QString();
    }
    QString title(int column) const { return m_users->Grid_users->horizontalHeaderItem(column)->text(); }
    void fillInputs(const QString &user, const QString &pass1, const QString &pass2, const QString &level)
    {
        m_users->Edit_user->setText(user);
        m_users->Edit_pass1->setText(pass1);
        m_users->Edit_pass2->setText(pass2);
        m_users->Combo_access->setEditText(level);
    }

private Q_SLOTS:
    void initTestCase()
    {
        qRegisterMetaType<ravset::accounts::Rights>();
        const QStringList levels{Administrator, Operator, Setup, Operator, Operator};
        for (int i = 0; i < 5; ++i)
            m_five << Account(QStringLiteral("u%1").arg(i), QStringLiteral("p%1").arg(i), levels[i], i == 0, i == 1);
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_context = std::make_unique<ShellContext>(m_dir->filePath(QStringLiteral("ravset")));
        m_prompts = std::make_unique<ScriptedPrompter>();
        m_context->prompter = m_prompts.get();
        m_arbiter = std::make_unique<BusArbiter>();
        m_rights = std::make_unique<UserRights>(*m_arbiter);
        m_login = std::make_unique<TLogin>(*m_context);
        m_users = std::make_unique<TFUsers>(*m_context, *m_rights);
    }
    void cleanup()
    {
        m_users.reset();
        m_login.reset();
        m_rights.reset();
        m_arbiter.reset();
        m_context.reset();
    }

    void loginWindow()
    {
        QCOMPARE(m_login->windowTitle(), QStringLiteral("Login "));
        QVERIFY(m_login->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(m_login->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(m_login->Edit_username->maxLength(), 15);
        QCOMPARE(m_login->Edit_pass->maxLength(), 15);
        QCOMPARE(m_login->Edit_pass->echoMode(), QLineEdit::Password);
        QCOMPARE(m_login->Edit_pass->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter), int('*'));
        QVERIFY(m_login->Butt_enter->text().isEmpty() && !m_login->Butt_enter->icon().isNull());
        QVERIFY(m_login->Butt_cancel->text().isEmpty() && !m_login->Butt_cancel->icon().isNull());
        QCOMPARE(m_login->Label_username->text(), QStringLiteral("Username:"));
        QCOMPARE(m_login->Label_password->text(), QStringLiteral("Password:"));
        QCOMPARE(m_login->accountFile(), m_dir->path() + QStringLiteral("/files/users.dat"));
    }

    void loginCheck_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message"); // empty: granted
        QTest::addColumn<bool>("ends");
        QTest::newRow("granted") << "five" << "u2" << "p2" << "" << "" << false;
        QTest::newRow("wrong password") << "five" << "u2" << "p1" << "Ravset" << "Wrong username or password!" << false;
        QTest::newRow("name in other case") << "five" << "U2" << "p2" << "Ravset" << "Wrong username or password!"
                                            << false;
        // A file gone or emptied after the start: said at the login, with how to make one.
        const QString firstAccount = QStringLiteral("\n\nMake the first account with the tool beside the program:\n    ravset-users add NAME Administrator --device\nthen start the program again.");
        QTest::newRow("missing file") << "none" << "u2" << "p2" << "Login fail"
                                      << "Missing account file!\nFILE" + firstAccount << true;
        QTest::newRow("no complete record") << "short" << "u2" << "p2" << "Login fail"
                                            << "Account file is empty (no valid accounts)!\nFILE" + firstAccount
                                            << true;
        QTest::newRow("cannot be read") << "folder" << "u2" << "p2" << "Login fail"
                                        << "The account file cannot be read: FILE is a folder, not a file" << false;
    }
    void loginCheck()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, message);
        QFETCH(bool, ends);
        if (fixture == QLatin1String("five"))
            putFile(m_five);
        else if (fixture == QLatin1String("short"))
            testing::PutAccountFile(m_dir->path(), EncodeRecord(m_five[0]).left(103));
        else if (fixture == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(file()));
        message.replace(QStringLiteral("FILE"), file());

        m_login->show();
        QSignalSpy granted(m_login.get(), &TLogin::loggedIn);
        QSignalSpy closed(m_login.get(), &TLogin::closed);
        m_login->Edit_username->setText(name);
        QTest::keyClicks(m_login->Edit_pass, password);
        QTest::keyClick(m_login->Edit_pass, Qt::Key_Return); // Enter presses Butt_enter
        QVERIFY(m_login->Edit_pass->text().isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(granted.size(), 1);
            QCOMPARE(granted[0][0].value<Rights>(), RightsOf(m_five[2]));
            QVERIFY(m_prompts->asked.isEmpty());
            return;
        }
        QCOMPARE(granted.size(), 0);
        QCOMPARE(m_prompts->asked.size(), 1);
        QTEST(m_prompts->asked[0].title, "title");
        QCOMPARE(m_prompts->asked[0].text, message);
        QCOMPARE(closed.size(), ends ? 1 : 0);
        QCOMPARE(m_login->isVisible(), !ends);
        QCOMPARE(m_login->Edit_username->text(), name);
    }

    // Each wrong login in a row makes the next try wait longer, as the window shows; a login
    // during the pause is not even checked, and one after it goes through.
    void wrongLoginsPause()
    {
        putFile(m_five);
        m_login->show();
        QSignalSpy granted(m_login.get(), &TLogin::loggedIn);
        const auto tryLogin = [this](const QString &password) {
            m_login->Edit_username->setText(QStringLiteral("u2"));
            m_login->Edit_pass->setText(password);
            QTest::keyClick(m_login->Edit_pass, Qt::Key_Return);
        };
        tryLogin(QStringLiteral("wrong"));
        QVERIFY(!m_login->Butt_enter->isEnabled());
        QVERIFY(m_login->Label_pause->isVisible());
        QCOMPARE(m_login->Label_pause->text(), QStringLiteral("Next try in 1 s (1 wrong login in a row)"));
        tryLogin(QStringLiteral("p2"));
        m_login->LoginCheck(); // not through the button either
        QCOMPARE(granted.size(), 0);
        QCOMPARE(m_prompts->asked.size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(m_login->Butt_enter->isEnabled(), 3000);
        QVERIFY(!m_login->Label_pause->isVisible());

        tryLogin(QStringLiteral("wrong again"));
        QCOMPARE(m_login->Label_pause->text(), QStringLiteral("Next try in 2 s (2 wrong logins in a row)"));
        QTRY_VERIFY_WITH_TIMEOUT(m_login->Butt_enter->isEnabled(), 4000);
        tryLogin(QStringLiteral("p2"));
        QCOMPARE(granted.size(), 1);
    }

    void cancelEndsTheLogin()
    {
        m_login->show();
        QSignalSpy closed(m_login.get(), &TLogin::closed);
        m_login->Butt_cancel->click();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!m_login->isVisible());
    }

    void rightsAreTheArbitersSource_data()
    {
        QTest::addColumn<QString>("level");
        QTest::addColumn<bool>("device");
        QTest::addColumn<bool>("usersLocked");
        QTest::addColumn<bool>("settingsLocked");
        QTest::newRow("Administrator, device") << "Administrator" << true << false << false;
        QTest::newRow("Setup") << "Setup" << false << true << false;
        QTest::newRow("Operator") << "Operator" << false << true << true;
        QTest::newRow("a typed level") << "Boss" << true << true << true;
    }
    void rightsAreTheArbitersSource()
    {
        QFETCH(QString, level);
        QFETCH(bool, device);
        QVERIFY(m_arbiter->locked().isEmpty()); // every right until a login
        AccountRecord record;
        record.accessLevel = level;
        record.device = device;
        QSignalSpy changed(m_rights.get(), &UserRights::changed);
        m_rights->set(RightsOf(record));
        QCOMPARE(changed.size(), 1);
        const LockSet locked = m_arbiter->locked();
        QTEST(locked.contains(Lock::Users1), "usersLocked");
        QTEST(locked.contains(Lock::Settings1), "settingsLocked");
        QCOMPARE(locked.contains(Lock::Group_advanced), !device);
        QCOMPARE(locked.contains(Lock::BitBtn22), !device);
        QVERIFY(!locked.contains(Lock::Group_search) && !locked.contains(Lock::Butt_readonce));
        m_rights->set(Rights::all());
        QVERIFY(m_arbiter->locked().isEmpty());
    }

    void usersDialogCreated()
    {
        QCOMPARE(m_users->windowTitle(), QStringLiteral("Ravelin -> Users and accounts"));
        QVERIFY(m_users->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(m_users->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(title(0), QStringLiteral("User"));
        QCOMPARE(title(2), QStringLiteral("Date reg."));
        QVERIFY(m_users->Check_comm->isHidden() && m_users->Check_display->isHidden());
        QCOMPARE(m_users->Edit_user->maxLength(), 10);
        QCOMPARE(m_users->Edit_pass1->maxLength(), 10);
        QCOMPARE(m_users->Edit_pass2->echoMode(), QLineEdit::Password);
        QCOMPARE(m_users->Combo_access->count(), 3);
    }

    void fillOnActivation()
    {
        putFile(m_five);
        m_users->show();
        m_users->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_users.get()));
        QTRY_COMPARE(m_users->Grid_users->rowCount(), 6);
        QCOMPARE(m_users->windowTitle(), QStringLiteral("Users and accounts"));
        QCOMPARE(cell(0, 0), QStringLiteral("u0"));
        QCOMPARE(cell(0, 1), Administrator);
        QCOMPARE(cell(0, 2), m_five[0].registrationDate);
        QCOMPARE(cell(0, 3), QStringLiteral("Yes"));
        QCOMPARE(cell(1, 3), QStringLiteral("No"));
        QCOMPARE(cell(1, 4), QStringLiteral("Yes"));
        QCOMPARE(cell(1, 5), QStringLiteral("No"));
        QCOMPARE(cell(5, 0), QString()); // the empty row after the last account
        QVERIFY(m_prompts->asked.isEmpty());
    }

    void missingFileAsksOncePerActivation()
    {
        WindowPrompter prompts;
        m_context->prompter = &prompts;
        m_users->show();
        m_users->activateWindow();
        QTRY_COMPARE(prompts.asked.size(), 1);
        QVERIFY(QTest::qWaitForWindowActive(m_users.get()));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Missing account file"));
        QCoreApplication::processEvents(); // whatever the box's return still posted
        QCOMPARE(prompts.asked.size(), 1);
        QVERIFY(prompts.boxWasActive);
        QCOMPARE(m_users->windowTitle(), QStringLiteral("Ravelin -> Users and accounts")); // texts unchanged
        QCOMPARE(m_users->Grid_users->rowCount(), 1);

        // A real activation later asks again.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        m_users->activateWindow();
        QTRY_COMPARE(prompts.asked.size(), 2);
        m_context->prompter = m_prompts.get();
    }

    void selectRow()
    {
        putFile(m_five);
        m_users->FillList();
        m_users->Edit_pass1->setText(QStringLiteral("kept"));
        m_users->Grid_users->setCurrentCell(1, 2);
        QCOMPARE(m_users->Edit_user->text(), QStringLiteral("u1"));
        QCOMPARE(m_users->Combo_access->currentText(), Operator);
        QVERIFY(!m_users->Check_dev->isChecked());
        QVERIFY(m_users->Check_comm->isChecked());
        QVERIFY(!m_users->Check_display->isChecked());
        QCOMPARE(m_users->Edit_pass1->text(), QStringLiteral("kept"));
        m_users->Grid_users->setCurrentCell(0, 0);
        QVERIFY(m_users->Check_dev->isChecked() && !m_users->Check_comm->isChecked());
        m_users->Grid_users->setCurrentCell(5, 0); // the empty row
        QVERIFY(m_users->Edit_user->text().isEmpty());
        QVERIFY(m_users->Combo_access->currentText().isEmpty());
        QVERIFY(!m_users->Check_dev->isChecked() && !m_users->Check_comm->isChecked());
    }

    void addRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass1");
        QTest::addColumn<QString>("pass2");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("message");
        QTest::newRow("no user") << "" << "" << "" << "" << "Enter username";
        QTest::newRow("no first password") << "new" << "" << "x" << "Setup" << "Enter password (both fields)";
        QTest::newRow("no second password") << "new" << "x" << "" << "Setup" << "Enter password (both fields)";
        QTest::newRow("no level") << "new" << "x" << "y" << "" << "Select access level for this user";
        QTest::newRow("passwords differ") << "new" << "x" << "y" << "Setup" << "Passwords does not match!";
    }
    void addRefused()
    {
        QFETCH(QString, user);
        QFETCH(QString, pass1);
        QFETCH(QString, pass2);
        QFETCH(QString, level);
        putFile(m_five);
        fillInputs(user, pass1, pass2, level);
        m_users->Butt_add->click();
        QCOMPARE(m_prompts->asked.size(), 1);
        QTEST(m_prompts->asked[0].text, "message");
        QCOMPARE(records().size(), 5);
        QCOMPARE(m_users->Edit_user->text(), user); // nothing cleared
    }

    void addThenChange()
    {
        putFile(m_five);
        m_users->FillList();
        // The communication permission of u1 comes through its hidden box into the change.
        m_users->Grid_users->setCurrentCell(1, 0);
        fillInputs(QStringLiteral("u1"), QStringLiteral("new"), QStringLiteral("new"), Setup);
        m_users->Check_dev->setChecked(true);
        m_users->Butt_add->click();
        QVERIFY(m_prompts->asked.isEmpty());
        QList<AccountRecord> list = records();
        QCOMPARE(list.size(), 5);
        QCOMPARE(list[1].accessLevel, Setup);
        QCOMPARE(list[1].registrationDate, m_five[1].registrationDate);
        QVERIFY(list[1].device && list[1].communication && !list[1].display);
        QVERIFY(PasswordMatches(list[1], QStringLiteral("new")));
        QVERIFY(m_users->Edit_user->text().isEmpty() && m_users->Edit_pass1->text().isEmpty()
                && m_users->Edit_pass2->text().isEmpty() && m_users->Combo_access->currentText().isEmpty());
        QCOMPARE(cell(1, 1), Setup);

        // Closed and reopened: a new account gets "No" for the hidden permissions.
        m_users->Grid_users->setCurrentCell(1, 0);
        m_users->show();
        m_users->close();
        QVERIFY(!m_users->Check_comm->isChecked() && m_users->Edit_user->text().isEmpty());
        fillInputs(QStringLiteral("fresh"), QStringLiteral("f"), QStringLiteral("f"), QStringLiteral("Typed level"));
        m_users->Butt_add->click();
        list = records();
        QCOMPARE(list.size(), 6);
        QCOMPARE(list[5].userName, QStringLiteral("fresh"));
        QCOMPARE(list[5].accessLevel, QStringLiteral("Typed level")); // stored as typed
        QCOMPARE(list[5].registrationDate, RegistrationDateToday());
        QVERIFY(!list[5].device && !list[5].communication && !list[5].display);
        QCOMPARE(m_users->Grid_users->rowCount(), 7);
    }

    void addToAFileWithAPartialTail()
    {
        testing::PutAccountFile(m_dir->path(), EncodeRecords(m_five.mid(0, 1)) + QByteArray(46, 'x'));
        fillInputs(QStringLiteral("new"), QStringLiteral("n"), QStringLiteral("n"), Operator);
        m_users->Butt_add->click();
        QCOMPARE(testing::FileBytes(file()).size(), 2 * 104); // the new record is a whole one
        QCOMPARE(names(), (QStringList{"u0", "new"}));
        QCOMPARE(CheckLogin(file(), QStringLiteral("new"), QStringLiteral("n")).outcome, LoginResult::Granted);
    }

    void addWithoutFile()
    {
        fillInputs(QStringLiteral("new"), QStringLiteral("n"), QStringLiteral("n"), Operator);
        m_users->Butt_add->click();
        QCOMPARE(m_prompts->asked.size(), 1);
        QCOMPARE(m_prompts->asked[0].title, QStringLiteral("Account error"));
        QCOMPARE(m_prompts->asked[0].text, QStringLiteral("Missing account file!\nContact administrator"));
        QCOMPARE(m_prompts->asked[0].icon, QMessageBox::Critical);
        QVERIFY(!QFileInfo::exists(file())); // never created
    }

    void failedWriteKeepsTheFile()
    {
        putFile(m_five);
        const QByteArray before = testing::FileBytes(file());
        fillInputs(QStringLiteral("new"), QStringLiteral("n"), QStringLiteral("n"), Operator);
        {
            testing::FileSizeLimit limit(before.size() + 50);
            m_users->Butt_add->click();
        }
        QCOMPARE(testing::FileBytes(file()), before);
        QCOMPARE(m_prompts->asked.size(), 1);
        QCOMPARE(m_prompts->asked[0].title, QStringLiteral("Account error"));
        QVERIFY2(m_prompts->asked[0].text.startsWith(QStringLiteral("Cannot save ") + file() + QStringLiteral(": ")),
                 qPrintable(m_prompts->asked[0].text));
        QCOMPARE(m_users->Edit_user->text(), QStringLiteral("new")); // kept for another try
    }

    void deleteAccount_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("third of five") << "five" << "u2" << QStringList{"u0", "u1", "u3", "u4"};
        QTest::newRow("the only administrator") << "five" << "u0" << QStringList{"u1", "u2", "u3", "u4"};
        QTest::newRow("no such name") << "five" << "nobody" << QStringList{"u0", "u1", "u2", "u3", "u4"};
        QTest::newRow("no administrator") << "no admin" << "u2" << QStringList{"u1", "u2", "u3", "u4"};
    }
    void deleteAccount()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, name);
        QFETCH(QStringList, left);
        putFile(fixture == QLatin1String("five") ? m_five : m_five.mid(1));
        QVERIFY(m_context->chooseEnglish(false)); // Italian chosen in the main window
        m_users->FillList();
        QCOMPARE(title(0), QStringLiteral("Utenti"));
        m_users->Edit_user->setText(name);
        m_users->Butt_delete->click();
        QCOMPARE(names(), left);
        QVERIFY(m_prompts->asked.isEmpty());
        QCOMPARE(m_users->Edit_user->text(), name); // the boxes keep their contents
        if (fixture == QLatin1String("five") && name != QLatin1String("nobody")) {
            QCOMPARE(m_users->Grid_users->rowCount(), 5);
            QCOMPARE(title(0), QStringLiteral("User")); // English after a delete
            QCOMPARE(title(1), QStringLiteral("Access"));
            QCOMPARE(m_users->Butt_delete->text(), QStringLiteral("Cancella"));
            m_users->FillList(); // the next activation
            QCOMPARE(title(0), QStringLiteral("Utenti"));
        }
    }

    void deleteWithoutFile()
    {
        m_users->Edit_user->setText(QStringLiteral("u0"));
        m_users->Butt_delete->click();
        QCOMPARE(Texts(m_prompts->asked), QStringList{"Missing account file!"});
    }

    void latin1Only()
    {
        m_users->show();
        m_users->Edit_user->setFocus();
        Type(m_users->Edit_user, QString::fromUtf8("Jé€rô"));
        QCOMPARE(m_users->Edit_user->text(), QString::fromUtf8("Jérô"));
        QApplication::clipboard()->setText(QString::fromUtf8("ñ"));
        m_users->Edit_user->paste();
        QCOMPARE(m_users->Edit_user->text(), QString::fromUtf8("Jérôñ"));
        QApplication::clipboard()->setText(QString::fromUtf8("aβ"));
        m_users->Edit_user->paste();
        QCOMPARE(m_users->Edit_user->text(), QString::fromUtf8("Jérôñ"));
        Type(m_users->Combo_access->lineEdit(), QString::fromUtf8("Opé€rator with a long name"));
        QCOMPARE(m_users->Combo_access->currentText(), QString::fromUtf8("Opérator with a")); // cut to 15
    }

    void changesNeedTheUsersRight()
    {
        putFile(m_five);
        m_rights->set(Rights::none());
        fillInputs(QStringLiteral("new"), QStringLiteral("n"), QStringLiteral("n"), Operator);
        m_users->Butt_add->click();
        m_users->Edit_user->setText(QStringLiteral("u0"));
        m_users->Butt_delete->click();
        QCOMPARE(records().size(), 5);
        QVERIFY(m_prompts->asked.isEmpty());
    }
};

QTEST_MAIN(TstAccountWindows)
#include "tst_accountwindows.moc"
