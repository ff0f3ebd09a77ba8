// The Help menu of the program's windows offscreen: the one About window with the build
// values and the program's folders, the user manual found beside the program or in the
// package's documentation folder and handed to a stand-in xdg-open whatever the current
// folder, every failure said, and the build-values script that writes the header the About
// window shows.
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <optional>

#include "BuildValues.h"
#include "app/AppContext.h"
#include "protocol/shell/ProgramFolders.h"
#include "app/ProgramWindows.h"
#include "support/EnvironmentOverride.h"
#include "support/ScriptedPrompter.h"
#include "ui/shell/TFAbout.h"
#include "ui/shell/UserManual.h"

using namespace ravset;

namespace {

// Stands in for the desktop: records every file URL it is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// What git says about the source checkout, or an empty text when it cannot tell.
QString Git(const QStringList &args)
{
    QProcess git;
    git.start(QStringLiteral("git"), QStringList{QStringLiteral("-C"), QStringLiteral(RAVSET_SOURCE_DIR)} + args);
    if (!git.waitForFinished(10000) || git.exitStatus() != QProcess::NormalExit || git.exitCode() != 0)
        return {};
    return QString::fromUtf8(git.readAllStandardOutput()).trimmed();
}

// Writes `text` into a new file at `path` (folders made), with the given permissions.
bool WriteFile(const QString &path, const QByteArray &text, QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.setPermissions(permissions);
}

QList<TFAbout *> AboutWindows()
{
    QList<TFAbout *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *about = qobject_cast<TFAbout *>(w))
            found.append(about);
    return found;
}

} // namespace

class TstHelp : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ScriptedPrompter> prompts;
    std::unique_ptr<AppContext> context;
    std::unique_ptr<ProgramWindows> windows;
    UrlRecorder desktop;
    std::optional<ravset::testing::EnvironmentOverride> path; // the stand-in viewer's folder alone

