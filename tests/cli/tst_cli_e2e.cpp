// ravset-cli as a script runs it: a real process against ravset-sim on a pseudo-terminal and
// on the LAN adapter, its exit status, its output and its one-line errors.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/network/MeterTable.h"
#include "protocol/network/MeterCsv.h"
#include "support/SimProcess.h"
#include "support/ToolRun.h"

using namespace ravset;
using ravset::testing::SimProcess;

Q_DECLARE_METATYPE(ravset::testing::SimLink)

namespace {

using Run = testing::ToolRun;

QString Bin(const QString &name)
{
    return qEnvironmentVariable("RAVSET_BIN_DIR") + QLatin1Char('/') + name;
}

Run RunTool(const QString &tool, const QStringList &args, const QByteArray &input = {})
{
    // The tool's reads go to an archive of the test's own, never the one beside the program.
    static const QTemporaryDir archiveFolder;
    const QStringList archive{QStringLiteral("--archive"), archiveFolder.filePath(QStringLiteral("cli.sqlite"))};
    return testing::RunToolProcess(Bin(tool), tool == u"ravset-cli" ? archive + args : args, input);
}

QJsonArray DumpedMeters()
{
    QProcess dump;
    dump.start(Bin(QStringLiteral("ravset-sim")), {QStringLiteral("--dump-bus")});
    dump.waitForFinished(10000);
    return QJsonDocument::fromJson(dump.readAllStandardOutput()).object().value(QStringLiteral("meters")).toArray();
}

// A main value is one of the meter's described raw values, or the sum of two (a meter with
// two registers), under the scale its VIF gives.
bool IsDescribedValue(const QJsonObject &meter, const QString &value)
{
    bool ok = false;
    const double shown = value.toDouble(&ok);
    if (!ok)
        return false;
    QList<double> raws;
    for (const QJsonValue &telegram : meter.value(QStringLiteral("telegrams")).toArray())
        for (const QJsonValue &record : telegram.toObject().value(QStringLiteral("records")).toArray())
            raws << record.toObject().value(QStringLiteral("value")).toDouble();
    QList<double> candidates = raws;
    for (qsizetype a = 0; a < raws.size(); ++a)
        for (qsizetype b = a + 1; b < raws.size(); ++b)
            candidates << raws[a] + raws[b];
    for (const double raw : candidates)
        for (int exponent = -6; exponent <= 6; ++exponent)
            if (qAbs(raw * std::pow(10.0, exponent) - shown) < 1e-6 * std::max(1.0, qAbs(shown)))
                return true;
    return false;
}

// An account file made by ravset-users: "boss" with the device permission (password
// "bosspw"), "tech" without it ("techpw").
bool MakeAccounts(const QString &file)
{
    const auto add = [&](const QStringList &args, const QByteArray &password) {
        return RunTool(QStringLiteral("ravset-users"), QStringList{"--file", file, "add"} + args, password + '\n').status == 0;
    };
    return add({"boss", "Administrator", "--device"}, "bosspw") && add({"tech", "Operator"}, "techpw");
}

bool PutFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A loopback port nobody listens on (0 when none could be had).
quint16 FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return 0;
    return probe.serverPort();
}

// Starts ravset-cli with `args`, a run on --listen, and returns once it waits for its gateway.
bool StartWaitingForAGateway(QProcess &cli, const QStringList &args)
{
    cli.start(Bin(QStringLiteral("ravset-cli")), args);
    QByteArray err;
    return QTest::qWaitFor([&] { return (err += cli.readAllStandardError()).contains("Waiting for a gateway"); }, 10000);
}

// The single line a failure writes on standard error.
bool IsOneLine(const QByteArray &text)
{
    return text.endsWith('\n') && text.count('\n') == 1;
}

} // namespace

