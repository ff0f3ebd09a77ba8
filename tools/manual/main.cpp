// ravset-manual: turns the program's manual, written in Markdown, into the PDF the program
// opens from Help > User Manual: A4, the title and page numbers on every page, each chapter on
// a page of its own, the pictures fitted to the page, and the DejaVu fonts embedded so the
// file reads the same on every machine.
#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextTable>
#include <QTextDocument>
#include <QTextStream>
#include <QAbstractTextDocumentLayout>

namespace {

constexpr qint64 MaxTextBytes = 4 * 1024 * 1024;
constexpr int MaxImageSide = 8000;
constexpr int Dpi = 300;

const QString SansFamily = QStringLiteral("DejaVu Sans");
const QString MonoFamily = QStringLiteral("DejaVu Sans Mono");

struct Failure {
    QString text;
};

QString ReadText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Failure{QStringLiteral("%1: %2").arg(path, file.errorString())};
    if (file.size() > MaxTextBytes)
        throw Failure{QStringLiteral("%1: larger than %2 bytes, not a manual").arg(path).arg(MaxTextBytes)};
    const QByteArray bytes = file.read(MaxTextBytes + 1);
    if (bytes.size() > MaxTextBytes)
        throw Failure{QStringLiteral("%1: larger than %2 bytes, not a manual").arg(path).arg(MaxTextBytes)};
    return QString::fromUtf8(bytes);
}

// Registers the DejaVu faces the manual is set in; a missing one fails, as the PDF would
// otherwise fall back to whatever the machine has.
void LoadFonts(const QString &folder)
{
    static const char *files[] = {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                  "DejaVuSans-BoldOblique.ttf", "DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"};
    for (const char *name : files) {
        const QString path = QDir(folder).filePath(QLatin1String(name));
        if (QFontDatabase::addApplicationFont(path) < 0)
            throw Failure{QStringLiteral("%1: cannot load the font (is fonts-dejavu-core installed?)").arg(path)};
    }
}

QImage LoadImage(const QString &path, const QString &source)
{
    QImageReader reader(path);
    const QSize size = reader.size();
    if (!size.isValid())
        throw Failure{QStringLiteral("%1: picture %2: %3").arg(source, path, reader.errorString())};
    if (size.width() > MaxImageSide || size.height() > MaxImageSide)
        throw Failure{QStringLiteral("%1: picture %2: larger than %3 pixels a side").arg(source, path).arg(MaxImageSide)};
    QImage image = reader.read();
    if (image.isNull())
        throw Failure{QStringLiteral("%1: picture %2: %3").arg(source, path, reader.errorString())};
    return image;
}

