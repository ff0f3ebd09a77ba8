// The custom command from the main window offscreen against ravset-sim, on each of the four
// channels: the typed bytes reach the bus and the meter's answer shows in the log.
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "app/AppContext.h"
#include "support/SimProcess.h"
#include "ui/link/CustomCommandPanel.h"
#include "support/ScriptedPrompter.h"
#include "app/MainWindow.h"

using namespace ravset;

using testing::SimLink;
using Link = SimLink;

class TstCustomCommandE2e : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void hexCommandOnEveryChannel_data();
    void hexCommandOnEveryChannel();

private:
    bool connectTo(Link link);

    std::unique_ptr<QTemporaryDir> m_dir;
    ScriptedPrompter m_prompts;
    std::unique_ptr<AppContext> m_context;
    std::unique_ptr<MainWindow> m_window;
    std::unique_ptr<testing::SimProcess> m_sim;
};

void TstCustomCommandE2e::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_context = std::make_unique<AppContext>(m_dir->filePath(QStringLiteral("ravset")));
    m_context->prompter = &m_prompts;
    m_window = std::make_unique<MainWindow>(*m_context);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    DialogSettings &values = m_context->settings.values;
    values.ethTimeout = 20;
    values.keepAlive = false;
    values.netNumber = QStringLiteral("1.2.3.4");
    values.remoteIp = QStringLiteral("127.0.0.1");
    m_context->customCommand.setResponseTimeout(300);
}

void TstCustomCommandE2e::cleanup()
{
    m_window.reset();
    m_sim.reset();
    m_context.reset();
    m_dir.reset();
}

bool TstCustomCommandE2e::connectTo(Link link)
{
    m_sim = std::make_unique<testing::SimProcess>();
    if (!testing::ConnectProgramToSim(*m_context, *m_sim, link, m_dir->filePath(QStringLiteral("ttySIM"))))
        return false;
    return link != Link::GatewayClient
        || QTest::qWaitFor([this] { return m_context->channel.GatewayConnected(); }, 5000);
}

void TstCustomCommandE2e::hexCommandOnEveryChannel_data()
{
    QTest::addColumn<Link>("link");
    QTest::newRow("serial") << Link::Pty;
    QTest::newRow("LAN adapter") << Link::LanAdapter;
    QTest::newRow("Tolvar-2 client") << Link::TolvarServer;
    QTest::newRow("gateway listener") << Link::GatewayClient;
}

void TstCustomCommandE2e::hexCommandOnEveryChannel()
{
    QFETCH(Link, link);
    QVERIFY(connectTo(link));
    CustomCommandPanel &panel = *m_window->customCommandPanel;

    panel.Edit_command->setText(QStringLiteral("10 40 01 41 16")); // SND_NKE to the meter at 1
    QTest::mouseClick(panel.Butt_command_send, Qt::LeftButton);
    QTRY_VERIFY(m_sim->received(QStringLiteral("10 40 01 41 16")) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_context->customCommand.answerPending(), 5000);
    QVERIFY2(m_context->log.lines().contains(QStringLiteral("E5 ")), qPrintable(m_context->log.lines().join('\n')));
    QVERIFY(!m_context->channel.PortOpen());
}

QTEST_MAIN(TstCustomCommandE2e)
#include "tst_customcommand_e2e.moc"
