#include "ui/shell/LogPanel.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <algorithm>
#include <QHBoxLayout>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include "engine/shell/ShellContext.h"
#include "protocol/shell/LogPrintLayout.h"
#include "protocol/shell/TextFile.h"
#include "ui/shell/Prompter.h"

namespace ravset {

// Every line is as wide as the widest line seen, so that the view's one uniform item size
// covers them all and the horizontal scroll bar reaches the end of the longest. The view
// asks for that size once per layout (once per burst of lines); the lines appended since
// the last layout are measured then.
class LogPanel::LineDelegate : public QStyledItemDelegate {
public:
    LineDelegate(const ActivityLog &log, QObject *parent) : QStyledItemDelegate(parent), m_log(log) {}

    // The log was cleared: nothing is measured any more.
    void forget()
    {
        m_measured = 0;
        m_widest = 0;
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        measureNewLines(option);
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const int margins = size.width() - option.fontMetrics.horizontalAdvance(index.data().toString());
        size.setWidth(qMax(size.width(), m_widest + qMax(margins, 0)));
        return size;
    }

private:
    // Shaping every line would cost more than the rest of appending it: Latin-1 text (hex
    // dumps, the log's own messages) is summed from a table of character widths, which
    // differs from the shaped width only by kerning; other text is shaped.
    void measureNewLines(const QStyleOptionViewItem &option) const
    {
        if (m_charWidths.isEmpty() || option.font != m_font) {
            m_font = option.font;
            m_charWidths.resize(256);
            for (int c = 0; c < 256; ++c)
                m_charWidths[c] = option.fontMetrics.horizontalAdvance(QChar(c));
            m_measured = 0; // another font: measure again
            m_widest = 0;
        }
        for (const int count = m_log.lineCount(); m_measured < count; ++m_measured) {
            const QString line = m_log.line(int(m_measured));
            int width = 0;
            for (const QChar c : line) {
                if (c.unicode() > 0xFF) {
                    width = option.fontMetrics.horizontalAdvance(line);
                    break;
                }
                width += m_charWidths[c.unicode()];
            }
            m_widest = qMax(m_widest, width);
        }
    }

    const ActivityLog &m_log;
    mutable qsizetype m_measured = 0; // lines 0..m_measured-1 are in m_widest
    mutable int m_widest = 0;         // text width of the widest line, in pixels
    mutable QList<int> m_charWidths;  // advance of each Latin-1 character in m_font
    mutable QFont m_font;
};

LogPanel::LogPanel(ShellContext &context, QWidget *parent) : Panel(context, parent)
{
    Memo_current = new QListView(this);
    Memo_current->setObjectName(QStringLiteral("Memo_current"));
    // Every line the same height: the view then lays out an appended line in constant time.
    Memo_current->setUniformItemSizes(true);
    Memo_current->setWordWrap(false);
    // Long lines are shown whole and scrolled to, never cut with an ellipsis.
    Memo_current->setTextElideMode(Qt::ElideNone);
    Memo_current->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Memo_current->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_delegate = new LineDelegate(context.log, Memo_current);
    Memo_current->setItemDelegate(m_delegate);
    Memo_current->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Memo_current->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Memo_current->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_current->setModel(&context.log);
    // The selected lines can be copied (Ctrl+C or the context menu), e.g. into a report.
    Copy_log = new QAction(QStringLiteral("Copy"), Memo_current);
    Copy_log->setShortcut(QKeySequence::Copy);
    Copy_log->setShortcutContext(Qt::WidgetShortcut);
    Memo_current->addAction(Copy_log);
    Memo_current->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(Copy_log, &QAction::triggered, this, &LogPanel::CopySelectedLines);

    BitBtn5 = new QPushButton(this);
    BitBtn5->setObjectName(QStringLiteral("BitBtn5"));
    BitBtn6 = new QPushButton(this);
    BitBtn6->setObjectName(QStringLiteral("BitBtn6"));
    BitBtn7 = new QPushButton(this);
    BitBtn7->setObjectName(QStringLiteral("BitBtn7"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(BitBtn5);
    buttons->addWidget(BitBtn6);
    buttons->addWidget(BitBtn7);
    buttons->addStretch();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addLayout(buttons);
    column->addWidget(Memo_current);

    connect(BitBtn5, &QPushButton::clicked, this, &LogPanel::ClearLog);
    connect(BitBtn6, &QPushButton::clicked, this, &LogPanel::SaveLog);
    connect(BitBtn7, &QPushButton::clicked, this, &LogPanel::PrintLog);
    connect(&context.log, &QAbstractItemModel::modelReset, this, [this] { m_delegate->forget(); });
    // Follow the newest line. The view lays itself out once per burst of lines, after a
    // resize and when the horizontal bar comes or goes; each time the range changes, and a
    // view that was at the end goes to the new end. Only a move within an unchanged range
    // is the user's: it decides whether the view follows.
    QScrollBar *bar = Memo_current->verticalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_following)
            bar->setValue(maximum);
    });
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_following = value >= bar->maximum(); });
    retranslate();
}