// Sets the whole document in DejaVu (code in the mono face), starts every chapter (level 2
// heading) on a new page and loads every picture from `imageFolder`, no wider than the text.
void PrepareDocument(QTextDocument &doc, const QString &imageFolder, const QString &source, qreal textWidth)
{
    struct Edit {
        int from;
        int to;
        QTextCharFormat format;
    };
    QList<Edit> edits; // gathered first: changing a format merges fragments under the walk
    QList<int> chapters;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() == 2 && block.blockNumber() > 0)
            chapters.append(block.position());
        const bool codeBlock = block.blockFormat().hasProperty(QTextFormat::BlockCodeFence)
                               || block.blockFormat().nonBreakableLines();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            QTextCharFormat format = fragment.charFormat();
            if (format.isImageFormat()) {
                QTextImageFormat image = format.toImageFormat();
                const QString name = image.name();
                if (!QUrl(name).isRelative() || QDir::isAbsolutePath(name))
                    throw Failure{QStringLiteral("%1: picture %2: name pictures relative to the picture folder")
                                      .arg(source, name)};
                const QImage picture = LoadImage(QDir(imageFolder).filePath(name), source);
                doc.addResource(QTextDocument::ImageResource, QUrl(name), picture);
                // A screen picture at about 110 pixels an inch, but never wider than the text.
                // The layout scales picture sizes from 96 dots an inch to the PDF's resolution.
                const qreal width = std::min(textWidth, picture.width() * qreal(Dpi) / 110.0) * 96 / Dpi;
                image.setWidth(width);
                image.setHeight(width * picture.height() / picture.width());
                edits.append({fragment.position(), fragment.position() + fragment.length(), image});
                continue;
            }
            const bool mono = codeBlock || format.fontFixedPitch()
                              || format.fontFamilies().toStringList().contains(
                                  QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
            format.setFontFamilies(QStringList{mono ? MonoFamily : SansFamily});
            edits.append({fragment.position(), fragment.position() + fragment.length(), format});
        }
    }
    QTextCursor cursor(&doc);
    for (const Edit &edit : std::as_const(edits)) {
        cursor.setPosition(edit.from);
        cursor.setPosition(edit.to, QTextCursor::KeepAnchor);
        cursor.setCharFormat(edit.format);
    }
    // Tables get thin rules and some room in their cells.
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            QTextTableFormat format = table->format();
            format.setBorder(0.5 * Dpi / 72);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderCollapse(true);
            format.setCellPadding(2.0 * Dpi / 72);
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            table->setFormat(format);
        }
    }
    for (int position : std::as_const(chapters)) {
        cursor.setPosition(position);
        QTextBlockFormat format = cursor.blockFormat();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        cursor.setBlockFormat(format);
    }
}

// The table of contents, written into the Markdown before the first chapter: one row per
// chapter (level 2 heading) with a placeholder page, filled in by FillContents once the pages
// are laid out. The placeholder is as wide as any page number the manual can have, so the
// numbers change no line.
const QString ContentsHeading = QStringLiteral("Contents");
const QString PagePlaceholder = QStringLiteral("000");

QString WithContents(const QString &markdown)
{
    QStringList lines = markdown.split(QLatin1Char('\n'));
    QStringList chapters;
    int first = -1;
    bool code = false;
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String("```")))
            code = !code;
        if (code || !lines[i].startsWith(QLatin1String("## ")))
            continue;
        if (first < 0)
            first = i;
        chapters << lines[i].mid(3).trimmed();
    }
    if (chapters.isEmpty())
        return markdown;
    QStringList contents{QStringLiteral("**%1**").arg(ContentsHeading), QString(), QStringLiteral("| Chapter | Page |"),
                         QStringLiteral("|---|---:|")};
    for (const QString &chapter : std::as_const(chapters))
        contents << QStringLiteral("| %1 | %2 |").arg(chapter, PagePlaceholder);
    contents << QString();
    for (int i = int(contents.size()) - 1; i >= 0; --i)
        lines.insert(first, contents[i]);
    return lines.join(QLatin1Char('\n'));
}

// Puts each chapter's page into the contents' rows, in chapter order.
void FillContents(QTextDocument &doc)
{
    QList<int> pages;
    const qreal pageHeight = doc.pageSize().height();
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() == 2)
            pages << int(doc.documentLayout()->blockBoundingRect(block).top() / pageHeight) + 1;
    for (QTextFrame *frame : doc.rootFrame()->childFrames()) {
        auto *table = qobject_cast<QTextTable *>(frame);
        if (!table || table->columns() != 2 || table->cellAt(0, 0).firstCursorPosition().block().text() != QLatin1String("Chapter"))
            continue;
        for (int row = 1; row < table->rows() && row - 1 < pages.size(); ++row) {
            QTextCursor cell = table->cellAt(row, 1).firstCursorPosition();
            cell.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
            cell.insertText(QString::number(pages[row - 1]).rightJustified(PagePlaceholder.size(), u' '));
        }
        return;
    }
}

// The first level 1 heading: the manual's title.
QString TitleOf(const QTextDocument &doc)
{
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next())
        if (block.blockFormat().headingLevel() == 1)
            return block.text().trimmed();
    return {};
}

