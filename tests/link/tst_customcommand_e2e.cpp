// The custom command from the main window offscreen against ravset-sim, on each of the four
// channels: the typed bytes reach the bus and the meter's answer shows in the log.
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "engine/link/Channel.h"
#include "engine/link/CustomCommand.h"
#include "engine/shell/AppContext.h"
#include "ui/link/CustomCommandPanel.h"
#include "ui/shell/ScriptedPrompter.h"
#include "ui/shell/TForm11.h"

using namespace ravset;

namespace {
enum class Link { Pty, LanAdapter, TolvarServer, GatewayClient };

// One ravset-sim process; its standard error is the bus's frame log.
class Sim {
public:
    ~Sim()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }
    bool start(const QStringList &args)
    {
        m_process.start(qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-sim"), args);
        if (!m_process.waitForStarted(5000))
            return false;
        for (int i = 0; i < 50 && !m_process.canReadLine(); ++i)
            m_process.waitForReadyRead(100);
        announced = QString::fromUtf8(m_process.readLine()).trimmed();
        return !announced.isEmpty();
    }
    quint16 port() const { return quint16(announced.section(QLatin1Char(':'), -1).toUInt()); }
    bool received(const QString &hex)
    {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
        return m_log.contains(QStringLiteral("rx: ") + hex + QLatin1Char(' '));
    }
    QString announced;

private:
    QProcess m_process;
    QString m_log;
};
} // namespace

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
    std::unique_ptr<TForm11> m_window;
    std::unique_ptr<Sim> m_sim;
};

void TstCustomCommandE2e::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_context = std::make_unique<AppContext>(m_dir->filePath(QStringLiteral("ravset")));
    m_context->prompter = &m_prompts;
    m_window = std::make_unique<TForm11>(*m_context);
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
    m_sim = std::make_unique<Sim>();
    DialogSettings &values = m_context->settings.values;
    switch (link) {
    case Link::Pty:
        if (!m_sim->start({QStringLiteral("--pty"), m_dir->filePath(QStringLiteral("ttySIM"))}))
            return false;
        values.comName = m_sim->announced;
        values.comSpeed = QStringLiteral("2400");
        return true;
    case Link::LanAdapter:
    case Link::TolvarServer:
        if (!m_sim->start({link == Link::LanAdapter ? QStringLiteral("--tcp") : QStringLiteral("--tolvar-server"),
                           QStringLiteral("0")}))
            return false;
        (link == Link::LanAdapter ? values.usePlexa : values.useTolvarServer) = true;
        values.remotePort = QString::number(m_sim->port());
        return true;
    case Link::GatewayClient: {
        values.useEthernet = true;
        values.listenPort = QStringLiteral("0");
        m_window->OnActivated(); // opens the listener
        Channel &channel = m_context->channel;
        if (!channel.ListenerOpen())
            return false;
        if (!m_sim->start({QStringLiteral("--gateway-client"),
                           QStringLiteral("127.0.0.1:%1").arg(channel.listenerPort())}))
            return false;
        return QTest::qWaitFor([&] { return channel.GatewayConnected(); }, 5000);
    }
    }
    return false;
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
    QTRY_VERIFY(m_sim->received(QStringLiteral("10 40 01 41 16")));
    QTRY_VERIFY_WITH_TIMEOUT(!m_context->customCommand.answerPending(), 5000);
    QVERIFY2(m_context->log.lines().contains(QStringLiteral("E5 ")), qPrintable(m_context->log.lines().join('\n')));
    QVERIFY(!m_context->channel.PortOpen());
}

QTEST_MAIN(TstCustomCommandE2e)
#include "tst_customcommand_e2e.moc"
