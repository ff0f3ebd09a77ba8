#include "ui/tamrix/RadioGridView.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "engine/tamrix/RadioTable.h"
#include "ui/shell/ColumnFit.h"
#include "ui/shell/KeyFilter.h"

namespace ravset {
namespace {

// Draws the mark box in column 0 and filters the keys of the number columns.
class RadioGridDelegate : public QStyledItemDelegate {
public:
    RadioGridDelegate(RadioTable &table, QObject *parent) : QStyledItemDelegate(parent), m_table(table) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.column() != RadioTable::ColId) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const int h = option.rect.height();
        QStyleOptionViewItem textOption = option;
        textOption.rect.setLeft(option.rect.left() + h);
        textOption.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        QStyledItemDelegate::paint(painter, textOption, index);
        const QRect box(option.rect.left() + 3, option.rect.top() + 3, h - 6, h - 6);
        painter->save();
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawRect(box);
        if (m_table.Marked(index.row() + 1)) {
            painter->drawLine(box.topLeft(), box.bottomRight());
            painter->drawLine(box.topRight(), box.bottomLeft());
        }
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (index.column() == RadioTable::ColId)
            size.rwidth() += RadioGridView::RowHeight; // the mark box before the ID
        return size;
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
        static const QList<int> numberColumns{RadioTable::ColId, RadioTable::ColAddress, RadioTable::ColVersion,
                                              RadioTable::ColDevice, RadioTable::ColNote};
        if (numberColumns.contains(index.column()))
            KeyFilter::install(editor, KeyFilter::digits());
        else if (index.column() == RadioTable::ColKey)
            KeyFilter::install(editor, QStringLiteral("0123456789ABCDEFabcdef "));
        return editor;
    }

private:
    RadioTable &m_table;
};

} // namespace

RadioGridView::RadioGridView(RadioTable &table, QWidget *parent) : QTableView(parent), m_table(table)
{
    setObjectName(QStringLiteral("Grid_orvo"));
    setModel(&table);
    setItemDelegate(new RadioGridDelegate(table, this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    const int widths[RadioTable::Columns] = {82, 55, 53, 53, 52, 59, 90, 83, 510, 116, 250, 80, 50, 170, 45, 140, 50, 0};
    for (int c = 0; c < RadioTable::Columns; ++c)
        setColumnWidth(c, widths[c]);
    // The reading shows beside the meter's medium, where the eye looks for it, then the key
    // a technician types for it; the whole telegram is only for the export and the report.
    const int shown[] = {RadioTable::ColValue, RadioTable::ColUnit,      RadioTable::ColEncryption, RadioTable::ColRssi,
                         RadioTable::ColLastHeard, RadioTable::ColHeard, RadioTable::ColKey};
    for (int k = 0; k < int(std::size(shown)); ++k)
        horizontalHeader()->moveSection(horizontalHeader()->visualIndex(shown[k]), RadioTable::ColNote + k);
    setColumnHidden(RadioTable::ColRawTelegram, true);
    // Columns widen as the rows come in, so that no ID, medium or time is cut.
    constexpr int MaxWidth = 600;
    connect(&table, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { WidenColumnsToContent(*this, first, last, MaxWidth); });
    connect(&table, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex &from, const QModelIndex &to) {
        WidenColumnsToContent(*this, from.row(), to.row(), MaxWidth);
    });
    connect(&table, &QAbstractItemModel::modelReset, this, [this] { WidenColumnsToContent(*this, 0, -1, MaxWidth); });

    ContextMenuOrvo = new QMenu(this);
    ContextMenuOrvo->setObjectName(QStringLiteral("ContextMenuOrvo"));
    auto add = [this](const char *name, const QString &text, void (RadioGridView::*signal)()) {
        QAction *a = ContextMenuOrvo->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, signal);
    };
    add("SelectAll1", QStringLiteral("Select All"), &RadioGridView::selectAllRequested);
    add("DeselectAll1", QStringLiteral("Deselect All"), &RadioGridView::deselectAllRequested);
    add("Addrow1", QStringLiteral("Add row"), &RadioGridView::addRowRequested);
    add("DeleteRow1", QStringLiteral("Delete Row"), &RadioGridView::deleteRowRequested);
    add("ClearTable1", QStringLiteral("Clear Table"), &RadioGridView::clearTableRequested);
    add("Export1", QStringLiteral("Export"), &RadioGridView::exportRequested);
    add("Import1", QStringLiteral("Import"), &RadioGridView::importRequested);
    ContextMenuOrvo->addSeparator();
    QAction *report = ContextMenuOrvo->addAction(QString());
    report->setObjectName(QStringLiteral("DetailedReport1"));
    connect(report, &QAction::triggered, this, [this] {
        if (currentIndex().isValid())
            Q_EMIT reportRequested(currentIndex().row() + 1);
    });
    retranslate();

    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (current.isValid())
            m_table.SelectCell(current.row() + 1, current.column());
    });
}

void RadioGridView::retranslate()
{
    menuAction(QStringLiteral("DetailedReport1"))->setText(tr("Detailed report"));
}

QAction *RadioGridView::menuAction(const QString &objectName) const
{
    return ContextMenuOrvo->findChild<QAction *>(objectName);
}

QRect RadioGridView::markBox(int dataRow) const
{
    const QRect cell = visualRect(model()->index(dataRow - 1, RadioTable::ColId));
    return QRect(cell.left(), cell.top(), cell.height(), cell.height());
}

void RadioGridView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // The menu works on the row pointed at: it becomes the selected one first.
        const QModelIndex pointed = indexAt(event->position().toPoint());
        if (pointed.isValid())
            setCurrentIndex(pointed);
        ContextMenuOrvo->popup(viewport()->mapToGlobal(event->position().toPoint()));
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    m_pressedRow = index.isValid() && index.column() == RadioTable::ColId ? index.row() + 1 : 0;
    QTableView::mousePressEvent(event);
}

void RadioGridView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex index = indexAt(at);
    if (event->button() == Qt::LeftButton && m_pressedRow > 0 && index.isValid() && index.column() == RadioTable::ColId
        && index.row() + 1 == m_pressedRow && markBox(m_pressedRow).contains(at))
        m_table.ToggleMark(m_pressedRow);
    m_pressedRow = 0;
    QTableView::mouseReleaseEvent(event);
}

} // namespace ravset
