// The user manual as the build writes it (build/bin/UsrManOrvo.pdf): A4 pages, the title,
// every chapter of docs/manual and every picture in it, page numbers, the DejaVu fonts
// embedded; and ravset-manual's answers to a broken manual, read with poppler's tools.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

Run Execute(const QString &program, const QStringList &args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    process.start(program, args);
    Run run;
    if (!process.waitForStarted(10000)) {
        run.err = program + QStringLiteral(": ") + process.errorString();
        return run;
    }
    process.waitForFinished(60000);
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QString Bin(const char *name)
{
    return qEnvironmentVariable("RAVSET_BIN_DIR") + QLatin1Char('/') + QLatin1String(name);
}

// The text as read, with the typesetter's ligatures ("fi" as one glyph) spelled out.
QString Simplified(const QString &text)
{
    return text.normalized(QString::NormalizationForm_KC).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

// The manual's source lines outside its code blocks.
QStringList ProseLines()
{
    QFile file(QStringLiteral(RAVSET_SOURCE_DIR "/docs/manual/manual.md"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    bool code = false;
    for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("```")))
            code = !code;
        else if (!code)
            lines << line;
    }
    return lines;
}

QStringList Headings(const QString &mark)
{
    QStringList titles;
    for (const QString &line : ProseLines())
        if (line.startsWith(mark + QLatin1Char(' ')))
            titles << line.mid(mark.size() + 1).trimmed();
    return titles;
}

int PictureCount()
{
    int count = 0;
    static const QRegularExpression picture(QStringLiteral(R"(!\[[^\]]*\]\([^)]+\))"));
    for (const QString &line : ProseLines())
        for (auto it = picture.globalMatch(line); it.hasNext(); it.next())
            ++count;
    return count;
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), qint64(bytes.size()));
}

} // namespace

class TstManualPdf : public QObject {
    Q_OBJECT

