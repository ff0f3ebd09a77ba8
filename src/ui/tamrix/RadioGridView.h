#pragma once
#include <QTableView>

class QAction;
class QMenu;

namespace ravset {

class RadioTable;

// `Grid_orvo`: the radio-meter table with a drawn check box in column 0 of every data row
// (a press and release inside the box toggles the row's mark), digits-only editing in the
// number columns, and the pop-up menu `ContextMenuOrvo` on a right click.
class RadioGridView : public QTableView {
    Q_OBJECT
public:
    RadioGridView(RadioTable &table, QWidget *parent = nullptr);

    static constexpr int RowHeight = 18;
    QMenu *ContextMenuOrvo = nullptr;
    QAction *menuAction(const QString &objectName) const;
    // The box of a row's mark: a square as high as the row at the cell's left edge.
    QRect markBox(int dataRow) const;
    // The menu's captions of the language in use ("Detailed report" is the program's own).
    void retranslate();

Q_SIGNALS:
    void selectAllRequested();
    void deselectAllRequested();
    void addRowRequested();
    void deleteRowRequested();
    void clearTableRequested();
    void exportRequested();
    void importRequested();
    // "Detailed report" on the row the right click pointed at.
    void reportRequested(int dataRow);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    RadioTable &m_table;
    int m_pressedRow = 0; // data row of the last press in column 0, 0 for none
};

} // namespace ravset