private Q_SLOTS:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        prompts = std::make_unique<ScriptedPrompter>();
        context = std::make_unique<AppContext>(dir->filePath(QStringLiteral("ravset")));
        context->prompter = prompts.get();
        windows = std::make_unique<ProgramWindows>(*context);
        desktop.opened.clear();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
    }
    void cleanup()
    {
        path.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        windows.reset();
        context.reset();
        dir.reset();
    }

    void aboutShowsOneWindowWithTheBuild()
    {
        QCOMPARE(AboutWindows().size(), 1);
        TFAbout &about = windows->aboutWindow;
        QVERIFY(!about.isVisible());
        windows->mainWindow.About2->trigger();
        windows->mainWindow.About2->trigger();
        QCOMPARE(AboutWindows().size(), 1);
        QVERIFY(about.isVisible());
        QCOMPARE(about.windowTitle(), QStringLiteral("Ravelin -> About"));
        QCOMPARE(about.windowModality(), Qt::NonModal);
        const Qt::WindowFlags flags = about.windowFlags();
        QVERIFY(flags & Qt::WindowStaysOnTopHint);
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(about.Label1->font().bold());
        QVERIFY(about.Label1->font().pointSizeF() > about.Label3->font().pointSizeF());
        QCOMPARE(about.Label3->text(), QStringLiteral("The software is intended to make setting of m-bus devices easier."));
        QCOMPARE(about.BitBtn1->text(), QStringLiteral("Close"));
        // Where the settings and the files are: this program's folder is writable.
        QCOMPARE(about.Label_folders->text(), FoldersText(context->folders()));
        QVERIFY(about.Label_folders->text().contains(dir->filePath(QStringLiteral("ravset.ini"))));
        QVERIFY(about.Label_folders->text().contains(QStringLiteral("(beside the program)")));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2((about.frameGeometry().center() - screen.center()).manhattanLength() <= 4,
                 qPrintable(QStringLiteral("not centred: %1,%2").arg(about.frameGeometry().center().x()).arg(about.frameGeometry().center().y())));

        // The values of the build (that the script writes the checkout's values is
        // buildValuesScript's case; a commit since the build must not fail this one).
        QCOMPARE(about.Label1->text(), QStringLiteral("Ravelin set " RAVSET_VERSION ".%1").arg(build::Number));
        if (build::CommitId[0] == '\0')
            QCOMPARE(about.Label2->text(), QStringLiteral("Built outside a source checkout"));
        else
            QCOMPARE(about.Label2->text(), QStringLiteral("Commit %1 of %2").arg(QLatin1String(build::CommitId),
                                                                                 QLatin1String(build::CommitDate)));

        about.BitBtn1->click();
        QVERIFY(!about.isVisible());
        windows->mainWindow.About2->trigger();
        QVERIFY(about.isVisible());
        QCOMPARE(AboutWindows().size(), 1);
    }

    // Where the manual is looked for: beside the program first, then in the documentation
    // folder of the tree the program is installed in.
    void manualPlaces_data()
    {
        QTest::addColumn<QStringList>("present"); // relative to the tree's root
        QTest::addColumn<QString>("found");
        const QString beside = QStringLiteral("usr/bin/UsrManOrvo.pdf");
        const QString packaged = QStringLiteral("usr/share/doc/ravset/UsrManOrvo.pdf");
        QTest::newRow("beside the program") << QStringList{beside} << beside;
        QTest::newRow("in the package's documentation") << QStringList{packaged} << packaged;
        QTest::newRow("both: the one beside the program") << QStringList{packaged, beside} << beside;
        QTest::newRow("neither") << QStringList{} << QString();
        QTest::newRow("a folder of that name is no manual") << QStringList{beside + QStringLiteral("/x")} << QString();
    }
    void manualPlaces()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, found);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("usr/bin"))));
        for (const QString &file : present)
            QVERIFY(WriteFile(root.filePath(file), "%PDF-1.4\n"));
        const QString programFolder = root.filePath(QStringLiteral("usr/bin/"));
        QCOMPARE(FindUserManual(programFolder), found.isEmpty() ? QString() : root.filePath(found));
        QCOMPARE(UserManualPlaces(programFolder),
                 (QStringList{root.filePath(QStringLiteral("usr/bin/UsrManOrvo.pdf")),
                              root.filePath(QStringLiteral("usr/share/doc/ravset/UsrManOrvo.pdf"))}));
    }

    // Help > User Manual through the menu: the manual goes to xdg-open (a stand-in that records
    // what it was given and exits with the row's status), or to Qt's desktop services where
    // there is no xdg-open; a missing manual or a viewer that fails is said, naming the file.
    void userManual_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<bool>("manualThere");
        QTest::addColumn<int>("viewerStatus"); // xdg-open's exit status; -1: no xdg-open at all
        QTest::addColumn<QString>("message");  // what the message box says; empty: none
        QTest::newRow("English, manual beside the program") << 1 << true << 0 << QString();
        QTest::newRow("Italian opens the same manual") << 2 << true << 0 << QString();
        QTest::newRow("no viewer for PDF files: said") << 1 << true << 3
            << "No program opened the user manual %1 (xdg-open ended with exit status 3). Install a PDF viewer, "
               "or open the file with one.";
        QTest::newRow("no xdg-open: the desktop services open it") << 1 << true << -1 << QString();
        QTest::newRow("no manual: said, with its places") << 1 << false << 0
            << "The user manual UsrManOrvo.pdf was not found: it is looked for as %1 and as %2.";
    }
    void userManual()
    {
        QFETCH(int, language);
        QFETCH(bool, manualThere);
        QFETCH(int, viewerStatus);
        QFETCH(QString, message);
        const QString manual = dir->filePath(QStringLiteral("UsrManOrvo.pdf"));
        if (manualThere)
            QVERIFY(WriteFile(manual, "%PDF-1.4\n"));
        // The stand-in viewer: the only xdg-open on PATH, writing its pid and argument.
        QTemporaryDir bin;
        const QString record = bin.filePath(QStringLiteral("opened"));
        if (viewerStatus >= 0)
            QVERIFY(WriteFile(bin.filePath(QStringLiteral("xdg-open")),
                              QStringLiteral("#!/bin/sh\nprintf '%s\\n%s\\n' \"$$\" \"$1\" > '%1'\nexit %2\n")
                                  .arg(record)
                                  .arg(viewerStatus)
                                  .toUtf8(),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        path.emplace("PATH", bin.path().toUtf8());
        windows->mainWindow.SetLanguage(language);
        // A file dialog moved the current folder somewhere else.
        QTemporaryDir elsewhere;
        QVERIFY(QDir::setCurrent(elsewhere.path()));
        windows->mainWindow.UserManual2->trigger();
        QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(), QFileInfo(dir->path()).canonicalFilePath());

        if (!manualThere) {
            QVERIFY(!QFile::exists(record));
            QCOMPARE(desktop.opened.size(), 0);
        } else if (viewerStatus < 0) {
            QCOMPARE(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(manual)});
        } else {
            QTRY_VERIFY(QFile::exists(record) && QFileInfo(record).size() > 0);
            QFile opened(record);
            QVERIFY(opened.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = opened.readAll().split('\n');
            QCOMPARE(QString::fromUtf8(lines.value(1)), manual);
            // The program reaps its viewer in the same step as it looks at its status.
            QTRY_VERIFY(!QFileInfo::exists(QStringLiteral("/proc/") + QString::fromLatin1(lines.value(0))));
            QCoreApplication::processEvents();
            QCOMPARE(desktop.opened.size(), 0);
        }
        if (message.isEmpty()) {
            QVERIFY(prompts->asked.isEmpty());
            return;
        }
        const QString expected = manualThere
            ? message.arg(manual)
            : message.arg(manual, QDir::cleanPath(dir->filePath(QStringLiteral("../share/doc/ravset/UsrManOrvo.pdf"))));
        QTRY_COMPARE(prompts->asked.size(), 1);
        QCOMPARE(prompts->asked.first().text, expected);
        QCOMPARE(prompts->asked.first().title, language == 2 ? QStringLiteral("Manuale Utente") : QStringLiteral("User Manual"));
    }

    // The script behind BuildValues.h: the checkout's values, 0 and no commit outside a
    // checkout, and the file left untouched when nothing changed (so nothing recompiles).
    void buildValuesScript_data()
    {
        QTest::addColumn<bool>("checkout");
        QTest::newRow("source checkout") << true;
        QTest::newRow("outside a checkout") << false;
    }
    void buildValuesScript()
    {
        QFETCH(bool, checkout);
        QTemporaryDir out;
        QTemporaryDir plain; // a folder no repository holds
        const QString header = out.filePath(QStringLiteral("BuildValues.h"));
        const QString source = checkout ? QStringLiteral(RAVSET_SOURCE_DIR) : plain.path();
        if (!checkout
            && QProcess::execute(QStringLiteral("git"), {QStringLiteral("-C"), plain.path(), QStringLiteral("rev-parse")}) == 0)
            QSKIP("the temporary folder lies inside a git checkout");
        auto run = [&] {
            return QProcess::execute(QStringLiteral(RAVSET_CMAKE_COMMAND),
                                     {QStringLiteral("-DSOURCE_DIR=") + source, QStringLiteral("-DOUTPUT=") + header,
                                      QStringLiteral("-DVERSION=4.5.6"), QStringLiteral("-P"),
                                      QStringLiteral(RAVSET_SOURCE_DIR "/cmake/WriteBuildValues.cmake")});
        };
        QCOMPARE(run(), 0);
        QFile file(header);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        file.close();
        QVERIFY(text.contains(QStringLiteral("Version[] = \"4.5.6\";")));
        const QString count = checkout ? Git({QStringLiteral("rev-list"), QStringLiteral("--count"), QStringLiteral("HEAD")})
                                       : QStringLiteral("0");
        if (count.isEmpty())
            QSKIP("the sources are not a git checkout here");
        QVERIFY2(text.contains(QStringLiteral("Number = ") + count + QLatin1Char(';')), qPrintable(text));
        const QString id = checkout ? Git({QStringLiteral("log"), QStringLiteral("-1"), QStringLiteral("--format=%h")})
                                    : QString();
        QVERIFY2(text.contains(QStringLiteral("CommitId[] = \"%1\";").arg(id)), qPrintable(text));
        QCOMPARE(text.contains(QStringLiteral("CommitDate[] = \"\";")), !checkout);

        // Run again with the same values: the file keeps its time, so nothing that includes it rebuilds.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-3600);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        file.close();
        QCOMPARE(run(), 0);
        QCOMPARE(QFileInfo(header).lastModified(), old);
    }
};

QTEST_MAIN(TstHelp)
#include "tst_help.moc"
