// libmbus, an M-Bus master nobody here wrote, scans and reads the simulated demo bus over
// TCP: every meter by primary address, every identification by the secondary search
// (through its collisions, the Ravelin receiver's included), and the values the bus
// description holds.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QtTest>

#include "lib/Bus.h"
#include "lib/Meter.h"
#include "lib/Ravelin.h"
#include "lib/Selection.h"
#include "lib/SimLog.h"
#include "support/EnvironmentOverride.h"

using namespace ravset::sim;

namespace {

constexpr const char *PeerPackage = "node-mbus@2.2.6";

// Where libmbus gets installed: outside the repository, reused between runs.
QString peerDir()
{
    const QString configured = qEnvironmentVariable("RAVSET_INTEROP_DIR");
    if (!configured.isEmpty())
        return configured;
    return QDir::homePath() + QStringLiteral("/.cache/ravset-interop");
}

constexpr int TimedOut = -2;

// Runs a program to its end; its exit code, -1 when it crashed, TimedOut when it had to be killed.
int run(const QString &program, const QStringList &args, const QString &dir, QByteArray *output, int timeoutMs)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(2000);
        if (output)
            *output = p.readAll() + "\n(timed out)";
        return TimedOut;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

enum class Peer { Ready, Unreachable, Broken };

// npm's error codes for a registry that gave no answer at all: no name, no route, refused,
// reset or silent. Every other failure (a 404, a failed build, a broken npm) is a real fault.
bool RegistryUnreachable(const QByteArray &npmOutput)
{
    static const QRegularExpression code(QStringLiteral(R"(^npm (?:error|ERR!) code (\S+))"),
                                         QRegularExpression::MultilineOption);
    static const QStringList network = {
        QStringLiteral("ENOTFOUND"), QStringLiteral("EAI_AGAIN"), QStringLiteral("ECONNREFUSED"),
        QStringLiteral("ECONNRESET"), QStringLiteral("ECONNABORTED"), QStringLiteral("ETIMEDOUT"),
        QStringLiteral("ESOCKETTIMEDOUT"), QStringLiteral("ERR_SOCKET_TIMEOUT"), QStringLiteral("ENETUNREACH"),
        QStringLiteral("ENETDOWN"), QStringLiteral("EHOSTUNREACH"), QStringLiteral("EHOSTDOWN")};
    const QRegularExpressionMatch m = code.match(QString::fromUtf8(npmOutput));
    return m.hasMatch() && network.contains(m.captured(1));
}

// Installs node-mbus (which builds libmbus from its C sources) unless it is already there.
// Unreachable only when the registry gave no answer; anything else that stops the install
// is Broken, so that a missing peer never passes as a skip.
Peer ensurePeer(const QString &dir, QString &why)
{
    const QString binding = dir + QStringLiteral("/node_modules/node-mbus/build/Release/mbus.node");
    if (QFileInfo::exists(binding))
        return Peer::Ready;
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    if (npm.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        why = QStringLiteral("node and npm are not installed (scripts/setup installs them)");
        return Peer::Broken;
    }
    if (!QDir().mkpath(dir)) {
        why = QStringLiteral("cannot create ") + dir;
        return Peer::Broken;
    }

    // Ask the registry first: an unreachable one is known in seconds, not after an install.
    QByteArray output;
    const int viewed = run(npm, {QStringLiteral("view"), QLatin1String(PeerPackage), QStringLiteral("version")}, dir, &output, 90000);
    why = QString::fromUtf8(output.right(3000));
    if (viewed == TimedOut || (viewed != 0 && RegistryUnreachable(output)))
        return Peer::Unreachable;
    if (viewed != 0)
        return Peer::Broken;

    QFile manifest(dir + QStringLiteral("/package.json"));
    if (!manifest.exists() && manifest.open(QIODevice::WriteOnly))
        manifest.write(R"({"name": "ravset-interop", "private": true, "allowScripts": {"node-mbus": true}})");
    manifest.close();
    const int installed = run(npm, {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"), QLatin1String(PeerPackage)},
                              dir, &output, 600000);
    if (installed == 0 && QFileInfo::exists(binding))
        return Peer::Ready;
    why = QString::fromUtf8(output.right(3000));
    return installed != 0 && RegistryUnreachable(output) ? Peer::Unreachable : Peer::Broken;
}

QString idText(const QJsonValue &v)
{
    return v.isString() ? v.toString() : QStringLiteral("%1").arg(static_cast<qint64>(v.toDouble()), 8, 10, QLatin1Char('0'));
}

// The secondary address as libmbus prints it: ID, manufacturer bytes as sent, version, medium.
QString secondaryText(const SecondaryAddress &a)
{
    return IdText(a.id) + HexText(QByteArray(1, char(a.manufacturer & 0xFF))) + HexText(QByteArray(1, char(a.manufacturer >> 8)))
           + HexText(QByteArray(1, char(a.version))) + HexText(QByteArray(1, char(a.medium)));
}

} // namespace

class TstLibmbusSim : public QObject {
    Q_OBJECT
private slots:
    void npmFailureKinds_data();
    void npmFailureKinds();
    void refusedRegistryIsUnreachable();
    void libmbusScansAndReadsTheDemoBus();
};

void TstLibmbusSim::npmFailureKinds_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<bool>("unreachable");
    QTest::newRow("refused") << QByteArray("npm error code ECONNREFUSED\nnpm error syscall connect\n") << true;
    QTest::newRow("no name") << QByteArray("npm error code ENOTFOUND\nnpm error errno ENOTFOUND\n") << true;
    QTest::newRow("no resolver") << QByteArray("npm error code EAI_AGAIN\n") << true;
    QTest::newRow("silent, older npm") << QByteArray("npm ERR! code ETIMEDOUT\nnpm ERR! errno ETIMEDOUT\n") << true;
    QTest::newRow("no route") << QByteArray("npm error code ENETUNREACH\n") << true;
    QTest::newRow("package missing") << QByteArray("npm error code E404\nnpm error 404 No match found for version 9.9.9\n") << false;
    QTest::newRow("forbidden") << QByteArray("npm error code E403\n") << false;
    QTest::newRow("build failed") << QByteArray("gyp ERR! stack Error: `make` failed with exit code: 2\nnpm error code 1\n") << false;
    QTest::newRow("network code only in a message")
        << QByteArray("npm error code EACCES\nnpm error path /x: ENOTFOUND in a file name\n") << false;
    QTest::newRow("nothing said") << QByteArray() << false;
}

