// The channel inside the real main window (offscreen): what activation does per channel
// setting, and status panel 0 following the serial port.
#include <QCheckBox>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <pty.h>
#include <unistd.h>

#include "engine/link/Channel.h"
#include "app/AppContext.h"
#include "support/ScriptedPrompter.h"
#include "app/ProgramWindows.h"
#include "app/MainWindow.h"

using namespace ravset;

class TstLinkWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void activationOpensListenerOnce();
    void activationParsesNetNumber_data();
    void activationParsesNetNumber();
    void statusPanelFollowsPort();
    void applyClosesListener();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompts;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<MainWindow> m_main;
};

void TstLinkWindow::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_context = std::make_unique<AppContext>(m_dir->filePath(QStringLiteral("ravset")));
    m_context->prompter = &m_prompts;
    m_main = std::make_unique<MainWindow>(*m_context);
    DialogSettings &values = m_context->settings.values;
    values.remoteIp = QStringLiteral("127.0.0.1");
    values.listenPort = QStringLiteral("0");
    values.keepAlive = false;
}

void TstLinkWindow::cleanup()
{
    m_main.reset();
    m_context.reset();
}

void TstLinkWindow::activationOpensListenerOnce()
{
    Channel &channel = m_context->channel;
    m_main->OnActivated(); // serial channel: nothing to open
    QVERIFY(!channel.ListenerOpen());

    m_context->settings.values.useEthernet = true;
    m_main->OnActivated();
    QVERIFY(channel.ListenerOpen());
    const quint16 port = channel.listenerPort();

    QTcpSocket gateway;
    gateway.connectToHost(QHostAddress::LocalHost, port);
    QTRY_VERIFY(channel.GatewayConnected());
    m_main->OnActivated(); // later activations leave the listener and its gateway alone
    QVERIFY(channel.GatewayConnected());
    QCOMPARE(channel.listenerPort(), port);
    QCOMPARE(m_context->log.lines().count("Socket is opened at port 0"), 1);
}

void TstLinkWindow::activationParsesNetNumber_data()
{
    QTest::addColumn<bool>("listener");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("after");
    QTest::newRow("Tolvar-2 client") << false << "7.0.0.10" << "7.0.0.10";
    QTest::newRow("bad text keeps the number") << false << "10.0.0" << "0.0.0.0";
    QTest::newRow("listener channel does not parse") << true << "7.0.0.10" << "0.0.0.0";
}

void TstLinkWindow::activationParsesNetNumber()
{
    QFETCH(bool, listener);
    QFETCH(QString, setting);
    QFETCH(QString, after);
    DialogSettings &values = m_context->settings.values;
    values.useTolvarServer = true;
    values.useEthernet = listener;
    values.netNumber = setting;
    m_main->OnActivated();
    QCOMPARE(m_context->channel.netNumber().text(), after);
}

void TstLinkWindow::statusPanelFollowsPort()
{
    int master = -1, slave = -1;
    char name[128] = {};
    QVERIFY(::openpty(&master, &slave, name, nullptr, nullptr) == 0);
    ::close(slave);
    DialogSettings &values = m_context->settings.values;
    values.comName = QString::fromLatin1(name);
    values.comSpeed = QStringLiteral("2400");
    values.comParity = QStringLiteral("None");

    QVERIFY(m_context->channel.OpenChannel());
    QCOMPARE(m_main->statusText(0), values.comName + " - 2400,8,None");
    m_context->channel.ReleaseChannel();
    QCOMPARE(m_main->statusText(0), values.comName + " is closed");
    ::close(master);
}

void TstLinkWindow::applyClosesListener()
{
    m_main.reset(); // this case runs the program's own window set
    ProgramWindows windows(*m_context);
    m_context->prompter = &m_prompts;
    windows.settingsDialog.Check_ethernet->setChecked(true);
    windows.settingsDialog.Check_keepAlive->setChecked(false);
    m_context->settings.values.listenPort = QStringLiteral("0");
    windows.mainWindow.OnActivated();
    Channel &channel = m_context->channel;
    QVERIFY(channel.ListenerOpen());
    QTcpSocket gateway;
    gateway.connectToHost(QHostAddress::LocalHost, channel.listenerPort());
    QTRY_VERIFY(channel.GatewayConnected());

    windows.settingsDialog.BitBtn1->click();
    QVERIFY(!channel.ListenerOpen());
    QVERIFY(!channel.GatewayConnected());
    QTRY_COMPARE(gateway.state(), QAbstractSocket::UnconnectedState);
    windows.mainWindow.OnActivated(); // the next activation reopens it
    QVERIFY(channel.ListenerOpen());
}

QTEST_MAIN(TstLinkWindow)
#include "tst_linkwindow.moc"