void WritePdf(QTextDocument &doc, const QString &output, const QString &title, const QString &imageFolder,
              const QString &source)
{
    QPdfWriter writer(output);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(20, 18, 20, 14), QPageLayout::Millimeter);
    writer.setResolution(Dpi);
    writer.setTitle(title);
    writer.setCreator(QStringLiteral("ravset-manual"));
    QPainter painter;
    if (!painter.begin(&writer))
        throw Failure{QStringLiteral("%1: cannot write the PDF").arg(output)};

    const QRect body = writer.pageLayout().paintRectPixels(Dpi);
    const int footer = Dpi * 10 / 25; // 10 mm
    const QSizeF page(body.width(), body.height() - footer);
    doc.documentLayout()->setPaintDevice(&writer);
    QFont font(SansFamily, 10);
    doc.setDefaultFont(font);
    doc.setPageSize(page);
    PrepareDocument(doc, imageFolder, source, page.width() - 2 * doc.documentMargin());
    doc.setPageSize(page);
    FillContents(doc);

    const int pages = doc.pageCount();
    QFont footerFont(SansFamily, 8);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.save();
        painter.translate(0, -page.height() * i);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = QRectF(0, page.height() * i, page.width(), page.height());
        context.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(context.clip);
        doc.documentLayout()->draw(&painter, context);
        painter.restore();

        painter.setFont(footerFont);
        painter.setPen(Qt::darkGray);
        const QRectF foot(doc.documentMargin(), page.height(), page.width() - 2 * doc.documentMargin(), footer);
        painter.drawLine(QPointF(foot.left(), foot.top() + footer / 4.0), QPointF(foot.right(), foot.top() + footer / 4.0));
        painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages));
    }
    if (!painter.end())
        throw Failure{QStringLiteral("%1: cannot write the PDF").arg(output)};
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("ravset-manual"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Writes the user manual as an A4 PDF from its Markdown text: the first level 1 heading is\n"
        "the title, every level 2 heading starts a chapter on a new page, pictures are named\n"
        "relative to the picture folder."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("output"), QStringLiteral("The PDF to write."), QStringLiteral("file")});
    parser.addOption({QStringLiteral("images"), QStringLiteral("Folder of the pictures (default: the text's folder)."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("fonts"), QStringLiteral("Folder of the DejaVu fonts."), QStringLiteral("folder"),
                      QStringLiteral("/usr/share/fonts/truetype/dejavu")});
    parser.addPositionalArgument(QStringLiteral("manual.md"), QStringLiteral("The manual's Markdown text."));
    parser.process(app);
    QTextStream err(stderr);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 1 || !parser.isSet(QStringLiteral("output"))) {
        err << "usage: ravset-manual --output FILE.pdf [--images FOLDER] [--fonts FOLDER] MANUAL.md\n";
        return 2;
    }
    const QString source = args.first();
    const QString output = parser.value(QStringLiteral("output"));
    const QString images = parser.isSet(QStringLiteral("images")) ? parser.value(QStringLiteral("images"))
                                                                  : QFileInfo(source).absolutePath();
    const QString partial = output + QStringLiteral(".part");
    try {
        LoadFonts(parser.value(QStringLiteral("fonts")));
        QTextDocument doc;
        doc.setMarkdown(WithContents(ReadText(source)), QTextDocument::MarkdownDialectGitHub);
        const QString title = TitleOf(doc);
        if (title.isEmpty())
            throw Failure{QStringLiteral("%1: no title (a level 1 heading)").arg(source)};
        // Written beside the output first, so a failure never leaves half a manual in its place.
        WritePdf(doc, partial, title, images, source);
        QFile::remove(output);
        if (!QFile::rename(partial, output)) {
            QFile::remove(partial);
            throw Failure{QStringLiteral("%1: cannot replace the file").arg(output)};
        }
    } catch (const Failure &failure) {
        QFile::remove(partial);
        err << "ravset-manual: " << failure.text << '\n';
        return 1;
    }
    return 0;
}
