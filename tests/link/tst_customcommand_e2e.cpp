// The custom command from the main window offscreen against ravset-sim, on each of the four
// channels: the typed bytes reach the bus and the meter's answer shows in the log.
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "engine/link/Channel.h"
#include "engine/bus/CustomCommand.h"
#include "app/AppContext.h"
#include "protocol/link/HexDump.h"
#include "protocol/ravelin/RavelinTelegrams.h"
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
    void keyReplyHiddenOnEveryChannel_data() { hexCommandOnEveryChannel_data(); }
    void keyReplyHiddenOnEveryChannel();
    void silenceIsSaidOnEveryChannel_data() { hexCommandOnEveryChannel_data(); }
    void silenceIsSaidOnEveryChannel();

private:
    bool connectTo(Link link, const QStringList &simOptions = {});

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

bool TstCustomCommandE2e::connectTo(Link link, const QStringList &simOptions)
{
    m_sim = std::make_unique<testing::SimProcess>();
    if (!testing::ConnectProgramToSim(*m_context, *m_sim, link, m_dir->filePath(QStringLiteral("ttySIM")), simOptions))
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

// A command no meter answers ends with a line that says so.
void TstCustomCommandE2e::silenceIsSaidOnEveryChannel()
{
    QFETCH(Link, link);
    QVERIFY(connectTo(link));
    CustomCommandPanel &panel = *m_window->customCommandPanel;
    panel.Edit_command->setText(QStringLiteral("10 40 F0 30 16")); // SND_NKE to 240: no meter there
    QTest::mouseClick(panel.Butt_command_send, Qt::LeftButton);
    QTRY_VERIFY(m_sim->received(QStringLiteral("10 40 F0 30 16")) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_context->customCommand.answerPending(), 5000);
    QCOMPARE(m_context->log.lines().count(QStringLiteral("No answer to the command")), 1);
}

// A key read typed by hand: the receiver's reply holds the key, and its hex line hides it.
void TstCustomCommandE2e::keyReplyHiddenOnEveryChannel()
{
    QFETCH(Link, link);
    QFile bus(m_dir->filePath(QStringLiteral("bus.json")));
    QVERIFY(bus.open(QIODevice::WriteOnly));
    bus.write(R"({"meters": [], "ravelins": [{"address": 20, "id": "30200020",
              "entries": [{"id": "40100001", "key": "00112233445566778899AABBCCDDEEFF"}]}]})");
    bus.close();
    QVERIFY(connectTo(link, {QStringLiteral("--bus"), bus.fileName()}));
    CustomCommandPanel &panel = *m_window->customCommandPanel;
    const QString request = HexDump(SendReadAesKey(20, QStringLiteral("40100001")).frame).trimmed();
    panel.Edit_command->setText(request);
    QTest::mouseClick(panel.Butt_command_send, Qt::LeftButton);
    QTRY_VERIFY(m_sim->received(request) > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!m_context->customCommand.answerPending(), 5000);
    const QStringList lines = m_context->log.lines();
    QVERIFY2(!lines.filter(QStringLiteral("0F FF 9A 10 ** ** ")).isEmpty(), qPrintable(lines.join('\n')));
    for (const QString &line : lines)
        QVERIFY2(!line.contains(QStringLiteral("44 55 66")), qPrintable(line));
}

QTEST_MAIN(TstCustomCommandE2e)
#include "tst_customcommand_e2e.moc"