class TstCliE2e : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QJsonArray m_meters;
    QJsonArray m_fewMeters;

    // Starts the simulator on `link` with frozen values; the channel options that reach it.
    QStringList startSim(SimProcess &sim, testing::SimLink link, const QStringList &extra = {})
    {
        const QStringList base = QStringList{QStringLiteral("--frozen"), QStringLiteral("--quiet")} + extra;
        if (link == testing::SimLink::Pty) {
            if (!sim.start(base + QStringList{QStringLiteral("--pty"), m_dir.filePath(QStringLiteral("bus"))}))
                return {};
            return {QStringLiteral("--serial"), sim.announced + QStringLiteral(",2400,even")};
        }
        if (!sim.start(base + QStringList{QStringLiteral("--tcp"), QStringLiteral("0")}))
            return {};
        return {QStringLiteral("--lan"), QStringLiteral("127.0.0.1:%1").arg(sim.announcedPort())};
    }

    QJsonObject dumpedMeter(int address) const
    {
        for (const QJsonValue &m : m_meters)
            if (m.toObject().value(QStringLiteral("address")).toInt() == address)
                return m.toObject();
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(Bin(QStringLiteral("ravset-cli"))), "ravset-cli is built beside the program");
        m_meters = DumpedMeters();
        QVERIFY(!m_meters.isEmpty());
        // The search walks every digit of every ID: three meters, two of them colliding on
        // the last six digits, keep it short.
        QJsonArray few;
        for (const QJsonValue &m : m_meters)
            if (QList<int>{1, 14, 15}.contains(m.toObject().value(QStringLiteral("address")).toInt()))
                few.append(m);
        QFile bus(m_dir.filePath(QStringLiteral("few.json")));
        QVERIFY(bus.open(QIODevice::WriteOnly));
        bus.write(QJsonDocument(QJsonObject{{QStringLiteral("meters"), few}}).toJson());
        m_fewMeters = few;
    }

    void links_data()
    {
        QTest::addColumn<testing::SimLink>("link");
        QTest::newRow("pseudo-terminal") << testing::SimLink::Pty;
        QTest::newRow("LAN adapter") << testing::SimLink::LanAdapter;
    }

    // Every meter of the demo bus, as the simulator describes it.
    void scanGivesEveryMeter_data() { links_data(); }
    void scanGivesEveryMeter()
    {
        QFETCH(testing::SimLink, link);
        SimProcess sim;
        const QStringList channel = startSim(sim, link);
        QVERIFY(!channel.isEmpty());
        const Run run = RunTool(QStringLiteral("ravset-cli"),
                                channel + QStringList{"--timeout", "300", "--format", "json", "scan", "0", "16"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.err.isEmpty(), run.err.constData()); // no terminal: no progress line
        QJsonParseError error;
        const QJsonArray found = QJsonDocument::fromJson(run.out, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(found.size(), m_meters.size());
        for (const QJsonValue &value : found) {
            const QJsonObject meter = value.toObject();
            const int address = meter.value("address").toInt();
            const QJsonObject described = dumpedMeter(address);
            QVERIFY2(!described.isEmpty(), qPrintable(QString::number(address)));
            QCOMPARE(meter.value("id").toString(), described.value("id").toString());
            QCOMPARE(meter.value("manufacturer").toString(), described.value("manufacturer").toString());
            QCOMPARE(meter.value("version").toInt(), described.value("version").toString().toInt(nullptr, 16));
            QCOMPARE(meter.value("status").toString(), described.value("status").toString());
            const QString mainValue = meter.value("value").toString();
            if (!mainValue.isEmpty())
                QVERIFY2(IsDescribedValue(described, mainValue), qPrintable(QString::number(address) + ": " + mainValue));
        }
    }

    // The secondary search finds every meter with its ID and primary address, in both orders;
    // started from a pattern, every meter inside it and no other.
    void searchGivesEveryMeter_data()
    {
        QTest::addColumn<testing::SimLink>("link");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("pattern");
        QTest::newRow("pseudo-terminal, msb") << testing::SimLink::Pty << "msb" << "";
        QTest::newRow("LAN adapter, lsb") << testing::SimLink::LanAdapter << "lsb" << "";
        QTest::newRow("pattern of one meter, msb") << testing::SimLink::LanAdapter << "msb" << "1FFFFFFF";
        // The two meters that differ only in digit 8 collide inside it down to that digit.
        QTest::newRow("pattern of two colliding meters, lsb") << testing::SimLink::Pty << "lsb" << "FFF12034";
    }
    void searchGivesEveryMeter()
    {
        QFETCH(testing::SimLink, link);
        QFETCH(QString, order);
        QFETCH(QString, pattern);
        SimProcess sim;
        const QStringList channel = startSim(sim, link, {"--bus", m_dir.filePath(QStringLiteral("few.json"))});
        QVERIFY(!channel.isEmpty());
        QStringList args = channel + QStringList{"--timeout", "300", "--format", "json", "search", "--order", order};
        if (!pattern.isEmpty())
            args << "--pattern" << pattern;
        const QString logFile = m_dir.filePath(QStringLiteral("search.log"));
        const Run run = RunTool(QStringLiteral("ravset-cli"), args + QStringList{"--log", logFile});
        QCOMPARE(run.status, 0);
        // Every selection keeps the pattern's digits.
        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QString fixed = pattern.isEmpty() ? QStringLiteral("FFFFFFFF") : pattern.toUpper();
        int probes = 0;
        for (const QByteArray &line : log.readAll().split('\n')) {
            if (!line.startsWith("Checking "))
                continue;
            ++probes;
            for (int i = 0; i < 8; ++i)
                if (fixed.at(i) != u'F')
                    QCOMPARE(QChar(line.at(9 + i)), fixed.at(i));
        }
        QVERIFY(probes >= 10);
        const QJsonArray found = QJsonDocument::fromJson(run.out).array();
        QStringList ids;
        for (const QJsonValue &value : found) {
            const QJsonObject meter = value.toObject();
            ids << meter.value("id").toString();
            const QJsonObject described = dumpedMeter(meter.value("address").toInt());
            QCOMPARE(meter.value("id").toString(), described.value("id").toString());
        }
        QStringList describedIds;
        for (const QJsonValue &m : m_fewMeters) {
            const QString id = m.toObject().value("id").toString();
            bool inside = true;
            for (int i = 0; i < 8; ++i)
                inside = inside && (fixed.at(i) == u'F' || fixed.at(i) == id.at(i));
            if (inside)
                describedIds << id;
        }
        QVERIFY(!describedIds.isEmpty());
        ids.sort();
        describedIds.sort();
        QCOMPARE(ids, describedIds);
    }

    // A change and the read that shows it took: the meter answers as changed afterwards.
    void changeThenRead_data()
    {
        QTest::addColumn<testing::SimLink>("link");
        QTest::addColumn<QStringList>("change");
        QTest::addColumn<QString>("readTarget");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("address");
        QTest::newRow("set-address by address") << testing::SimLink::LanAdapter << QStringList{"set-address", "4", "40"} << "40" << "31500004" << 40;
        QTest::newRow("set-address by ID") << testing::SimLink::Pty << QStringList{"set-address", "51700007", "70"} << "70" << "51700007" << 70;
        QTest::newRow("set-id") << testing::SimLink::LanAdapter << QStringList{"set-id", "5", "77777777"} << "77777777" << "77777777" << 5;
        QTest::newRow("set-baud, the line follows") << testing::SimLink::Pty << QStringList{"set-baud", "6", "300"} << "" << "41600006" << 6;
    }
    void changeThenRead()
    {
        QFETCH(testing::SimLink, link);
        QFETCH(QStringList, change);
        QFETCH(QString, readTarget);
        QFETCH(QString, id);
        QFETCH(int, address);
        SimProcess sim;
        const QStringList channel = startSim(sim, link);
        QVERIFY(!channel.isEmpty());
        const QString accounts = m_dir.filePath(QStringLiteral("change.dat"));
        QVERIFY(QFileInfo::exists(accounts) || MakeAccounts(accounts));
        const Run changed = RunTool(QStringLiteral("ravset-cli"),
                                    channel + QStringList{"--users", accounts, "--user", "boss", "--format", "json"} + change,
                                    "bosspw\n");
        QVERIFY2(changed.status == 0, changed.err.constData());
        const QJsonObject confirmed = QJsonDocument::fromJson(changed.out).array().at(0).toObject();
        QCOMPARE(confirmed.value("id").toString(), id);
        QCOMPARE(confirmed.value("address").toInt(), address);
        if (readTarget.isEmpty())
            return;
        const Run read = RunTool(QStringLiteral("ravset-cli"), channel + QStringList{"--format", "json", "read", readTarget});
        QCOMPARE(read.status, 0);
        const QJsonObject meter = QJsonDocument::fromJson(read.out).array().at(0).toObject();
        QCOMPARE(meter.value("id").toString(), id);
        QCOMPARE(meter.value("address").toInt(), address);
    }

    // By address and by ID; a meter of three telegrams gives the records of all three. Each
    // record is the decoder's own: the same texts ravset-decode gives for the telegrams the
    // bus sent, and the numbers of its DIF chain beside them.
    void readOneMeter_data()
    {
        QTest::addColumn<testing::SimLink>("link");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("address");
        QTest::addColumn<int>("telegrams");
        QTest::addColumn<QList<int>>("storages"); // of the records read from a DIF, in order
        QTest::addColumn<QList<int>>("tariffs");
        QTest::addColumn<QStringList>("extra"); // options of the read
        const QList<int> four{0, 0, 1, 1}, zeros2{0, 0}, zeros4{0, 0, 0, 0}, zeros5{0, 0, 0, 0, 0};
        const QList<int> paging{0, 0, 1, 1, 0, 0}, zeros6{0, 0, 0, 0, 0, 0};
        QTest::newRow("address, pseudo-terminal") << testing::SimLink::Pty << "4" << 4 << 1 << four << zeros4 << QStringList{};
        QTest::newRow("ID, pseudo-terminal") << testing::SimLink::Pty << "31500004" << 4 << 1 << four << zeros4 << QStringList{};
        QTest::newRow("address, LAN adapter") << testing::SimLink::LanAdapter << "7" << 7 << 1 << zeros2 << zeros2 << QStringList{};
        QTest::newRow("ID, LAN adapter") << testing::SimLink::LanAdapter << "51700007" << 7 << 1 << zeros2 << zeros2 << QStringList{};
        QTest::newRow("tariffs") << testing::SimLink::LanAdapter << "6" << 6 << 1 << zeros5 << QList<int>{0, 1, 2, 0, 0} << QStringList{};
        QTest::newRow("three telegrams by address") << testing::SimLink::LanAdapter << "13" << 13 << 3 << paging << zeros6 << QStringList{};
        QTest::newRow("three telegrams by ID, pseudo-terminal")
            << testing::SimLink::Pty << "13300013" << 13 << 3 << paging << zeros6 << QStringList{};
        QTest::newRow("three telegrams by ID, LAN adapter")
            << testing::SimLink::LanAdapter << "13300013" << 13 << 3 << paging << zeros6 << QStringList{};
        // SND_NKE first starts the meter at its first telegram; a read at FDh needs none.
        QTest::newRow("three telegrams by address, SND_NKE first")
            << testing::SimLink::Pty << "13" << 13 << 3 << paging << zeros6 << QStringList{"--nke"};
        QTest::newRow("three telegrams by ID, SND_NKE asked for")
            << testing::SimLink::LanAdapter << "13300013" << 13 << 3 << paging << zeros6 << QStringList{"--nke"};
    }
    void readOneMeter()
    {
        QFETCH(testing::SimLink, link);
        QFETCH(QString, target);
        QFETCH(int, address);
        QFETCH(int, telegrams);
        QFETCH(QList<int>, storages);
        QFETCH(QList<int>, tariffs);
        QFETCH(QStringList, extra);
        SimProcess sim;
        const QStringList channel = startSim(sim, link);
        QVERIFY(!channel.isEmpty());
        const QString logFile = m_dir.filePath(QStringLiteral("read-one.log"));
        const Run run = RunTool(QStringLiteral("ravset-cli"),
                                channel + extra + QStringList{"--log", logFile, "--format", "json", "read", target, "--full"});
        QCOMPARE(run.status, 0);
        const QJsonArray found = QJsonDocument::fromJson(run.out).array();
        QCOMPARE(found.size(), 1);
        const QJsonObject meter = found[0].toObject();
        const QJsonObject described = dumpedMeter(address);
        QCOMPARE(meter.value("address").toInt(), address);
        QCOMPARE(meter.value("id").toString(), described.value("id").toString());

        // The telegrams the bus sent, as the activity log shows them, through ravset-decode.
        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QByteArray answers;
        int answered = 0;
        for (const QByteArray &line : log.readAll().split('\n'))
            if (line.startsWith("Respond: ")) {
                answers += line.mid(9).trimmed() + '\n';
                ++answered;
            }
        QCOMPARE(answered, telegrams);
        const Run decode = RunTool(QStringLiteral("ravset-decode"), {"-"}, answers);
        QCOMPARE(decode.status, 0);
        QList<QStringList> decoded;
        for (const QByteArray &line : decode.out.split('\n'))
            if (!line.isEmpty() && line.at(0) >= '1' && line.at(0) <= '9' && line.contains('\t')) {
                QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
                for (QString &field : fields)
                    field = field.trimmed();
                decoded << fields;
            }

        const QJsonArray records = meter.value("records").toArray();
        QCOMPARE(records.size(), decoded.size());
        QList<int> shownStorages, shownTariffs;
        QStringList difs;
        int lastTelegram = 0;
        for (qsizetype k = 0; k < records.size(); ++k) {
            const QJsonObject r = records[k].toObject();
            // Texts, as the decoder wrote them: sign, decimals and all.
            QVERIFY(r.value("value").isString());
            QCOMPARE((QStringList{QString::number(r.value("number").toInt()), r.value("value").toString(),
                                  r.value("unit").toString(), r.value("quantity").toString(),
                                  r.value("dif").toString(), r.value("vif").toString(), r.value("vife").toString()}),
                     decoded[k]);
            const int telegram = r.value("telegram").toInt();
            QVERIFY(telegram == lastTelegram || telegram == lastTelegram + 1);
            lastTelegram = telegram;
            if (r.value("dif").toString().isEmpty()) {
                // The manufacturer block: bytes only.
                QVERIFY(r.value("function").isNull());
                QVERIFY(r.value("storage").isNull());
                continue;
            }
            QVERIFY(r.value("function").isString());
            QCOMPARE(r.value("subunit").toInt(-1), 0);
            shownStorages << r.value("storage").toInt(-1);
            shownTariffs << r.value("tariff").toInt(-1);
            difs << r.value("dif").toString().remove(u' ');
        }
        QCOMPARE(lastTelegram, telegrams);
        QCOMPARE(shownStorages, storages);
        QCOMPARE(shownTariffs, tariffs);
        // The records the simulator describes, in the order it sends them.
        QStringList describedDifs;
        const QJsonArray describedTelegrams = described.contains("telegrams")
            ? described.value("telegrams").toArray()
            : QJsonArray{described};
        for (const QJsonValue &telegram : describedTelegrams)
            for (const QJsonValue &record : telegram.toObject().value("records").toArray())
                if (record.toObject().value("dif").toString() != u"2F")
                    describedDifs << record.toObject().value("dif").toString();
        QCOMPARE(difs, describedDifs);
    }

    // Every telegram of a meter of two: each follow-up toggles the FCB, so a meter that
    // keeps the FCB rule pages on like one that ignores it; a meter whose second telegram
    // never comes gives its first, and the read-out is said to be incomplete (status 1).
    void everyTelegramOfAMeter_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("values");
        QTest::newRow("FCB kept, by address") << "9" << 0 << QStringList{"0.004", "0.005"};
        QTest::newRow("FCB kept, by ID") << "13300099" << 0 << QStringList{"0.004", "0.005"};
        QTest::newRow("FCB ignored, by address") << "8" << 0 << QStringList{"0.002", "0.003"};
        QTest::newRow("FCB ignored, by ID") << "13300088" << 0 << QStringList{"0.002", "0.003"};
        QTest::newRow("breaking off, by address") << "10" << 1 << QStringList{"0.006"};
        QTest::newRow("breaking off, by ID") << "13300098" << 1 << QStringList{"0.006"};
    }
    void everyTelegramOfAMeter()
    {
        QFETCH(QString, target);
        QFETCH(int, status);
        QFETCH(QStringList, values);
        const QString busFile = m_dir.filePath(QStringLiteral("fcb.json"));
        QVERIFY(PutFile(busFile, R"({"meters": [
          {"address": 8, "id": "13300088", "manufacturer": "HTM", "medium": "04", "fcbRepeats": false,
           "telegrams": [{"records": [{"dif": "0C", "vif": "13", "value": 2}]}, {"records": [{"dif": "0C", "vif": "13", "value": 3}]}]},
          {"address": 9, "id": "13300099", "manufacturer": "HTM", "medium": "04", "fcbRepeats": true,
           "telegrams": [{"records": [{"dif": "0C", "vif": "13", "value": 4}]}, {"records": [{"dif": "0C", "vif": "13", "value": 5}]}]},
          {"address": 10, "id": "13300098", "manufacturer": "HTM", "medium": "04", "fcbRepeats": true, "silentTelegram": 2,
           "telegrams": [{"records": [{"dif": "0C", "vif": "13", "value": 6}]}, {"records": [{"dif": "0C", "vif": "13", "value": 7}]}]}]})"));
        SimProcess sim;
        const QStringList channel = startSim(sim, testing::SimLink::LanAdapter, {"--bus", busFile});
        QVERIFY(!channel.isEmpty());
        const Run run = RunTool(QStringLiteral("ravset-cli"),
                                channel + QStringList{"--timeout", "300", "--format", "json", "read", target, "--full"});
        QCOMPARE(run.status, status);
        QStringList shown;
        const QJsonArray records = QJsonDocument::fromJson(run.out).array().at(0).toObject().value("records").toArray();
        for (const QJsonValue &r : records)
            if (r.toObject().value("dif").toString() == u"0C")
                shown << r.toObject().value("value").toString();
        QCOMPARE(shown, values);
        if (status == 0) {
            QVERIFY2(run.err.isEmpty(), run.err.constData());
        } else {
            QVERIFY2(IsOneLine(run.err), run.err.constData());
            QVERIFY2(run.err.contains("read-out incomplete: meter 13300098 sent only 1 telegrams on the LAN adapter"),
                     run.err.constData());
        }
    }

    // The link goes away in the middle of a command: status 3 with the channel's reason,
    // whatever was read before it on standard output, never "no meter found".
    void lostLinkEndsWithItsReason_data()
    {
        QTest::addColumn<testing::SimLink>("link");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<QString>("waitFor"); // the log line after which the simulator dies
        QTest::addColumn<QString>("place");
        QTest::newRow("scan, LAN adapter") << testing::SimLink::LanAdapter << QStringList{"scan", "1", "15"}
                                           << "Reading device 3" << "the LAN adapter at 127.0.0.1:";
        QTest::newRow("search, LAN adapter") << testing::SimLink::LanAdapter << QStringList{"search"}
                                             << "Checking 1FFFFFFF..." << "the LAN adapter at 127.0.0.1:";
        QTest::newRow("scan, Tolvar-2") << testing::SimLink::TolvarServer << QStringList{"scan", "1", "15"}
                                        << "Reading device 3" << "the Tolvar-2 server at 127.0.0.1:";
        QTest::newRow("scan, listener") << testing::SimLink::GatewayClient << QStringList{"scan", "1", "15"}
                                        << "Reading device 3" << "the gateway listener on port ";
    }
    void lostLinkEndsWithItsReason()
    {
        QFETCH(testing::SimLink, link);
        QFETCH(QStringList, command);
        QFETCH(QString, waitFor);
        QFETCH(QString, place);
        SimProcess sim;
        QProcess cli;
        const QStringList common{"--no-archive", "-v", "--full-timeout", "--timeout", "300", "--retries", "0"};
        if (link == testing::SimLink::GatewayClient) {
            const quint16 port = FreeLoopbackPort();
            QVERIFY(port != 0);
            const QString ini = m_dir.filePath(QStringLiteral("lost.ini"));
            QVERIFY(PutFile(ini, "[Ethernet]\r\nListenAddress=127.0.0.1\r\n"));
            QVERIFY(StartWaitingForAGateway(cli, common + QStringList{"--settings", ini, "--listen", QString::number(port)} + command));
            QVERIFY(sim.start({"--frozen", "--quiet", "--gateway-client", QStringLiteral("127.0.0.1:%1").arg(port)}));
        } else {
            QStringList channel;
            if (link == testing::SimLink::TolvarServer) {
                QVERIFY(sim.start({"--frozen", "--quiet", "--tolvar-server", "0"}));
                channel = {"--tolvar", QStringLiteral("127.0.0.1:%1").arg(sim.announcedPort())};
            } else {
                channel = startSim(sim, link);
            }
            QVERIFY(!channel.isEmpty());
            cli.start(Bin(QStringLiteral("ravset-cli")), channel + common + command);
        }
        QByteArray err;
        QVERIFY2(QTest::qWaitFor([&] { return (err += cli.readAllStandardError()).contains(waitFor.toUtf8()); }, 30000),
                 err.constData());
        sim.kill();
        QVERIFY(cli.waitForFinished(30000));
        err += cli.readAllStandardError();
        const QByteArray out = cli.readAllStandardOutput();
        QCOMPARE(cli.exitCode(), 3);
        QVERIFY2(err.contains(("ravset-cli: lost the link to " + place).toUtf8()), err.constData());
        QVERIFY2(!err.contains("no meter"), err.constData());
        if (command.first() == u"scan") // the meters at 1 and 2 answered before
            QVERIFY2(out.contains(dumpedMeter(1).value("id").toString().toUtf8())
                         && out.contains(dumpedMeter(2).value("id").toString().toUtf8()),
                     out.constData());
    }

    // A meter that takes its new address but whose acknowledgement is lost: both addresses
    // are read again before the change is said to have failed, and it answers at the new one.
    void addressChangeWithoutAcknowledgement_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("by address") << "4";
        QTest::newRow("by ID") << "31500004";
    }
    void addressChangeWithoutAcknowledgement()
    {
        QFETCH(QString, target);
        const QString busFile = m_dir.filePath(QStringLiteral("silentack.json"));
        QVERIFY(PutFile(busFile, R"({"meters": [{"address": 4, "id": "31500004", "manufacturer": "WTR", "medium": "07",
          "silentAddressChange": true, "records": [{"dif": "0C", "vif": "13", "value": 4}]}]})"));
        SimProcess sim;
        const QStringList channel = startSim(sim, testing::SimLink::LanAdapter, {"--bus", busFile});
        QVERIFY(!channel.isEmpty());
        const Run run = RunTool(QStringLiteral("ravset-cli"),
                                channel + QStringList{"--timeout", "300", "--format", "json", "set-address", target, "40"});
        QVERIFY2(run.status == 0, run.err.constData());
        const QJsonObject confirmed = QJsonDocument::fromJson(run.out).array().at(0).toObject();
        QCOMPARE(confirmed.value("id").toString(), QStringLiteral("31500004"));
        QCOMPARE(confirmed.value("address").toInt(), 40);
    }

    // Damaged answers: one line on standard error each, and their count at the end.
    void damagedAnswersAreReported_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("failure");
        QTest::newRow("read") << QStringList{"read", "2"} << 1 << "no usable answer from address 2";
        QTest::newRow("scan") << QStringList{"scan", "1", "3"} << 1 << "no meter answered at addresses 1..3";
    }
    void damagedAnswersAreReported()
    {
        QFETCH(QStringList, command);
        QFETCH(int, status);
        QFETCH(QString, failure);
        SimProcess sim;
        const QStringList channel = startSim(sim, testing::SimLink::LanAdapter, {"--corrupt", "1"});
        QVERIFY(!channel.isEmpty());
        const Run run = RunTool(QStringLiteral("ravset-cli"), channel + QStringList{"--timeout", "300", "--retries", "1"} + command);
        QCOMPARE(run.status, status);
        const QList<QByteArray> lines = run.err.trimmed().split('\n');
        int damaged = 0;
        for (const QByteArray &line : lines)
            damaged += line.startsWith("ravset-cli: damaged answer from address ");
        // Every attempt: the scan's retries too; a single read is never sent again.
        const int requests = command.first() == u"scan" ? 3 * 2 : 1;
        QCOMPARE(damaged, requests);
        QVERIFY2(run.err.contains(failure.toUtf8()), run.err.constData());
        QVERIFY2(lines.last() == QStringLiteral("ravset-cli: %1 damaged %2 in all").arg(requests).arg(requests == 1 ? "answer" : "answers").toUtf8(),
                 run.err.constData());
    }

    // The CSV is the meter table's own file: the table model imports it, and exporting the
    // imported table gives the same bytes.
    void csvImportsIntoTheTable()
    {
        SimProcess sim;
        const QStringList channel = startSim(sim, testing::SimLink::LanAdapter);
        QVERIFY(!channel.isEmpty());
        const Run csv = RunTool(QStringLiteral("ravset-cli"), channel + QStringList{"--timeout", "300", "--format", "csv", "scan", "1", "5"});
        QCOMPARE(csv.status, 0);
        const metercsv::ImportResult imported = metercsv::ParseTableText(csv.out, QStringLiteral(";"));
        QVERIFY(!imported.tooManyFields);
        MeterTable table;
        table.SetDataRows(imported.rows, false);
        QVector<QStringList> rows;
        for (int r = 1; r < table.gridRowCount(); ++r)
            rows.append(table.Row(r));
        QCOMPARE(metercsv::ExportTableText(rows, QStringLiteral(";"), QStringLiteral(".")), csv.out);
        for (int address = 1; address <= 5; ++address) {
            QCOMPARE(table.Cell(address, MeterTable::ColAddress), QString::number(address));
            QCOMPARE(table.Cell(address, MeterTable::ColId), dumpedMeter(address).value("id").toString());
        }
    }

    // The decode command is ravset-decode's: same output, same status, from arguments and
    // from standard input, for a telegram the bus really sent.
    void decodeIsTheDecodeTool()
    {
        SimProcess sim;
        const QStringList channel = startSim(sim, testing::SimLink::LanAdapter);
        QVERIFY(!channel.isEmpty());
        const QString logFile = m_dir.filePath(QStringLiteral("read.log"));
        const Run read = RunTool(QStringLiteral("ravset-cli"), channel + QStringList{"-v", "--log", logFile, "read", "1"});
        QCOMPARE(read.status, 0);
        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArrayList logLines = log.readAll().split('\n');
        QByteArray respond;
        for (const QByteArray &line : logLines)
            if (line.startsWith("Respond: "))
                respond = line.trimmed();
        QVERIFY(!respond.isEmpty());
        // -v shows the same lines on standard error as they happen.
        QVERIFY(read.err.contains(respond));

        const QList<QStringList> argumentSets{{QString::fromLatin1(respond)}, {"--full", QString::fromLatin1(respond)}, {"68", "0G"}, {"--bogus"}};
        for (const QStringList &args : argumentSets) {
            const Run tool = RunTool(QStringLiteral("ravset-decode"), args);
            const Run cli = RunTool(QStringLiteral("ravset-cli"), QStringList{"decode"} + args);
            QCOMPARE(cli.status, tool.status);
            QCOMPARE(cli.out, tool.out);
            QCOMPARE(cli.err, QByteArray(tool.err).replace("ravset-decode", "ravset-cli decode"));
        }
        const QByteArray piped = respond + "\n" + respond + "\n";
        const Run tool = RunTool(QStringLiteral("ravset-decode"), {"-"}, piped);
        const Run cli = RunTool(QStringLiteral("ravset-cli"), {"decode", "-"}, piped);
        QCOMPARE(tool.status, 0);
        QCOMPARE(cli.status, 0);
        QCOMPARE(cli.out, tool.out);

        // Radio telegrams, and --format json given before the command.
        const QStringList radio{"--radio", "--key", "0102030405060708090A0B0C0D0E0F11",
                                "2E44931578563412330333637A2A0020255923C95AAA26D1B2E7493BC2AD013EC4A6F6D3529B520EDF"
                                "F0EA6DEFC955B29D6D69EBF3EC8A"};
        const Run radioTool = RunTool(QStringLiteral("ravset-decode"), QStringList{"--format", "json"} + radio);
        const Run radioCli = RunTool(QStringLiteral("ravset-cli"), QStringList{"--format", "json", "decode"} + radio);
        QCOMPARE(radioTool.status, 0);
        QCOMPARE(radioCli.status, 0);
        QVERIFY(radioTool.out.contains("\"28504.270\""));
        QCOMPARE(radioCli.out, radioTool.out);
    }

    // Each failure: its status, one line on standard error naming what failed and where,
    // nothing on standard output.
    void failures_data()
    {
        QTest::addColumn<bool>("withSim");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown option") << false << QStringList{"--lan", "127.0.0.1:1", "--bogus", "scan"} << 2 << "unknown option --bogus";
        QTest::newRow("unknown command") << false << QStringList{"--lan", "127.0.0.1:1", "sweep"} << 2 << "unknown command \"sweep\"";
        QTest::newRow("no channel") << false << QStringList{"scan"} << 2 << "--settings FILE or one of --serial, --lan";
        QTest::newRow("address too high") << true << QStringList{"read", "251"} << 2 << "bad target \"251\"";
        QTest::newRow("seven-digit ID") << true << QStringList{"read", "1234567"} << 2 << "bad target \"1234567\"";
        QTest::newRow("scan range") << true << QStringList{"scan", "0", "300"} << 2 << "\"300\" is no primary address";
        QTest::newRow("bad timeout") << false << QStringList{"--lan", "127.0.0.1:1", "--timeout", "5", "scan"} << 2 << "--timeout wants milliseconds";
        QTest::newRow("missing settings file") << false << QStringList{"--settings", "/nonexistent/ravset.ini", "scan"} << 2 << "cannot read the settings file /nonexistent/ravset.ini: no such file";
        QTest::newRow("settings file a folder") << false << QStringList{"--settings", "/tmp", "scan"} << 2 << "cannot read the settings file /tmp: not a file";
        QTest::newRow("silent address") << true << QStringList{"read", "99"} << 1 << "no response from address 99 on the LAN adapter at 127.0.0.1:";
        QTest::newRow("silent ID") << true << QStringList{"read", "99999999"} << 1 << "no response from ID 99999999";
        QTest::newRow("set-address to no address") << true << QStringList{"set-address", "4", "250"} << 2 << "a new address of 0..249";
        QTest::newRow("set-id of seven digits") << true << QStringList{"set-id", "4", "1234567"} << 2 << "a new ID of 8 digits";
        QTest::newRow("set-baud to no speed") << true << QStringList{"set-baud", "4", "1234"} << 2 << "1234 is no speed";
        QTest::newRow("set-address of a silent meter") << true << QStringList{"set-address", "99", "5"} << 1 << "no response from address 99";
        QTest::newRow("pattern with a hex digit") << false << QStringList{"--lan", "127.0.0.1:1", "search", "--pattern", "1234AFFF"} << 2 << "--pattern wants 8 characters of 0-9 and F";
        QTest::newRow("pattern of seven characters") << false << QStringList{"--lan", "127.0.0.1:1", "search", "--pattern", "1234FFF"} << 2 << "not \"1234FFF\"";
        QTest::newRow("pattern without a value") << false << QStringList{"--lan", "127.0.0.1:1", "search", "--pattern"} << 2 << "--pattern wants a value";
        QTest::newRow("pattern for a read") << false << QStringList{"--lan", "127.0.0.1:1", "read", "5", "--pattern", "FFFFFFFF"} << 2 << "--pattern belongs to search";
        QTest::newRow("no meter inside the pattern") << true << QStringList{"--timeout", "300", "search", "--pattern", "99FFFFFF"} << 1 << "no meter found by the secondary search inside 99FFFFFF on the LAN adapter at 127.0.0.1:";
        QTest::newRow("silent range") << true << QStringList{"--timeout", "300", "scan", "200", "201"} << 1 << "no meter answered at addresses 200..201";
    }
    void failures()
    {
        QFETCH(bool, withSim);
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, message);
        SimProcess sim;
        if (withSim) {
            const QStringList channel = startSim(sim, testing::SimLink::LanAdapter);
            QVERIFY(!channel.isEmpty());
            args = channel + args;
        }
        const Run run = RunTool(QStringLiteral("ravset-cli"), args);
        QCOMPARE(run.status, status);
        QVERIFY2(IsOneLine(run.err), run.err.constData());
        QVERIFY2(run.err.contains(message.toUtf8()), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    // A meter that takes a new speed the adapter's line does not run at: the confirming read
    // gets no answer, and the change is reported as not confirmed.
    void unconfirmedBaudChange()
    {
        SimProcess sim;
        QVERIFY(sim.start({"--frozen", "--quiet", "--line-baud", "2400", "--tcp", "0"}));
        const Run run = RunTool(QStringLiteral("ravset-cli"),
                                {"--lan", QStringLiteral("127.0.0.1:%1").arg(sim.announcedPort()), "set-baud", "6", "300"});
        QCOMPARE(run.status, 1);
        QVERIFY2(IsOneLine(run.err), run.err.constData());
        QVERIFY2(run.err.contains("the meter 41600006 at address 6 does not answer at 300 Bd"), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    // A port nobody listens on: status 3, the host:port and the system's reason.
    void unreachablePort()
    {
        const quint16 port = FreeLoopbackPort();
        QVERIFY(port != 0);
        const QString place = QStringLiteral("127.0.0.1:%1").arg(port);
        const Run run = RunTool(QStringLiteral("ravset-cli"), {"--lan", place, "read", "1"});
        QCOMPARE(run.status, 3);
        QVERIFY2(IsOneLine(run.err), run.err.constData());
        QVERIFY2(run.err.contains(("cannot open the LAN adapter at " + place).toUtf8()), run.err.constData());
        QVERIFY2(run.err.contains("refused"), run.err.constData());
        QVERIFY(run.out.isEmpty());
    }

    // The settings file chooses the channel and the timeout, as the window reads it.
    void settingsFileChoosesTheChannel()
    {
        SimProcess sim;
        const QStringList channel = startSim(sim, testing::SimLink::LanAdapter);
        QVERIFY(!channel.isEmpty());
        const QString ini = m_dir.filePath(QStringLiteral("ravset.ini"));
        QFile file(ini);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[Misc]\r\nUsePlexa=1\r\nExportSeparator=,\r\n[Plexa]\r\nIP=127.0.0.1\r\nPort=%1\r\n[Mbus]\r\nTimeout=300\r\n")
                       .arg(sim.announcedPort())
                       .toLatin1());
        file.close();
        const Run run = RunTool(QStringLiteral("ravset-cli"), {"--settings", ini, "--format", "csv", "read", "2"});
        QCOMPARE(run.status, 0);
        QVERIFY2(run.out.startsWith("21400002,2,,HTM,"), run.out.constData());
    }

    // --listen waits for one gateway, then runs the command through it.
    void listenWaitsForAGateway()
    {
        const quint16 port = FreeLoopbackPort();
        QVERIFY(port != 0);
        const QString ini = m_dir.filePath(QStringLiteral("listen.ini"));
        QVERIFY(PutFile(ini, "[Ethernet]\r\nListenAddress=127.0.0.1\r\n"));
        QProcess cli;
        QVERIFY(StartWaitingForAGateway(cli, {"--no-archive", "--settings", ini, "--listen", QString::number(port), "--timeout", "300",
                                              "--format", "json", "scan", "1", "3"}));
        SimProcess sim;
        QVERIFY(sim.start({"--frozen", "--quiet", "--gateway-client", QStringLiteral("127.0.0.1:%1").arg(port)}));
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 0);
        const QJsonArray found = QJsonDocument::fromJson(cli.readAllStandardOutput()).array();
        QCOMPARE(found.size(), 3);
        for (int k = 0; k < 3; ++k)
            QCOMPARE(found[k].toObject().value("id").toString(), dumpedMeter(k + 1).value("id").toString());
    }

    // With accounts, a command that changes meters runs only for an account with the device
    // permission, whose password comes on standard input; anything else refuses before the
    // bus is touched. Reading stays open.
    void changeNeedsAnAccount_data()
    {
        QTest::addColumn<QStringList>("args");    // before "set-address 4 40"; FILE is the account file
        QTest::addColumn<QByteArray>("password"); // standard input
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");     // FILE is the account file; the meter keeps its address
        QTest::newRow("no --user") << QStringList{"--users", "FILE"} << QByteArray() << 2
                                   << "set-address changes meters: give --user NAME of an account with the device permission (accounts in FILE)";
        QTest::newRow("no password") << QStringList{"--users", "FILE", "--user", "boss"} << QByteArray() << 2
                                     << "no password for boss: no password on standard input";
        QTest::newRow("wrong password") << QStringList{"--users", "FILE", "--user", "boss"} << QByteArray("techpw\n") << 4
                                        << "wrong user name or password for FILE";
        QTest::newRow("unknown account") << QStringList{"--users", "FILE", "--user", "nobody"} << QByteArray("bosspw\n") << 4
                                         << "wrong user name or password for FILE";
        QTest::newRow("an operator") << QStringList{"--users", "FILE", "--user", "tech"} << QByteArray("techpw\n") << 4
                                     << "the account tech has no device permission: set-address changes meters";
        QTest::newRow("no such account file") << QStringList{"--users", "/nonexistent/users.dat", "--user", "boss"}
                                              << QByteArray("bosspw\n") << 2
                                              << "cannot read the account file /nonexistent/users.dat: it does not exist";
        QTest::newRow("the device account") << QStringList{"--users", "FILE", "--user", "boss"} << QByteArray("bosspw\n") << 0 << "";
    }
    void changeNeedsAnAccount()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, password);
        QFETCH(int, status);
        QFETCH(QString, message);
        const QString accounts = m_dir.filePath(QStringLiteral("accounts.dat"));
        QVERIFY(QFileInfo::exists(accounts) || MakeAccounts(accounts));
        args.replaceInStrings(QStringLiteral("FILE"), accounts);
        message.replace(QStringLiteral("FILE"), accounts);
        SimProcess sim;
        const QStringList channel = startSim(sim, testing::SimLink::LanAdapter);
        QVERIFY(!channel.isEmpty());
        const Run run = RunTool(QStringLiteral("ravset-cli"), channel + args + QStringList{"set-address", "4", "40"}, password);
        QCOMPARE(run.status, status);
        if (status != 0) {
            QCOMPARE(QString::fromUtf8(run.err), QStringLiteral("ravset-cli: ") + message + QLatin1Char('\n'));
            QVERIFY(run.out.isEmpty());
        }
        // Reading needs no account: the meter is where the run left it.
        const Run read = RunTool(QStringLiteral("ravset-cli"), channel + QStringList{"--users", accounts, "--format", "json",
                                                                                     "read", status == 0 ? "40" : "4"});
        QCOMPARE(read.status, 0);
        QCOMPARE(QJsonDocument::fromJson(read.out).array().at(0).toObject().value("id").toString(), QStringLiteral("31500004"));
    }

    // The account file the program beside the tool reads counts as well; with none there,
    // the commands are open, as the program's are to whoever set it up.
    void accountFileBesideTheProgram()
    {
        const QString folder = m_dir.filePath(QStringLiteral("installed"));
        QVERIFY(QDir().mkpath(folder));
        const QString tool = folder + QStringLiteral("/ravset-cli");
        QVERIFY(QFile::exists(tool) || QFile::copy(Bin(QStringLiteral("ravset-cli")), tool));
        SimProcess sim;
        const QStringList channel = startSim(sim, testing::SimLink::LanAdapter);
        QVERIFY(!channel.isEmpty());
        const auto run = [&](const QByteArray &input) {
            QProcess process;
            process.start(tool, channel + QStringList{"--user", "boss", "set-id", "4", "31500044"});
            process.write(input);
            process.closeWriteChannel();
            process.waitForFinished(60000);
            return Run{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
        };
        const Run open = run({});
        QVERIFY2(open.status == 0, open.err.constData()); // no account file beside it

        const QString accounts = folder + QStringLiteral("/files/users.dat");
        QVERIFY(MakeAccounts(accounts));
        const Run wrong = run("techpw\n");
        QCOMPARE(wrong.status, 4);
        QVERIFY2(wrong.err.contains(("wrong user name or password for " + accounts).toUtf8()), wrong.err.constData());
        const Run granted = run("bosspw\n");
        QVERIFY2(granted.status == 0, granted.err.constData());
    }

    // The log of a run that is killed before its end: the last log stays whole, never emptied.
    void killedRunKeepsTheLastLog()
    {
        const quint16 port = FreeLoopbackPort();
        QVERIFY(port != 0);
        const QString logFile = m_dir.filePath(QStringLiteral("kept.log"));
        QVERIFY(PutFile(logFile, "Respond: the last run's answer\r\n"));
        QProcess cli;
        QVERIFY(StartWaitingForAGateway(cli, {"--listen", QString::number(port), "--log", logFile, "scan", "1", "3"}));
        cli.kill();
        QVERIFY(cli.waitForFinished(10000));
        QFile log(logFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll(), QByteArray("Respond: the last run's answer\r\n"));
    }

    void help()
    {
        const Run run = RunTool(QStringLiteral("ravset-cli"), {"--help"});
        QCOMPARE(run.status, 0);
        QVERIFY(run.err.isEmpty());
        for (const char *word : {"scan [FROM [TO]]", "search [--order msb|lsb] [--pattern PATTERN]", "read TARGET", "set-address TARGET NEW",
                                 "set-id TARGET NEWID", "set-baud TARGET BAUD", "decode", "--settings", "--serial", "--lan",
                                 "--tolvar", "--listen", "--timeout", "--retries", "--format", "--log", "-v",
                                 "--user NAME", "--users FILE", "4 the account may not change"})
            QVERIFY2(run.out.contains(word), word);
    }
};

QTEST_GUILESS_MAIN(TstCliE2e)
#include "tst_cli_e2e.moc"
