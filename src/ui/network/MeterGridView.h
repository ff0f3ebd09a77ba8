#pragma once
#include <QHash>
#include <QTableView>

class QAction;
class QMenu;

namespace ravset {

class MeterTable;

// The meter table's grid `Grid_bmeters`. It paints the selection flags itself (the
// grid's own selection and focus highlight are not shown), applies the mouse rules for
// the flags, and turns the table's keys and context menu into requests. Commands that
// belong to other features are exposed as actions for them to connect.
class MeterGridView : public QTableView {
    Q_OBJECT
public:
    explicit MeterGridView(MeterTable *table, QWidget *parent = nullptr);

    MeterTable *table() const { return m_table; }
    QMenu *contextMenu() const { return m_menu; }
    // The context menu's items by their object names ("Readselected1", "SetAESkey1", ...).
    QAction *menuAction(const QString &objectName) const { return m_actions.value(objectName); }

    // The width that shows a column's title and every cell of it whole (a little room after
    // the text included), but no more than MaxFitWidth: until the user sizes a column, each
    // has this width, the last one stretching over the room that is left, and the grid
    // scrolls sideways where the columns need more than its width.
    int FitWidth(int column) const;
    static constexpr int MaxFitWidth = 480; // a long imported text does not push the rest away

Q_SIGNALS:
    void readSelectedRequested();
    void readAllRequested();
    void fullReadRequested();
    void exportRequested();
    void importRequested();
    // Ctrl+F: "Send table with meters in Ravelin" (not in the context menu). The other keys
    // trigger their context-menu items.
    void sendTableToRavelinRequested();
    // An edit of the address column was refused: what was typed and why; the cell is as it was.
    void addressEditRefused(const QString &typed, const QString &reason);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void triggerItem(const QString &objectName);
    QAction *addMenuItem(const QString &objectName, const QString &caption);
    void buildContextMenu();
    void releaseAt(int dataRow, bool ctrl);
    // Clears every flag and sets the one of `dataRow` (none for 0).
    void selectOnly(int dataRow);
    void openContextMenu(const QPoint &globalPos);
    void applyColumnWidths();
    void fitColumns();
    // Widens the columns whose cells in these rows need more room (a reading placed).
    void widenFor(const QModelIndex &topLeft, const QModelIndex &bottomRight);
    void setFitWidths();
    void fitTitles();

    MeterTable *m_table;
    QMenu *m_menu = nullptr;
    QHash<QString, QAction *> m_actions;
    QList<int> m_widths; // column widths kept across a model reset (-1: the fit width)
    QList<int> m_fit;    // FitWidth of every column, as last measured
    bool m_userSizedColumns = false; // the user resized a column: widths are theirs from then on
    bool m_applyingWidths = false;
    bool m_doubleClickPending = false;
    bool m_followingModel = false;
    bool m_f2Edits = false; // the F2 pressed now opened an address editor, so its release adds no ID
};

} // namespace ravset
