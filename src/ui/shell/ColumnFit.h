#pragma once

class QTableView;

namespace ravset {

// The width that shows every cell of `column` whole, as the view's delegate asks for it (its
// margins and any mark it draws included), over the model rows `first` to `last` (-1: to the
// last row). 0 for a column without rows.
int ContentWidth(const QTableView &view, int column, int first = 0, int last = -1);

// Widens the columns of `view` that the cells of model rows `first`..`last` no longer fit
// (never narrower, never wider than `maxWidth`): a grid whose rows come in one by one keeps
// every text whole. Returns whether a column changed.
bool WidenColumnsToContent(QTableView &view, int first, int last, int maxWidth);

} // namespace ravset
