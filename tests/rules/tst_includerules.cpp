// The include-rule check against fixture trees: a bad one that breaks every rule once (and
// holds includes that look like breaks but are not), a clean one, and wrong arguments.
#include <QProcess>
#include <QTest>

class TstIncludeRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void check_data();
    void check();
};

void TstIncludeRules::check_data()
{
    QTest::addColumn<QString>("qtCore");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("report"); // standard output, line by line
    QTest::addColumn<QString>("complaint");  // part of standard error

    const QString qtCore = QStringLiteral(QTCORE_DIR);
    const QString fixtures = QStringLiteral(FIXTURES_DIR);
    // Not reported in the bad tree: Qt Core, OpenSSL and standard headers in protocol, a
    // Qt Widgets header in engine (only protocol's headers are limited), includes in
    // comments, and a file including its own header.
    QTest::newRow("every rule broken") << qtCore << fixtures + QStringLiteral("/bad") << 1
        << QStringList{
               R"(engine/link/Port.cpp:2: engine includes app: "app/Wiring.h")",
               R"(engine/link/Port.h:4: engine includes ui: "ui/link/PortPanel.h")",
               R"(protocol/link/Wire.cpp:2: protocol includes a file outside protocol: "Missing.h")",
               R"(protocol/link/Wire.h:6: protocol includes a Qt header outside Qt Core: <QWidget>)",
               R"(protocol/link/Wire.h:7: protocol includes a header outside Qt Core, OpenSSL and the standard library: <sys/socket.h>)",
               R"(protocol/link/Wire.h:8: protocol includes engine: "engine/link/Port.h")",
               R"(ui/link/PortPanel.h:2: ui includes app: "app/Wiring.h")",
               "engine/link/Port: include cycle: engine/link/Port -> protocol/link/Wire -> engine/link/Port "
               "(engine/link/Port.h:3, protocol/link/Wire.h:8)",
               // through the .cpp files: a header and its source are one unit
               "ui/link/Log: include cycle: ui/link/Log -> ui/link/PortPanel -> ui/link/Status -> ui/link/Log "
               "(ui/link/Log.h:2, ui/link/PortPanel.cpp:2, ui/link/Status.cpp:2)",
               "engine/link: include cycle between subsystems: engine/link -> protocol/link -> engine/link "
               "(engine/link/Port.h:3, protocol/link/Wire.h:8)",
           }
        << QString();
    // Downward includes only, a diamond, a header found beside its includer, a generated
    // include that is not in the tree.
    QTest::newRow("clean tree") << qtCore << fixtures + QStringLiteral("/clean") << 0 << QStringList() << QString();
    QTest::newRow("no such tree") << qtCore << fixtures + QStringLiteral("/absent") << 2 << QStringList()
                                  << QStringLiteral("absent: not a folder");
    QTest::newRow("not a Qt Core folder") << fixtures << fixtures + QStringLiteral("/clean") << 2 << QStringList()
                                          << QStringLiteral("not a Qt Core header folder");
}

void TstIncludeRules::check()
{
    QFETCH(QString, qtCore);
    QFETCH(QString, tree);
    QFETCH(int, exitCode);
    QFETCH(QStringList, report);
    QFETCH(QString, complaint);
    QProcess process;
    process.start(QStringLiteral(INCLUDE_CHECK), {QStringLiteral("--qtcore"), qtCore, tree});
    QVERIFY2(process.waitForFinished(60000), qPrintable(process.errorString()));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts), report);
    QCOMPARE(process.exitCode(), exitCode);
    QVERIFY2(err.contains(complaint), qPrintable(err));
}

QTEST_GUILESS_MAIN(TstIncludeRules)
#include "tst_includerules.moc"