void TstLibmbusSim::npmFailureKinds()
{
    QFETCH(QByteArray, output);
    QFETCH(bool, unreachable);
    QCOMPARE(RegistryUnreachable(output), unreachable);
}

// A registry that refuses the connection is a skip, as npm itself words it on this machine.
void TstLibmbusSim::refusedRegistryIsUnreachable()
{
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 port = closed.serverPort();
    closed.close();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const ravset::testing::EnvironmentOverride registry("npm_config_registry", QStringLiteral("http://127.0.0.1:%1/").arg(port).toUtf8());
    const ravset::testing::EnvironmentOverride retries("npm_config_fetch_retries", "0");
    QString why;
    QVERIFY2(ensurePeer(dir.path(), why) == Peer::Unreachable, qPrintable(why));
}

void TstLibmbusSim::libmbusScansAndReadsTheDemoBus()
{
    SetSimLogSink([](const QString &) {});
    QString why;
    const QString dir = peerDir();
    switch (ensurePeer(dir, why)) {
    case Peer::Ready: break;
    case Peer::Unreachable: QSKIP(qPrintable(QStringLiteral("the npm registry cannot be reached, so no libmbus peer:\n") + why));
    case Peer::Broken: QFAIL(qPrintable(QStringLiteral("the libmbus peer (npm package node-mbus) cannot be set up:\n") + why));
    }

    QProcess sim;
    sim.start(qEnvironmentVariable("RAVSET_BIN_DIR") + QStringLiteral("/ravset-sim"),
              {QStringLiteral("--tcp"), QStringLiteral("0"), QStringLiteral("--frozen"), QStringLiteral("--quiet")});
    QVERIFY(sim.waitForReadyRead(10000));
    const QString line = QString::fromUtf8(sim.readLine()).trimmed();
    QVERIFY2(line.startsWith(QStringLiteral("listening on 127.0.0.1:")), qPrintable(line));
    const QString port = line.section(QLatin1Char(':'), -1);

    auto bus = Bus::demo();
    int last = 0;
    for (Meter *m : bus->meters())
        last = std::max(last, m->address);

    QProcess peer;
    peer.start(QStandardPaths::findExecutable(QStringLiteral("node")),
               {qEnvironmentVariable("RAVSET_INTEROP_SCRIPT"), dir, port, QStringLiteral("0"), QString::number(last + 1)});
    QVERIFY(peer.waitForFinished(800000));
    sim.terminate();
    sim.waitForFinished(5000);
    QVERIFY2(peer.exitCode() == 0, peer.readAllStandardError().constData());
    const QJsonObject seen = QJsonDocument::fromJson(peer.readAllStandardOutput()).object();
    QVERIFY(!seen.isEmpty());

    // Only the two empty addresses around the bus fail.
    const QJsonArray errors = seen.value(QStringLiteral("errors")).toArray();
    QCOMPARE(errors.size(), 2);
    QVERIFY(errors.at(0).toString().startsWith(QStringLiteral("primary 0:")));

    QStringList expectedSecondary;
    for (Meter *m : bus->meters()) {
        const QString where = m->label();
        const QJsonObject data = seen.value(QStringLiteral("primary")).toObject().value(QString::number(m->address)).toObject();
        QVERIFY2(!data.isEmpty(), qPrintable(where + QStringLiteral(" not found by primary address")));
        const QJsonObject info = data.value(QStringLiteral("SlaveInformation")).toObject();
        QCOMPARE(idText(info.value(QStringLiteral("Id"))), IdText(m->secondary.id));
        QCOMPARE(info.value(QStringLiteral("Manufacturer")).toString(), ManufacturerLetters(m->secondary.manufacturer));
        QCOMPARE(info.value(QStringLiteral("Version")).toInt(), int(m->secondary.version));

        // Every record of every telegram, in order, with the value the description holds.
        QJsonArray records;
        for (const QJsonValue &r : data.value(QStringLiteral("DataRecord")).toArray())
            if (r.toObject().contains(QStringLiteral("Unit")))
                records.append(r);
        int k = 0;
        for (const TelegramShape &t : m->telegrams)
            for (const RecordShape &record : t.records) {
                if (record.isFiller())
                    continue;
                QVERIFY2(k < records.size(), qPrintable(where + QStringLiteral(": records missing")));
                const QJsonValue value = records.at(k++).toObject().value(QStringLiteral("Value"));
                if (record.coding() == 0xD)
                    QCOMPARE(value.toString(), record.text);
                else if (!record.isDate())
                    QCOMPARE(value.toDouble(), record.value.base);
            }
        QCOMPARE(k, records.size());

        expectedSecondary << secondaryText(m->secondary);
    }
    // The wireless receivers sit on the bus as slaves too and are found by their own IDs.
    for (const auto &device : bus->devices())
        if (const auto *ravelin = dynamic_cast<const Ravelin *>(device.get()))
            expectedSecondary << secondaryText(ravelin->secondary);

    QStringList secondary;
    for (const QJsonValue &v : seen.value(QStringLiteral("secondary")).toArray())
        secondary << v.toString().toUpper();
    secondary.sort();
    expectedSecondary.sort();
    QCOMPARE(secondary, expectedSecondary);
    for (const QString &s : secondary) {
        const QJsonObject info = seen.value(QStringLiteral("bySecondary")).toObject().value(s).toObject()
                                     .value(QStringLiteral("SlaveInformation")).toObject();
        QCOMPARE(idText(info.value(QStringLiteral("Id"))), s.left(8));
    }
}

QTEST_GUILESS_MAIN(TstLibmbusSim)
#include "tst_libmbus_sim.moc"
