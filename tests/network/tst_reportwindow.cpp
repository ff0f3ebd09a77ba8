#include "engine/decode/FullReport.h"
#include "app/AppContext.h"
#include "ui/decode/TFormFullMbus.h"
#include "support/ScriptedPrompter.h"

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace ravset;

namespace {
// Also keeps the file-type filter the last save dialog offered.
struct FilterKeepingPrompter : ScriptedPrompter {
    QString lastFilter;
    QString saveFileName(QWidget *parent, const QString &caption, const QString &preset,
                         const QString &filter) override
    {
        lastFilter = filter;
        return ScriptedPrompter::saveFileName(parent, caption, preset, filter);
    }
};
} // namespace

// The report window's Clear, Save and Export CSV against files in a temporary folder.
class TstReportWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    FilterKeepingPrompter prompts;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<TFormFullMbus> window;

    FullReport &report() { return ctx->fullReport; }
    QByteArray read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }

private Q_SLOTS:
    void init()
    {
        prompts = FilterKeepingPrompter();
        ctx = std::make_unique<AppContext>(dir.filePath(QStringLiteral("ravset")));
        ctx->prompter = &prompts;
        window = std::make_unique<TFormFullMbus>(*ctx, ctx->fullReport);
        report().AppendLines({QStringLiteral("ID:1, Mfr: QVX"), QStringLiteral("Decoded at x")});
        report().FillFreeRow({QStringLiteral("ID:1"), QStringLiteral("Mfr:QVX")});
    }

    void showsWhatTheReportHolds()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("Detailed m-bus report"));
        QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(window->Memo_fullMbus->toPlainText(), QStringLiteral("\nID:1, Mfr: QVX\nDecoded at x"));
        window->ShowReport();
        QVERIFY(window->isVisible());
        QTest::mouseClick(window->BitBtn3, Qt::LeftButton);
        QVERIFY(!window->isVisible());
        QCOMPARE(report().lines().size(), 3); // closing keeps the contents
    }

    void saveWritesEveryLine()
    {
        const QString path = dir.filePath(QStringLiteral("report"));
        prompts.fileNames.enqueue(path);
        QTest::mouseClick(window->BitBtn2, Qt::LeftButton);
        QCOMPARE(read(path + QStringLiteral(".txt")), QByteArray("\r\nID:1, Mfr: QVX\r\nDecoded at x\r\n"));
        // a cancelled dialog changes nothing
        QTest::mouseClick(window->BitBtn2, Qt::LeftButton);
        QCOMPARE(report().lines().size(), 3);
    }

    void saveFailureGoesIntoTheReport()
    {
        prompts.fileNames.enqueue(dir.filePath(QStringLiteral("missing/folder/r.txt")));
        QTest::mouseClick(window->BitBtn2, Qt::LeftButton);
        const QString prefix = QStringLiteral("Exception saving to file - ");
        QVERIFY(report().lines().last().startsWith(prefix));
        QVERIFY(report().lines().last().size() > prefix.size()); // the reason follows
        QVERIFY(prompts.asked.isEmpty());
    }

    void exportCsv_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("rows") << ";" << false << QByteArray("ID:1;Mfr:QVX;;;;\r\n;;;;;\r\n");
        QTest::newRow("after Clear, comma") << "," << true << QByteArray(",,,,,\r\n");
    }
    void exportCsv()
    {
        QFETCH(QString, separator);
        QFETCH(bool, clearFirst);
        QFETCH(QByteArray, file);
        ctx->settings.values.exportSeparator = separator;
        if (clearFirst)
            QTest::mouseClick(window->BitBtn1, Qt::LeftButton);
        const QString path = dir.filePath(QStringLiteral("report.csv"));
        prompts.fileNames.enqueue(path);
        QTest::mouseClick(window->BitBtn4, Qt::LeftButton);
        QVERIFY(prompts.lastPreset.endsWith(QStringLiteral("meters_data.csv")));
        QCOMPARE(read(path), file);
    }

    // Each dialog offers its own kind of file, and a name typed without an extension gets it.
    void dialogsOfferTheirFileKind_data()
    {
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("presetName"); // empty: the working folder
        QTest::addColumn<QString>("written");
        QTest::newRow("Save") << false << "TXT files (*.txt)" << QString() << "typed.txt";
        QTest::newRow("Export CSV") << true << "CSV files (*.csv)" << "meters_data.csv" << "typed.csv";
    }
    void dialogsOfferTheirFileKind()
    {
        QFETCH(bool, csv);
        QFETCH(QString, filter);
        QFETCH(QString, presetName);
        QFETCH(QString, written);
        prompts.fileNames.enqueue(dir.filePath(QStringLiteral("typed")));
        QTest::mouseClick(csv ? window->BitBtn4 : window->BitBtn2, Qt::LeftButton);
        QCOMPARE(prompts.lastFilter, filter);
        QCOMPARE(prompts.lastPreset, presetName.isEmpty() ? ctx->workingFolder()
                                                          : QDir(ctx->workingFolder()).filePath(presetName));
        QVERIFY(QFile::exists(dir.filePath(written)));
    }

    void exportFailureMessage()
    {
        prompts.fileNames.enqueue(dir.filePath(QStringLiteral("missing/folder/r.csv")));
        QTest::mouseClick(window->BitBtn4, Qt::LeftButton);
        QCOMPARE(prompts.asked.size(), 1);
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Error saving file"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("File cannot be written, no rights!\nContact administrator."));
        QCOMPARE(prompts.asked[0].icon, QMessageBox::Critical);
    }
};

QTEST_MAIN(TstReportWindow)
#include "tst_reportwindow.moc"
