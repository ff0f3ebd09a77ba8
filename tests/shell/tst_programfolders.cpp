// Where the program keeps its settings file and its folder "files/": beside itself in a
// build tree or a portable copy, in the user's folders when installed or when its folder
// cannot be written, with $XDG_CONFIG_HOME and $XDG_DATA_HOME (or their defaults under $HOME).
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "protocol/shell/ProgramFolders.h"
#include "support/EnvironmentOverride.h"

using namespace ravset;
using ravset::testing::EnvironmentOverride;

namespace {

bool IsRoot()
{
    // Root may write into any folder, whatever its mode.
    return QFileInfo(QStringLiteral("/proc/self")).ownerId() == 0;
}

} // namespace

class TstProgramFolders : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolve_data()
    {
        QTest::addColumn<QString>("layout"); // "build": a plain folder, "installed": <root>/usr/bin, "read-only"
        QTest::addColumn<bool>("xdgSet");
        QTest::addColumn<bool>("beside");
        QTest::newRow("a build tree: beside the program") << "build" << true << true;
        QTest::newRow("installed: the XDG folders") << "installed" << true << false;
        QTest::newRow("installed, XDG unset: under HOME") << "installed" << false << false;
        QTest::newRow("a read-only folder: the XDG folders") << "read-only" << true << false;
    }
    void resolve()
    {
        QFETCH(QString, layout);
        QFETCH(bool, xdgSet);
        QFETCH(bool, beside);
        if (layout == u"read-only" && IsRoot())
            QSKIP("root writes into a read-only folder; the package test runs this case as another user");
        QTemporaryDir root;
        const QString home = root.filePath(QStringLiteral("home"));
        const EnvironmentOverride homeEnv("HOME", home.toUtf8());
        const EnvironmentOverride config("XDG_CONFIG_HOME", xdgSet ? root.filePath(QStringLiteral("config")).toUtf8() : QByteArray());
        const EnvironmentOverride data("XDG_DATA_HOME", xdgSet ? root.filePath(QStringLiteral("data")).toUtf8() : QByteArray());
        QString folder = root.filePath(QStringLiteral("prog/"));
        if (layout == u"installed") {
            folder = root.filePath(QStringLiteral("usr/bin/"));
            QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("usr/share/doc/ravset"))));
        }
        QVERIFY(QDir().mkpath(folder));
        if (layout == u"read-only")
            QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

        const ProgramFolders folders = ResolveProgramFolders(folder + QStringLiteral("ravset"));
        QCOMPARE(folders.programFolder, folder);
        if (beside) {
            QCOMPARE(folders.place, ProgramFolders::Place::BesideProgram);
            QCOMPARE(folders.settingsPath, folder + QStringLiteral("ravset.ini"));
            QCOMPARE(folders.filesFolder(), folder + QStringLiteral("files/"));
            QCOMPARE(folders.defaultWorkingFolder(), folder);
            QVERIFY(folders.reason.isEmpty());
            QVERIFY(FoldersText(folders).endsWith(QStringLiteral("(beside the program)")));
        } else {
            const QString configHome = xdgSet ? root.filePath(QStringLiteral("config")) : home + QStringLiteral("/.config");
            const QString dataHome = xdgSet ? root.filePath(QStringLiteral("data")) : home + QStringLiteral("/.local/share");
            QCOMPARE(folders.place, ProgramFolders::Place::UserFolders);
            QCOMPARE(folders.settingsPath, configHome + QStringLiteral("/ravset/ravset.ini"));
            QCOMPARE(folders.filesFolder(), dataHome + QStringLiteral("/ravset/files/"));
            QCOMPARE(folders.defaultWorkingFolder(), home + QLatin1Char('/'));
            QVERIFY2(folders.reason.startsWith(folder), qPrintable(folders.reason));
            QCOMPARE(FoldersText(folders), QStringLiteral("Settings: %1\nFiles: %2\n(in the user's folders: %3)")
                                               .arg(folders.settingsPath, folders.filesFolder(), folders.reason));
        }
        // Resolving writes nothing anywhere.
        QVERIFY(!QFile::exists(root.filePath(QStringLiteral("config"))));
        QVERIFY(!QFile::exists(home));
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The program's own name decides the settings file beside it (a copy named otherwise
    // keeps its own); the tools ask for "ravset" beside them.
    void settingsBesideFollowTheName_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("settings");
        QTest::newRow("ravset") << "ravset" << "ravset.ini";
        QTest::newRow("a copy with an extension") << "ravset.exe" << "ravset.ini";
        QTest::newRow("another name") << "meters" << "meters.ini";
    }
    void settingsBesideFollowTheName()
    {
        QFETCH(QString, program);
        QFETCH(QString, settings);
        QTemporaryDir dir;
        QCOMPARE(ResolveProgramFolders(dir.filePath(program)).settingsPath, dir.filePath(settings));
        QCOMPARE(ProgramBeside(dir.path()), dir.filePath(QStringLiteral("ravset")));
    }
};

QTEST_GUILESS_MAIN(TstProgramFolders)
#include "tst_programfolders.moc"
