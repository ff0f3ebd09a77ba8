// libmbus, an M-Bus master nobody here wrote, scans and reads the simulated demo bus over
// TCP: every meter by primary address, every identification by the secondary search
// (through its collisions), and the values the bus description holds.
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "lib/Bus.h"
#include "lib/Meter.h"
#include "lib/Selection.h"
#include "lib/SimLog.h"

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
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

enum class Peer { Ready, Unreachable, Broken };

// Installs node-mbus (which builds libmbus from its C sources) unless it is already there.
Peer ensurePeer(const QString &dir, QString &why)
{
    const QString binding = dir + QStringLiteral("/node_modules/node-mbus/build/Release/mbus.node");
    if (QFileInfo::exists(binding))
        return Peer::Ready;
    const QString npm = QStandardPaths::findExecutable(QStringLiteral("npm"));
    if (npm.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty()) {
        why = QStringLiteral("node and npm are not installed (scripts/setup installs them)");
        return Peer::Unreachable;
    }
    QDir().mkpath(dir);
    QFile manifest(dir + QStringLiteral("/package.json"));
    if (!manifest.exists() && manifest.open(QIODevice::WriteOnly))
        manifest.write(R"({"name": "ravset-interop", "private": true, "allowScripts": {"node-mbus": true}})");
    manifest.close();
    QByteArray output;
    if (run(npm, {QStringLiteral("install"), QStringLiteral("--no-audit"), QStringLiteral("--no-fund"), QLatin1String(PeerPackage)},
            dir, &output, 600000) == 0 && QFileInfo::exists(binding))
        return Peer::Ready;
    why = QString::fromUtf8(output.right(3000));
    // Fail loudly only when the registry answered: then the install itself is broken.
    QByteArray view;
    if (run(npm, {QStringLiteral("view"), QStringLiteral("node-mbus"), QStringLiteral("version")}, dir, &view, 60000) != 0)
        return Peer::Unreachable;
    return Peer::Broken;
}

QString idText(const QJsonValue &v)
{
    return v.isString() ? v.toString() : QStringLiteral("%1").arg(static_cast<qint64>(v.toDouble()), 8, 10, QLatin1Char('0'));
}

} // namespace

class TestLibmbusSim : public QObject {
    Q_OBJECT
private slots:
    void libmbusScansAndReadsTheDemoBus();
};

void TestLibmbusSim::libmbusScansAndReadsTheDemoBus()
{
    SetSimLogSink([](const QString &) {});
    QString why;
    const QString dir = peerDir();
    switch (ensurePeer(dir, why)) {
    case Peer::Ready: break;
    case Peer::Unreachable: QSKIP(qPrintable(QStringLiteral("libmbus peer not available: ") + why));
    case Peer::Broken: QFAIL(qPrintable(QStringLiteral("npm install of node-mbus failed:\n") + why));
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
        for (const TelegramSpec &t : m->telegrams)
            for (const RecordSpec &record : t.records) {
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

        expectedSecondary << IdText(m->secondary.id) + HexText(QByteArray(1, char(m->secondary.manufacturer & 0xFF)))
                                 + HexText(QByteArray(1, char(m->secondary.manufacturer >> 8)))
                                 + HexText(QByteArray(1, char(m->secondary.version)))
                                 + HexText(QByteArray(1, char(m->secondary.medium)));
    }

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

QTEST_GUILESS_MAIN(TestLibmbusSim)
#include "tst_libmbus_sim.moc"