void LogPanel::retranslate()
{
    BitBtn5->setText(tr("Clear log"));
    BitBtn6->setText(tr("Save log"));
    BitBtn7->setText(tr("Print log"));
}

void LogPanel::loadWindowSettings(const WindowSettings &values)
{
    context().log.setMaxLines(values.logLines);
}

void LogPanel::ClearLog()
{
    context().log.Clear();
}

void LogPanel::CopySelectedLines()
{
    QModelIndexList rows = Memo_current->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    std::sort(rows.begin(), rows.end(), [](const QModelIndex &a, const QModelIndex &b) { return a.row() < b.row(); });
    QStringList text;
    for (const QModelIndex &row : rows)
        text << row.data().toString();
    QGuiApplication::clipboard()->setText(text.join(QLatin1Char('\n')));
}

void LogPanel::SaveLog()
{
    // A folder typed into the settings file without its trailing separator still names a folder.
    const QString preset = QDir(context().workingFolder()).filePath(QStringLiteral("log.txt"));
    const QString name = PromptsOf(context()).saveFileName(window(), QStringLiteral("Save log"), preset,
                                                           QStringLiteral("Text Files (*.txt)"));
    if (name.isEmpty())
        return;
    QString error;
    if (!WriteTextLines(name, context().log.lines(), &error))
        context().log.LogAdd(QStringLiteral("Can not write file, no rights... ") + name + QStringLiteral(": ") + error);
}

void LogPanel::PrintLog()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!PromptsOf(context()).setUpPrinter(window(), printer))
        return;
    PrintLines(printer, context().log.lines());
}

QFont LogPanel::PrintFont()
{
    // The rows are two text heights apart, 35 of them below the header: at 8 points they
    // fit an A4 or Letter page; the desktop's 9 or 10 points push the last row off the page.
    QFont font;
    font.setPointSize(8);
    return font;
}

void LogPanel::PrintLines(QPrinter &printer, const QStringList &lines)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    // Pixels per millimetre of an A4 page, by integer division as the layout was designed.
    const int x = printer.width() / 210;
    const int y = printer.height() / 297;
    const int left = x * 22;
    painter.setFont(PrintFont());
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = metrics.height();
    const QDateTime now = QDateTime::currentDateTime();
    const QLocale locale;
    const QString header = QStringLiteral("Print of log file ") + locale.toString(now.date(), QLocale::ShortFormat)
        + QStringLiteral(", ") + locale.toString(now.time(), QLocale::LongFormat);
    // Text is placed by its top edge, as the page layout counts rows from the top.
    auto textAt = [&](int top, const QString &text) { painter.drawText(left, top + metrics.ascent(), text); };

    // The right margin mirrors the left one.
    const int width = printer.width() - 2 * left;

    textAt(y * 20, header);
    int page = 0;
    int row = 0; // printed rows so far: a wrapped line takes several
    for (const QString &line : lines) {
        for (const QString &piece : WrapForPrint(line, painter.font(), &printer, width)) {
            const PrintedLine where = LogPrintPosition(row++);
            if (where.page != page) {
                printer.newPage();
                page = where.page;
                textAt(y * 20, header);
            }
            textAt(y * 30 + where.row * 2 * lineHeight, piece);
        }
    }
    painter.end();
}

QStringList LogPanel::WrapForPrint(const QString &line, const QFont &font, QPaintDevice *device, int width)
{
    QTextLayout layout(line, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList rows;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(qMax(width, 1));
        rows << line.mid(row.textStart(), row.textLength());
    }
    layout.endLayout();
    if (rows.isEmpty())
        rows << QString(); // an empty line still takes its row
    return rows;
}

} // namespace ravset