    const QString pdf = Bin("UsrManOrvo.pdf");

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(pdf).isFile(), qPrintable(pdf + QStringLiteral(" was not built")));
        QVERIFY2(Execute(QStringLiteral("pdftotext"), {QStringLiteral("-v")}).exitCode == 0,
                 "pdftotext is missing: scripts/setup installs poppler-utils");
    }

    void pagesAndTitle()
    {
        const Run info = Execute(QStringLiteral("pdfinfo"), {pdf});
        QCOMPARE(info.exitCode, 0);
        const QStringList chapters = Headings(QStringLiteral("##"));
        QVERIFY(chapters.size() >= 10);
        const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info.out);
        QVERIFY2(pages.hasMatch(), qPrintable(info.out));
        const int pageCount = pages.captured(1).toInt();
        // The opening page, then every chapter on a page of its own.
        QVERIFY2(pageCount >= chapters.size() + 1, qPrintable(info.out));
        QVERIFY2(info.out.contains(QStringLiteral("(A4)")), qPrintable(info.out));
        const QStringList titles = Headings(QStringLiteral("#"));
        QCOMPARE(titles.size(), 1);
        QVERIFY2(info.out.contains(QStringLiteral("Title:") + QStringLiteral(" ").repeated(11) + titles.first()),
                 qPrintable(info.out));

        const Run text = Execute(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QCOMPARE(text.exitCode, 0);
        QVERIFY(text.out.contains(QStringLiteral("Page 1 of %1").arg(pageCount)));
        QVERIFY(text.out.contains(QStringLiteral("Page %1 of %1").arg(pageCount)));
    }

    void everyChapterTitle()
    {
        const Run text = Execute(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
        QCOMPARE(text.exitCode, 0);
        const QString all = Simplified(text.out);
        for (const QString &chapter : Headings(QStringLiteral("##")))
            QVERIFY2(all.contains(chapter), qPrintable(QStringLiteral("chapter \"%1\" not in the PDF").arg(chapter)));
    }

    // The contents on the opening page name every chapter with its page, and each chapter
    // starts at the top of the page it names.
    void contentsGiveEachChaptersPage()
    {
        const Run opening = Execute(QStringLiteral("pdftotext"),
                                    {QStringLiteral("-layout"), QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                     QStringLiteral("1"), pdf, QStringLiteral("-")});
        QCOMPARE(opening.exitCode, 0);
        const QString contents = opening.out.normalized(QString::NormalizationForm_KC);
        QVERIFY2(contents.contains(QStringLiteral("Contents")), qPrintable(contents));
        int previous = 1;
        for (const QString &chapter : Headings(QStringLiteral("##"))) {
            const QRegularExpressionMatch entry =
                QRegularExpression(QRegularExpression::escape(chapter) + QStringLiteral("\\s+(\\d+)\\s*$"),
                                   QRegularExpression::MultilineOption)
                    .match(contents);
            QVERIFY2(entry.hasMatch(), qPrintable(QStringLiteral("\"%1\" is not in the contents").arg(chapter)));
            const int page = entry.captured(1).toInt();
            QVERIFY2(page > previous, qPrintable(chapter)); // every chapter on a page of its own, in order
            previous = page;
            const Run text = Execute(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                                 QString::number(page), pdf, QStringLiteral("-")});
            const QString first = Simplified(text.out).trimmed();
            QVERIFY2(first.startsWith(chapter), qPrintable(QStringLiteral("page %1 starts with: %2").arg(page).arg(first.left(60))));
        }
    }

    void picturesAndFonts()
    {
        const Run images = Execute(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
        QCOMPARE(images.exitCode, 0);
        const int listed = int(images.out.count(QLatin1Char('\n'))) - 2; // two heading lines
        QVERIFY(PictureCount() >= 5);
        QVERIFY2(listed >= PictureCount(), qPrintable(images.out));

        const Run fonts = Execute(QStringLiteral("pdffonts"), {pdf});
        QCOMPARE(fonts.exitCode, 0);
        const QStringList rows = fonts.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
        QVERIFY(!rows.isEmpty());
        for (const QString &row : rows) {
            QVERIFY2(row.startsWith(QLatin1String("DejaVu")) || row.contains(QLatin1String("+DejaVu")), qPrintable(row));
            QVERIFY2(row.contains(QRegularExpression(QStringLiteral("\\s+yes\\s+(yes|no)\\s+(yes|no)\\s+\\d+"))),
                     qPrintable(QStringLiteral("not embedded: ") + row));
        }
    }

    // ravset-manual refuses a broken manual with one line naming what failed, and leaves
    // the manual it would have replaced as it was.
    void brokenManual_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("fonts");
        QTest::addColumn<QString>("said");
        const QString dejavu = QStringLiteral("/usr/share/fonts/truetype/dejavu");
        QTest::newRow("missing picture") << QByteArray("# T\n\n## A\n\n![x](gone.png)\n") << dejavu
                                         << QStringLiteral("gone.png");
        QTest::newRow("picture outside the folder") << QByteArray("# T\n\n![x](/etc/passwd)\n") << dejavu
                                                    << QStringLiteral("/etc/passwd");
        QTest::newRow("not a picture") << QByteArray("# T\n\n![x](manual.md)\n") << dejavu
                                       << QStringLiteral("manual.md");
        QTest::newRow("no title") << QByteArray("## A chapter only\n") << dejavu << QStringLiteral("no title");
        QTest::newRow("no fonts") << QByteArray("# T\n") << QStringLiteral("/nonexistent")
                                  << QStringLiteral("/nonexistent/DejaVuSans.ttf");
        QTest::newRow("no text") << QByteArray() << dejavu << QStringLiteral("missing.md");
    }
    void brokenManual()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, fonts);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString source = dir.filePath(text.isNull() ? QStringLiteral("missing.md") : QStringLiteral("manual.md"));
        if (!text.isNull())
            WriteFile(source, text);
        const QString out = dir.filePath(QStringLiteral("UsrManOrvo.pdf"));
        WriteFile(out, "old manual");
        const Run run = Execute(Bin("ravset-manual"), {QStringLiteral("--output"), out, QStringLiteral("--fonts"), fonts,
                                                       QStringLiteral("--images"), dir.path(), source});
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^ravset-manual: ")));
        QVERIFY2(lines.size() == 1 && lines.first().contains(said), qPrintable(run.err));
        QFile kept(out);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old manual"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).filter(QStringLiteral(".part")), QStringList());
    }

    void smallManual()
    {
        QTemporaryDir dir;
        const QString source = dir.filePath(QStringLiteral("manual.md"));
        QImage picture(40, 20, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(dir.filePath(QStringLiteral("red.png"))));
        WriteFile(source, "# Small title\n\nText with `code`.\n\n## First\n\n![red](red.png)\n\n## Second\n\n| a | b |\n|---|---|\n| 1 | 2 |\n");
        const QString out = dir.filePath(QStringLiteral("small.pdf"));
        const Run run = Execute(Bin("ravset-manual"), {QStringLiteral("--output"), out, source});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const Run info = Execute(QStringLiteral("pdfinfo"), {out});
        QVERIFY2(info.out.contains(QRegularExpression(QStringLiteral("Pages:\\s+3\\n"))), qPrintable(info.out));
        const Run text = Execute(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), out, QStringLiteral("-")});
        const QStringList pages = text.out.split(QLatin1Char('\f'));
        QVERIFY(pages.size() >= 3);
        QVERIFY(pages[0].contains(QStringLiteral("Small title")) && pages[0].contains(QStringLiteral("Page 1 of 3")));
        QVERIFY(pages[1].contains(QStringLiteral("First")) && !pages[1].contains(QStringLiteral("Second")));
        QVERIFY(pages[2].contains(QStringLiteral("Second")) && pages[2].contains(QStringLiteral("Page 3 of 3")));
        const Run images = Execute(QStringLiteral("pdfimages"), {QStringLiteral("-list"), out});
        QVERIFY2(images.out.contains(QRegularExpression(QStringLiteral("\\s40\\s+20\\s"))), qPrintable(images.out));
    }
};

QTEST_GUILESS_MAIN(TstManualPdf)
#include "tst_manualpdf.moc"
