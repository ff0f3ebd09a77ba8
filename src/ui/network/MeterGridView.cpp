#include "ui/network/MeterGridView.h"

#include "engine/network/MeterTable.h"
#include "ui/shell/ColumnFit.h"
#include "ui/shell/KeyFilter.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <utility>


namespace ravset {

namespace {

// Paints a cell as the table wants it: flagged rows in highlight colours, every other data
// row black on white, the text from the cell's top-left corner without a margin. The address
// column's editor takes digits, more than an address has, so that a digit too many is
// refused with a word rather than dropped.
class MeterCellDelegate : public QStyledItemDelegate {
public:
    MeterCellDelegate(MeterGridView *view) : QStyledItemDelegate(view), m_view(view) {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("Edit_address"));
        edit->setMaxLength(KeyFilter::typingRoom(3));
        KeyFilter::install(edit, KeyFilter::digits());
        return edit;
    }
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        const QString typed = static_cast<QLineEdit *>(editor)->text();
        if (!model->setData(index, typed, Qt::EditRole))
            Q_EMIT m_view->addressEditRefused(typed, MeterTable::AddressEditFault(typed));
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const bool flagged = index.data(Qt::UserRole).toBool();
        const QPalette &palette = option.palette;
        painter->save();
        painter->fillRect(option.rect, flagged ? palette.color(QPalette::Active, QPalette::Highlight) : QColor(Qt::white));
        painter->setPen(flagged ? QColor(Qt::white) : QColor(Qt::black));
        painter->setFont(option.font);
        painter->drawText(option.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                          index.data(Qt::DisplayRole).toString());
        painter->restore();
    }

private:
    MeterGridView *m_view;
};

} // namespace

MeterGridView::MeterGridView(MeterTable *table, QWidget *parent) : QTableView(parent), m_table(table)
{
    setObjectName(QStringLiteral("Grid_bmeters"));
    setModel(table);
    setItemDelegate(new MeterCellDelegate(this));
    // The address column opens its editor on F2 or a double-click (see the key and mouse
    // handlers); every other column is read-only.
    setEditTriggers(NoEditTriggers);
    setSelectionMode(NoSelection);
    setSelectionBehavior(SelectRows);
    setTabKeyNavigation(false);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignTop);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->viewport()->installEventFilter(this);
    applyColumnWidths();
    // Until the user sizes a column, the columns fit their content (see FitWidth).
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int) {
        if (!m_applyingWidths)
            m_userSizedColumns = true;
    });
    // A reset (clear, import, delete) rebuilds the header: keep the widths the user gave.
    connect(table, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_widths.clear();
        for (int c = 0; c < horizontalHeader()->count(); ++c)
            m_widths.append(columnWidth(c));
    });
    connect(table, &QAbstractItemModel::modelReset, this, &MeterGridView::applyColumnWidths);
    connect(table, &QAbstractItemModel::dataChanged, this, &MeterGridView::widenFor);
    connect(table, &QAbstractItemModel::rowsRemoved, this, &MeterGridView::fitColumns);
    // New titles (a language change) may be wider than their columns: no title is cut.
    connect(table, &QAbstractItemModel::headerDataChanged, this, &MeterGridView::fitTitles);
    connect(table, &MeterTable::rowFlagsChanged, viewport(), qOverload<>(&QWidget::update));
    connect(table, &MeterTable::focusMoved, this, [this](int row, int column) {
        m_followingModel = true;
        setCurrentIndex(model()->index(row - 1, column));
        m_followingModel = false;
    });
    // The F2 that opened an editor is released in it: a later F2 is a new one.
    connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { m_f2Edits = false; });
    buildContextMenu();
}

int MeterGridView::FitWidth(int column) const
{
    return qMin(qMax(horizontalHeader()->sectionSizeHint(column), ContentWidth(*this, column)), MaxFitWidth);
}

void MeterGridView::applyColumnWidths()
{
    if (!m_userSizedColumns) {
        fitColumns();
        return;
    }
    m_applyingWidths = true;
    for (int c = 0; c < model()->columnCount(); ++c)
        setColumnWidth(c, c < m_widths.size() && m_widths[c] >= 0 ? m_widths[c] : FitWidth(c));
    m_applyingWidths = false;
}

