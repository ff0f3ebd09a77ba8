#include "ui/shell/ColumnFit.h"

#include <QAbstractItemDelegate>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTableView>

namespace ravset {

int ContentWidth(const QTableView &view, int column, int first, int last)
{
    const QAbstractItemModel *model = view.model();
    if (!model)
        return 0;
    if (last < 0 || last >= model->rowCount())
        last = model->rowCount() - 1;
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.font = view.font();
    option.fontMetrics = view.fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    option.decorationSize = QSize();
    int width = 0;
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model->index(row, column);
        if (index.data(Qt::DisplayRole).toString().isEmpty())
            continue;
        if (const QAbstractItemDelegate *delegate = view.itemDelegateForIndex(index))
            width = qMax(width, delegate->sizeHint(option, index).width());
    }
    return width;
}

bool WidenColumnsToContent(QTableView &view, int first, int last, int maxWidth)
{
    bool changed = false;
    for (int c = 0; view.model() && c < view.model()->columnCount(); ++c) {
        const int needed = qMin(maxWidth, qMax(ContentWidth(view, c, first, last),
                                               view.horizontalHeader()->sectionSizeHint(c)));
        if (needed > view.columnWidth(c)) {
            view.setColumnWidth(c, needed);
            changed = true;
        }
    }
    return changed;
}

} // namespace ravset
