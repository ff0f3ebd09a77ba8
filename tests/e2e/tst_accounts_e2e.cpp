// The program's own windows offscreen, started at the login in a temporary program folder whose
// account file ravset-users made: the login's rights on the main window, the users dialog
// keeping the accounts, the ends of the program from the login, and a scan and a read of
// ravset-sim by an operator.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>
#include <memory>

#include "accounts/FileFixtures.h"
#include "app/AppContext.h"
#include "app/ProgramWindows.h"
#include "protocol/accounts/AccountFile.h"
#include "protocol/link/Frames.h"
#include "protocol/link/HexDump.h"
#include "support/ScriptedPrompter.h"
#include "support/SimProcess.h"
#include "ui/accounts/TFUsers.h"
#include "ui/accounts/TLogin.h"
#include "ui/config/ConfigPanel.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/SearchPanel.h"
#include "ui/ravelin/RavelinPanel.h"
#include "ui/shell/TSettings.h"

using namespace ravset;
using namespace ravset::accounts;

class TstAccountsE2e : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScriptedPrompter> m_prompts;
    std::unique_ptr<AppContext> m_ctx;
    std::unique_ptr<ProgramWindows> m_windows;

    QString file() const { return AccountFilePath(m_dir->path()); }
    TLogin &login() const { return m_windows->login; }
    MainWindow &main() const { return m_windows->mainWindow; }
    TFUsers &users() const { return m_windows->usersDialog; }

    // ravset-users add, the password on standard input.
    bool makeAccount(const QString &name, const QString &level, const QString &password, const QStringList &flags = {})
    {
        QProcess tool;
        tool.start(qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-users"),
                   QStringList{"--file", file(), "add", name, level} + flags);
        tool.write(password.toUtf8() + '\n');
        tool.closeWriteChannel();
        return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

    // The program as main() starts it, from the temporary folder.
    // The program's windows over the test's folder, not started yet.
    void buildProgram()
    {
        m_windows.reset();
        m_ctx.reset();
        m_prompts = std::make_unique<ScriptedPrompter>();
        m_ctx = std::make_unique<AppContext>(m_dir->filePath(QStringLiteral("ravset")));
        m_ctx->prompter = m_prompts.get();
        m_windows = std::make_unique<ProgramWindows>(*m_ctx);
    }
    void startProgram()
    {
        buildProgram();
        m_windows->start();
        QVERIFY(QTest::qWaitForWindowExposed(&login()));
        QVERIFY(!main().isVisible());
    }

    // Types and presses Enter as a user would: once a pause after a wrong login has ended.
    void typeLogin(const QString &name, const QString &password)
    {
        QTRY_VERIFY_WITH_TIMEOUT(login().Butt_enter->isEnabled(), 35000);
        login().Edit_username->setText(name);
        login().Edit_pass->setFocus();
        QTest::keyClicks(login().Edit_pass, password);
        QTest::mouseClick(login().Butt_enter, Qt::LeftButton);
    }

    bool loggedIn() const { return main().isVisible() && !login().isVisible(); }

    // Runs `action` inside the application's event loop; true when that ends the program
    // (the loop quits) within ten seconds.
    static bool endsTheProgram(const std::function<void()> &action)
    {
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
        giveUp.start(10000);
        QTimer::singleShot(0, qApp, action);
        const int code = QApplication::exec();
        giveUp.stop();
        return code == 0;
    }

    // The device controls: shown with the device permission, hidden (the tick cleared) without.
    void verifyDeviceControls(bool shown)
    {
        for (const char *name : {"Group_advanced", "BitBtn22", "Check_broadcast", "Label_id", "Label_addr"}) {
            QWidget *control = main().findChild<QWidget *>(QLatin1String(name));
            QVERIFY2(control, name);
            QVERIFY2(control->isVisible() == shown, name);
        }
        if (!shown)
            QVERIFY(!main().meterTablePanel->Check_broadcast->isChecked());
    }

    void verifyTools(bool usersOn, bool settingsOn)
    {
        QCOMPARE(main().Users1->isEnabled(), usersOn);
        QCOMPARE(main().Settings1->isEnabled(), settingsOn);
        // The handlers ask the rights themselves, whatever enables the items.
        main().Users1->setEnabled(true);
        main().Settings1->setEnabled(true);
        main().Users1->trigger();
        main().Settings1->trigger();
        QCOMPARE(users().isVisible(), usersOn);
        QCOMPARE(m_windows->settingsDialog.isVisible(), settingsOn);
        users().close();
        m_windows->settingsDialog.close();
    }

    void fillUsers(const QString &user, const QString &password, const QString &level)
    {
        users().Edit_user->setText(user);
        users().Edit_pass1->setText(password);
        users().Edit_pass2->setText(password);
        users().Combo_access->setEditText(level);
        users().Check_dev->setChecked(false);
    }

    QStringList namesInFile() const
    {
        QStringList names;
        for (const AccountRecord &r : DecodeRecords(testing::FileBytes(file())))
            names << r.userName;
        return names;
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup()
    {
        m_windows.reset();
        m_ctx.reset();
        m_prompts.reset();
        m_dir.reset();
    }

    void operatorWorksWithoutDeviceControls()
    {
        QVERIFY(makeAccount("boss", Administrator, "bosspw", {"--device"}));
        QVERIFY(makeAccount("tech", Operator, "techpw"));
        startProgram();
        QVERIFY(!main().Users1->isEnabled() && !main().Settings1->isEnabled()); // nothing before a login

        typeLogin("tech", "bosspw");
        QCOMPARE(m_prompts->asked.size(), 1);
        QCOMPARE(m_prompts->asked[0].text, QStringLiteral("Wrong username or password!"));
        QVERIFY(login().isVisible() && !main().isVisible());
        QVERIFY(login().Edit_pass->text().isEmpty());
        typeLogin("Tech", "techpw");
        QCOMPARE(m_prompts->asked.size(), 2);
        QVERIFY(!main().isVisible());

        typeLogin("tech", "techpw");
        QCOMPARE(m_prompts->asked.size(), 2);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        QVERIFY(loggedIn());
        verifyDeviceControls(false);
        verifyTools(false, false);

        // Everything else is open to an operator: a scan and a read of the simulated bus.
        testing::SimProcess sim;
        m_ctx->settings.values.ethTimeout = 20;
        QVERIFY(testing::ConnectProgramToSim(*m_ctx, sim, testing::SimLink::LanAdapter,
                                             m_dir->filePath(QStringLiteral("ttySIM"))));
        for (ResponseTimer *timer : {&m_ctx->scan.Timer_respond(), &m_ctx->singleRead.Timer_respond()})
            timer->SetResponseTimeout(150);
        SearchPanel &search = *main().searchPanel;
        search.UD_address_min->setValue(9);
        search.UD_address_max->setValue(10);
        m_prompts->answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(search.Butt_find_primary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(m_ctx->scan.running(), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ctx->scan.running(), 20000);
        MeterTable &table = m_ctx->meterTable;
        QCOMPARE(table.gridRowCount(), 4);
        QCOMPARE(table.Cell(2, MeterTable::ColAddress), QStringLiteral("10"));

        MeterGridView &grid = *main().meterTablePanel->Grid_bmeters;
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(table.index(1, 1)).center());
        QTest::mouseClick(main().meterTablePanel->Butt_readonce, Qt::LeftButton);
        const QString request = HexDump(BuildShortFrame(mbus::REQ_UD2, 10)).trimmed();
        QTRY_COMPARE_WITH_TIMEOUT(sim.received(request), 2, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_ctx->arbiter.anyRunning(), 10000);

        // "Send table with meters in Ravelin" would renumber the table and address the whole
        // bus: the engine refuses an operator, whatever the window lets them press.
        main().ravelinPanel->Check_tableAddress->setChecked(false);
        m_prompts->answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(main().ravelinPanel->BitBtn54, Qt::LeftButton);
        QCOMPARE(m_ctx->log.lastLine(), UserRights::DeviceRefusal);
        QVERIFY(!m_ctx->arbiter.anyRunning());
        QCOMPARE(table.Cell(1, MeterTable::ColAddress), QStringLiteral("9"));
        QCOMPARE(table.Cell(2, MeterTable::ColAddress), QStringLiteral("10"));
        QVERIFY(!m_ctx->channel.PlexaConnected());
    }

    void administratorKeepsTheAccounts()
    {
        QVERIFY(makeAccount("boss", Administrator, "bosspw", {"--device"}));
        startProgram();
        typeLogin("boss", "bosspw");
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        QVERIFY(loggedIn());
        verifyDeviceControls(true);
        QVERIFY(main().Users1->isEnabled() && main().Settings1->isEnabled());

        main().Users1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&users()));
        QTRY_COMPARE(users().Grid_users->rowCount(), 2); // filled on activation
        QCOMPARE(users().Grid_users->item(0, 0)->text(), QStringLiteral("boss"));
        const QStringList levels{Operator, Setup, Operator, Operator};
        for (int i = 1; i <= 4; ++i) {
            fillUsers(QStringLiteral("u%1").arg(i), QStringLiteral("p%1").arg(i), levels[i - 1]);
            users().Butt_add->click();
        }
        QCOMPARE(users().Grid_users->rowCount(), 6);
        // u1 changed: a new password and "Setup".
        users().Grid_users->setCurrentCell(1, 0);
        QCOMPARE(users().Edit_user->text(), QStringLiteral("u1"));
        fillUsers(QStringLiteral("u1"), QStringLiteral("changed"), Setup);
        users().Butt_add->click();
        QCOMPARE(users().Grid_users->item(1, 1)->text(), Setup);
        // The third of five goes; four stay in their order.
        users().Edit_user->setText(QStringLiteral("u2"));
        users().Butt_delete->click();
        QCOMPARE(namesInFile(), (QStringList{"boss", "u1", "u3", "u4"}));
        QCOMPARE(users().Grid_users->rowCount(), 5);
        QVERIFY(m_prompts->asked.isEmpty());
        users().Butt_end->click();
        QVERIFY(!users().isVisible());
        QVERIFY(users().Edit_user->text().isEmpty());

        // Closing the main window closes the login, which ends the program.
        QVERIFY(endsTheProgram([this] { main().close(); }));
        QVERIFY(!login().isVisible());

        // A fresh start logs in with the changed account and its rights.
        startProgram();
        typeLogin("u1", "p1");
        QVERIFY(!main().isVisible());
        typeLogin("u1", "changed");
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        verifyDeviceControls(false);
        verifyTools(false, true);
    }

    // The users dialog open while the language changes retitles at once and keeps its rows;
    // one that is closed at the change shows the new language when next opened.
    void usersDialogFollowsTheLanguage()
    {
        QVERIFY(makeAccount("boss", Administrator, "bosspw", {"--device"}));
        startProgram();
        typeLogin("boss", "bosspw");
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        main().Users1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&users()));
        QTRY_COMPARE(users().Grid_users->rowCount(), 2);
        QCOMPARE(users().windowTitle(), QStringLiteral("Users and accounts"));

        main().Italian1->trigger();
        QTRY_COMPARE(users().windowTitle(), QStringLiteral("Utenti e account"));
        QCOMPARE(users().Label_user->text(), QStringLiteral("Nome utente:"));
        QCOMPARE(users().Butt_add->text(), QStringLiteral("Aggiungi/Change"));
        QCOMPARE(users().Grid_users->horizontalHeaderItem(0)->text(), QStringLiteral("Utenti"));
        QCOMPARE(users().Grid_users->rowCount(), 2);
        QCOMPARE(users().Grid_users->item(0, 0)->text(), QStringLiteral("boss"));

        main().English1->trigger();
        QTRY_COMPARE(users().windowTitle(), QStringLiteral("Users and accounts"));
        QCOMPARE(users().Butt_add->text(), QStringLiteral("Add/Change"));
        QCOMPARE(users().Grid_users->horizontalHeaderItem(0)->text(), QStringLiteral("User"));

        users().Butt_end->click();
        main().Italian1->trigger();
        main().Users1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(&users()));
        QTRY_COMPARE(users().windowTitle(), QStringLiteral("Utenti e account"));
        QCOMPARE(users().Grid_users->item(0, 0)->text(), QStringLiteral("boss"));
    }

    void twoAccountsOfOneName_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("administrator");
        QTest::newRow("the first record's password") << "one" << false;
        QTest::newRow("the second record's password") << "two" << true;
    }
    void twoAccountsOfOneName()
    {
        QFETCH(QString, password);
        QFETCH(bool, administrator);
        // Only a file written elsewhere holds one name twice: the tool and the dialog change the first.
        testing::PutAccountFile(m_dir->path(),
                                EncodeRecords({testing::Account("twin", "one", Operator),
                                               testing::Account("twin", "two", Administrator, true)}));
        startProgram();
        typeLogin("twin", password);
        QVERIFY(QTest::qWaitForWindowExposed(&main()));
        verifyDeviceControls(administrator);
        verifyTools(administrator, administrator);
    }

    // Without an account to log in with, the program says so as it starts, with how to make
    // the first account, and ends before the login asks for a name; Cancel at the login ends
    // it without a word.
    void programEndsAtTheLogin_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("message"); // empty: no box
        const QString firstAccount = QStringLiteral("\n\nMake the first account with the tool beside the program:\n    ravset-users add NAME Administrator --device\nthen start the program again.");
        QTest::newRow("missing file") << "none" << "Missing account file!\nFILE" + firstAccount;
        QTest::newRow("no complete record") << "103 bytes"
                                            << "Account file is empty (no valid accounts)!\nFILE" + firstAccount;
        QTest::newRow("Cancel") << "account" << "";
    }
    void programEndsAtTheLogin()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, message);
        message.replace(QStringLiteral("FILE"), file());
        if (fixture == QLatin1String("103 bytes"))
            testing::PutAccountFile(m_dir->path(), EncodeRecord(testing::Account("a", "b", Operator)).left(103));
        else if (fixture == QLatin1String("account"))
            QVERIFY(makeAccount("boss", Administrator, "bosspw"));
        if (message.isEmpty()) {
            startProgram();
            login().Edit_username->setText(QStringLiteral("boss"));
            login().Edit_pass->setText(QStringLiteral("bosspw"));
            QVERIFY(endsTheProgram([this] { QTest::mouseClick(login().Butt_cancel, Qt::LeftButton); }));
            QVERIFY(!login().isVisible() && !main().isVisible());
            QVERIFY(m_prompts->asked.isEmpty());
            return;
        }
        buildProgram();
        bool shown = false;
        QVERIFY(endsTheProgram([&] {
            m_windows->start();
            shown = login().isVisible();
        }));
        QVERIFY2(!shown, "the login never asks for a name");
        QVERIFY(!login().isVisible() && !main().isVisible());
        QCOMPARE(m_prompts->asked.size(), 1);
        QCOMPARE(m_prompts->asked[0].title, QStringLiteral("Login fail"));
        QCOMPARE(m_prompts->asked[0].text, message);
        QCOMPARE(m_prompts->asked[0].icon, QMessageBox::Warning);
        QVERIFY(!QFileInfo::exists(file()) || fixture != QLatin1String("none")); // never created
    }
};

QTEST_MAIN(TstAccountsE2e)
#include "tst_accounts_e2e.moc"
