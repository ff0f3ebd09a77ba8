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
#include <QVBoxLayout>

#include "engine/shell/ShellContext.h"
#include "protocol/shell/LogPrintLayout.h"
#include "protocol/shell/TextFile.h"
#include "ui/shell/Prompter.h"

namespace ravset {

LogPanel::LogPanel(ShellContext &context, QWidget *parent) : Panel(context, parent)
{
    Memo_current = new QListView(this);
    Memo_current->setObjectName(QStringLiteral("Memo_current"));
    // Every line the same height: the view then lays out an appended line in constant time.
    Memo_current->setUniformItemSizes(true);
    Memo_current->setWordWrap(false);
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
    // Follow the newest line while the view is scrolled to the end. Scrolling lays the view
    // out, so a burst of lines is followed once, when the burst is over.
    m_followTimer.setSingleShot(true);
    m_followTimer.setInterval(0);
    connect(&m_followTimer, &QTimer::timeout, Memo_current, &QListView::scrollToBottom);
    connect(&context.log, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_followTimer.isActive())
            return;
        const QScrollBar *bar = Memo_current->verticalScrollBar();
        if (bar->value() >= bar->maximum() - 1)
            m_followTimer.start();
    });
    applyTexts(context.settings.english);
}

void LogPanel::applyTexts(bool english)
{
    BitBtn5->setText(Caption(english, "Clear log", "Cancella log"));
    BitBtn6->setText(Caption(english, "Save log", "Salva log"));
    BitBtn7->setText(Caption(english, "Print log", "Stampa log"));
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
    if (!WriteTextLines(name, context().log.lines()))
        context().log.LogAdd(QStringLiteral("Can not write file, no rights..."));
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

    textAt(y * 20, header);
    int page = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const PrintedLine where = LogPrintPosition(i);
        if (where.page != page) {
            printer.newPage();
            page = where.page;
            textAt(y * 20, header);
        }
        textAt(y * 30 + where.row * 2 * lineHeight, lines.at(i));
    }
    painter.end();
}

} // namespace ravset