void MeterGridView::fitColumns()
{
    m_fit.clear();
    for (int c = 0; c < model()->columnCount(); ++c)
        m_fit.append(FitWidth(c));
    setFitWidths();
}

void MeterGridView::widenFor(const QModelIndex &topLeft, const QModelIndex &bottomRight)
{
    if (m_userSizedColumns || m_fit.size() != model()->columnCount())
        return;
    bool wider = false;
    for (int c = topLeft.column(); c <= bottomRight.column() && c < m_fit.size(); ++c) {
        const int width = qMin(ContentWidth(*this, c, topLeft.row(), bottomRight.row()), MaxFitWidth);
        if (width > m_fit[c]) {
            m_fit[c] = width;
            wider = true;
        }
    }
    if (wider)
        setFitWidths();
}

void MeterGridView::setFitWidths()
{
    // Every column shows its content whole; the last one also takes the room left over, so
    // the table ends at the grid's edge.
    if (m_userSizedColumns || m_fit.isEmpty())
        return;
    const int last = int(m_fit.size()) - 1;
    int others = 0;
    m_applyingWidths = true;
    for (int c = 0; c < last; ++c) {
        setColumnWidth(c, m_fit[c]);
        others += m_fit[c];
    }
    setColumnWidth(last, qMax(m_fit[last], viewport()->width() - others));
    m_applyingWidths = false;
}

void MeterGridView::fitTitles()
{
    if (!m_userSizedColumns) {
        fitColumns();
        return;
    }
    m_applyingWidths = true;
    for (int c = 0; c < model()->columnCount(); ++c)
        setColumnWidth(c, qMax(columnWidth(c), horizontalHeader()->sectionSizeHint(c)));
    m_applyingWidths = false;
}

void MeterGridView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    setFitWidths();
}

QAction *MeterGridView::addMenuItem(const QString &objectName, const QString &caption)
{
    QAction *action = m_menu->addAction(caption);
    action->setObjectName(objectName);
    m_actions.insert(objectName, action);
    return action;
}

void MeterGridView::buildContextMenu()
{
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("ContextMenuMbus"));
    connect(addMenuItem(QStringLiteral("Readselected1"), QStringLiteral("Read selected")),
            &QAction::triggered, this, &MeterGridView::readSelectedRequested);
    connect(addMenuItem(QStringLiteral("Readallmeters1"), QStringLiteral("Read all meters")),
            &QAction::triggered, this, &MeterGridView::readAllRequested);
    connect(addMenuItem(QStringLiteral("Fullread1"), QStringLiteral("Full read")),
            &QAction::triggered, this, &MeterGridView::fullReadRequested);
    connect(addMenuItem(QStringLiteral("Celartable1"), QStringLiteral("Clear table")),
            &QAction::triggered, m_table, &MeterTable::ClearTable);
    connect(addMenuItem(QStringLiteral("SaveExport1"), QStringLiteral("Save/Export")),
            &QAction::triggered, this, &MeterGridView::exportRequested);
    connect(addMenuItem(QStringLiteral("Importfile1"), QStringLiteral("Import file")),
            &QAction::triggered, this, &MeterGridView::importRequested);
    connect(addMenuItem(QStringLiteral("Deleteselectedrow1"), QStringLiteral("Delete selected row")),
            &QAction::triggered, m_table, &MeterTable::DeleteCurrentRow);
    connect(addMenuItem(QStringLiteral("Addrowintable1"), QStringLiteral("Add row in table")),
            &QAction::triggered, m_table, &MeterTable::InsertRowBelow);
    // The Ravelin feature connects these when it is present.
    addMenuItem(QStringLiteral("AddIDinRavelin1"), QStringLiteral("Add IDs in Ravelin"));
    addMenuItem(QStringLiteral("DeleteIDinRavelin1"), QStringLiteral("Delete IDs in Ravelin"));
    addMenuItem(QStringLiteral("SetAESkey1"), QStringLiteral("Set AES key"));
    addMenuItem(QStringLiteral("EnterAES128key1"), QStringLiteral("Enter AES-128 key"));
    addMenuItem(QStringLiteral("ReadAESkey1"), QStringLiteral("Read AES key"));
}

void MeterGridView::triggerItem(const QString &objectName)
{
    if (QAction *action = m_actions.value(objectName))
        action->trigger();
}

