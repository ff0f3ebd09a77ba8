// The custom command controls bound to the engine: the mode interlock and the Send button.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "app/AppContext.h"
#include "ui/link/CustomCommandPanel.h"

using namespace ravset;

class TstCustomCommandPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void modeInterlock_data();
    void modeInterlock();
    void sendButton();

private:
    QTemporaryDir m_dir;
    AppContext *m_context = nullptr;
    CustomCommandPanel *m_panel = nullptr;
};

void TstCustomCommandPanel::init()
{
    m_context = new AppContext(m_dir.filePath(QStringLiteral("ravset")));
    m_panel = new CustomCommandPanel(*m_context, m_context->customCommand, m_context->channel);
}

void TstCustomCommandPanel::cleanup()
{
    delete m_panel;
    delete m_context;
}

void TstCustomCommandPanel::modeInterlock_data()
{
    QTest::addColumn<QString>("steps"); // a: click ASCII, h: click Hex, t/x: engine to text/hex
    QTest::addColumn<bool>("hex");
    QTest::newRow("hex at start") << "" << true;
    QTest::newRow("tick ASCII") << "a" << false;
    QTest::newRow("untick ASCII") << "aa" << true;
    QTest::newRow("untick Hex") << "h" << false;
    QTest::newRow("tick Hex again") << "hh" << true;
    QTest::newRow("engine switches to text") << "t" << false;
    QTest::newRow("engine back to hex") << "tx" << true;
}

void TstCustomCommandPanel::modeInterlock()
{
    QFETCH(QString, steps);
    QFETCH(bool, hex);
    for (const QChar step : steps) {
        if (step == 'a')
            m_panel->Check_ascii->click();
        else if (step == 'h')
            m_panel->Check_hex->click();
        else
            m_context->customCommand.setHexMode(step == 'x');
    }
    QCOMPARE(m_panel->Check_hex->isChecked(), hex);
    QCOMPARE(m_panel->Check_ascii->isChecked(), !hex);
    QCOMPARE(m_context->customCommand.hexMode(), hex);
}

void TstCustomCommandPanel::sendButton()
{
    int master = -1, slave = -1;
    char name[128] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    m_context->settings.values.comName = QString::fromLatin1(name);
    m_context->settings.values.comParity = QStringLiteral("None");
    m_context->customCommand.setResponseTimeout(300);

    m_panel->Butt_command_send->click(); // empty command: nothing at all
    QCOMPARE(m_context->log.lineCount(), 0);

    m_panel->Edit_command->setText(QStringLiteral("10 40 01 41 16"));
    m_panel->Butt_command_send->click();
    QByteArray received;
    auto farEnd = [&] {
        char buffer[64];
        for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;)
            received.append(buffer, n);
        return received;
    };
    QTRY_COMPARE(farEnd(), QByteArray::fromHex("1040014116"));
    QCOMPARE(::write(master, "\xE5", 1), 1);
    QTRY_VERIFY(!m_context->customCommand.answerPending());
    QCOMPARE(m_context->log.lastLine(), QStringLiteral("E5 "));
    QVERIFY(!m_context->channel.PortOpen());
    ::close(master);
}

QTEST_MAIN(TstCustomCommandPanel)
#include "tst_customcommandpanel.moc"