void MeterGridView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (m_followingModel || !current.isValid())
        return;
    m_table->FocusCell(current.column(), current.row() + 1);
}

void MeterGridView::openContextMenu(const QPoint &globalPos)
{
    viewport()->update();
    if (QWidget *top = window()) {
        top->raise();
        top->activateWindow();
    }
    m_menu->popup(globalPos);
}

void MeterGridView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        // The menu acts on the row pointed at: it becomes the current row (the selected
        // meter and its labels follow), and it is highlighted alone unless it already is.
        const QModelIndex at = indexAt(event->position().toPoint());
        if (at.isValid()) {
            setCurrentIndex(at);
            if (!m_table->RowSelected(at.row() + 1))
                selectOnly(at.row() + 1);
        }
        openContextMenu(event->globalPosition().toPoint());
        return;
    }
    QTableView::mousePressEvent(event);
}

void MeterGridView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton && at.isValid() && at.column() == MeterTable::ColAddress) {
        // The address is edited in place; elsewhere a double-click selects every row.
        setCurrentIndex(at);
        edit(at);
        return;
    }
    if (event->button() == Qt::LeftButton) {
        m_doubleClickPending = true;
        return;
    }
    QTableView::mouseDoubleClickEvent(event);
}

void MeterGridView::releaseAt(int dataRow, bool ctrl)
{
    if (m_doubleClickPending) {
        m_doubleClickPending = false;
        m_table->SelectAllDataRows();
    } else if (dataRow >= 1 && ctrl) {
        m_table->ToggleRowSelected(dataRow);
    } else {
        selectOnly(dataRow);
    }
    viewport()->update();
}

void MeterGridView::selectOnly(int dataRow)
{
    m_table->ClearRowFlags();
    if (dataRow >= 1)
        m_table->SetRowSelected(dataRow, true);
}

void MeterGridView::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex at = indexAt(event->position().toPoint());
    releaseAt(at.isValid() ? at.row() + 1 : 0, event->modifiers() & Qt::ControlModifier);
}

bool MeterGridView::eventFilter(QObject *watched, QEvent *event)
{
    // The title row is the header: a release over it leaves nothing selected.
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_doubleClickPending = true;
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::RightButton) {
                openContextMenu(mouse->globalPosition().toPoint());
                return true;
            }
        }
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton)
                releaseAt(0, false);
        }
    }
    return QTableView::eventFilter(watched, event);
}

void MeterGridView::keyPressEvent(QKeyEvent *event)
{
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    if (ctrl) {
        switch (event->key()) {
        case Qt::Key_A: triggerItem(QStringLiteral("SetAESkey1")); return;
        case Qt::Key_S: triggerItem(QStringLiteral("SaveExport1")); return;
        case Qt::Key_L: triggerItem(QStringLiteral("Importfile1")); return;
        case Qt::Key_F: Q_EMIT sendTableToRavelinRequested(); return;
        default: break;
        }
    }
    if (event->key() == Qt::Key_Delete) {
        m_table->DeleteCurrentRow();
        return;
    }
    if (event->key() == Qt::Key_F2 && !event->isAutoRepeat() && currentIndex().isValid()
        && currentIndex().column() == MeterTable::ColAddress) {
        m_f2Edits = true;
        edit(currentIndex());
        return;
    }
    const int before = currentIndex().row();
    QTableView::keyPressEvent(event);
    // A move by the keys highlights the row it lands on, as a click would: the highlight,
    // the current row and the "ID:... Addr.:..." labels stay on one meter.
    const int after = currentIndex().row();
    if (after >= 0 && after != before) {
        selectOnly(after + 1);
        viewport()->update();
    }
}

void MeterGridView::keyReleaseEvent(QKeyEvent *event)
{
    if (!event->isAutoRepeat()) {
        switch (event->key()) {
        case Qt::Key_F1: triggerItem(QStringLiteral("Fullread1")); return;
        case Qt::Key_F2:
            // F2 on the address column edits it; elsewhere it adds the IDs in the Ravelin.
            if (!std::exchange(m_f2Edits, false))
                triggerItem(QStringLiteral("AddIDinRavelin1"));
            return;
        case Qt::Key_F3: triggerItem(QStringLiteral("DeleteIDinRavelin1")); return;
        default: break;
        }
    }
    QTableView::keyReleaseEvent(event);
}

} // namespace ravset
