#include "app/AppContext.h"
#include "app/MainWindow.h"
#include "engine/network/MeterTable.h"
#include "engine/shell/ShellContext.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "support/ScriptedPrompter.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace ravset;

// The grid's mouse rules for the selection flags, its keys and its context menu, on the
// table's panel with its labels.
class TstMeterGrid : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<ShellContext> context;
    std::unique_ptr<ScriptedPrompter> prompts;
    MeterTable *table = nullptr;
    MeterTablePanel *panel = nullptr;
    MeterGridView *grid = nullptr;

    QPoint cellCentre(int dataRow) const
    {
        return grid->visualRect(table->index(dataRow - 1, 1)).center();
    }
    void click(int dataRow, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, cellCentre(dataRow));
    }
    // The labels above the table, as the technician reads them.
    QString labels() const
    {
        return panel->Label_id->text() + QLatin1Char(' ') + panel->Label_addr->text() + QLatin1Char(' ')
            + panel->Label_selectedAES->text();
    }
    QList<int> flagged() const
    {
        QList<int> rows;
        for (int r = 1; r < table->gridRowCount(); ++r)
            if (table->RowSelected(r))
                rows << r;
        return rows;
    }

private Q_SLOTS:
    void init()
    {
        context = std::make_unique<ShellContext>(dir.filePath(QStringLiteral("ravset")));
        prompts = std::make_unique<ScriptedPrompter>();
        context->prompter = prompts.get();
        table = new MeterTable;
        QVector<QStringList> rows;
        for (int i = 1; i <= 5; ++i)
            rows.append({QStringLiteral("0000000%1").arg(i), QString::number(i * 10)});
        table->SetDataRows(rows, false);
        table->SetCell(4, MeterTable::ColAesKey, QStringLiteral("00112233445566778899AABBCCDDEEFF"));
        panel = new MeterTablePanel(*context, *table);
        grid = panel->Grid_bmeters;
        // Wide enough for every column at its designed width.
        panel->resize(1500, 400);
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
    }
    void cleanup()
    {
        delete panel;
        delete table;
        context.reset();
    }

    void clickSelectsOneRowAndFocusesIt()
    {
        click(2);
        click(4);
        QCOMPARE(flagged(), (QList<int>{4}));
        QCOMPARE(table->CurrentRow(), 4);
        QCOMPARE(table->SelectedAddress(), QStringLiteral("40"));
    }

    void ctrlClickToggles()
    {
        click(2);
        click(4, Qt::ControlModifier);
        QCOMPARE(flagged(), (QList<int>{2, 4}));
        click(2, Qt::ControlModifier);
        QCOMPARE(flagged(), (QList<int>{4}));
    }

    void titleRowOrEmptySpaceDeselects_data()
    {
        QTest::addColumn<bool>("onTitle");
        QTest::newRow("title row") << true;
        QTest::newRow("below the rows") << false;
    }
    void titleRowOrEmptySpaceDeselects()
    {
        QFETCH(bool, onTitle);
        click(1);
        click(3, Qt::ControlModifier);
        if (onTitle)
            QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
        else
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, QPoint(20, grid->viewport()->height() - 3));
        QVERIFY(flagged().isEmpty());
    }

    void doubleClickThenReleaseSelectsAll()
    {
        const QPoint idCell = grid->visualRect(table->index(1, MeterTable::ColId)).center();
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, idCell);
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, idCell);
        QCOMPARE(flagged(), (QList<int>{1, 2, 3, 4, 5}));
        QVERIFY(!grid->findChild<QLineEdit *>()); // no cell but the address is edited
        click(5); // the pending mark was consumed
        QCOMPARE(flagged(), (QList<int>{5}));
    }

    // The address column is edited in place, by F2 or a double-click, with the table file's
    // check; what it refuses is said and leaves the cell as it was. F2 elsewhere still adds
    // the IDs in the Ravelin, and the other columns stay read-only.
    void addressEditedInPlace_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("cell"); // after the edit
        QTest::addColumn<QString>("refusal"); // empty: none
        QTest::newRow("F2, new address") << "F2" << "7" << "7" << "";
        QTest::newRow("double-click, new address") << "double-click" << "250" << "250" << "";
        QTest::newRow("emptied") << "F2" << "" << "" << "";
        QTest::newRow("too large, kept as typed and refused") << "F2" << "300" << "30"
                                                              << "the address \"300\" is no primary address (0 to 255)";
        QTest::newRow("four digits") << "double-click" << "1000" << "30"
                                     << "the address \"1000\" is no primary address (0 to 255)";
    }
    void addressEditedInPlace()
    {
        QFETCH(QString, how);
        QFETCH(QString, typed);
        QFETCH(QString, cell);
        QFETCH(QString, refusal);
        QSignalSpy refused(grid, &MeterGridView::addressEditRefused);
        QSignalSpy added(grid->menuAction(QStringLiteral("AddIDinRavelin1")), &QAction::triggered);
        click(3);
        const QModelIndex address = table->index(2, MeterTable::ColAddress);
        if (how == QLatin1String("F2")) {
            grid->setCurrentIndex(address);
            QTest::keyClick(grid, Qt::Key_F2);
        } else {
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(address).center());
        }
        auto *editor = grid->findChild<QLineEdit *>(QStringLiteral("Edit_address"));
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->text(), QStringLiteral("30"));
        editor->selectAll();
        QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClicks(editor, typed + QStringLiteral("x")); // a letter is swallowed
        QCOMPARE(editor->text(), typed);
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_VERIFY(!grid->findChild<QLineEdit *>(QStringLiteral("Edit_address"))); // committed and closed
        QCOMPARE(table->Cell(3, MeterTable::ColAddress), cell);
        QCOMPARE(refused.count(), refusal.isEmpty() ? 0 : 1);
        QCOMPARE(prompts->asked.size(), refusal.isEmpty() ? 0 : 1);
        if (!refusal.isEmpty())
            QCOMPARE(prompts->asked.at(0).text, QStringLiteral("The address was not changed: %1.").arg(refusal));
        QCOMPARE(added.count(), 0);
        // The selected meter follows its row.
        QCOMPARE(table->SelectedAddress(), cell.isEmpty() ? QStringLiteral("256") : cell);
        // Elsewhere F2 adds the IDs in the Ravelin, and no other column opens an editor.
        grid->setCurrentIndex(table->index(2, MeterTable::ColId));
        QTest::keyClick(grid, Qt::Key_F2);
        QCOMPARE(added.count(), 1);
        QVERIFY(!(table->flags(table->index(2, MeterTable::ColId)) & Qt::ItemIsEditable));
        QVERIFY(!(table->flags(table->index(2, MeterTable::ColValue)) & Qt::ItemIsEditable));
    }

    void keys()
    {
        click(3);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(table->gridRowCount(), 5);
        QCOMPARE(table->Cell(3, 0), QStringLiteral("00000004"));

        QSignalSpy exports(grid, &MeterGridView::exportRequested);
        QSignalSpy imports(grid, &MeterGridView::importRequested);
        QSignalSpy fullReads(grid, &MeterGridView::fullReadRequested);
        QSignalSpy aes(grid->menuAction(QStringLiteral("SetAESkey1")), &QAction::triggered);
        QTest::keyClick(grid, Qt::Key_S, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_L, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(grid, Qt::Key_F1);
        QCOMPARE(exports.count(), 1);
        QCOMPARE(imports.count(), 1);
        QCOMPARE(aes.count(), 1);
        QCOMPARE(fullReads.count(), 1);
        QVERIFY(flagged() == QList<int>{3}); // Ctrl+A is not "select all" here
    }

    void contextMenuItems()
    {
        const QStringList names{"Readselected1", "Readallmeters1", "Fullread1", "Celartable1",
                                "SaveExport1", "Importfile1", "Deleteselectedrow1", "Addrowintable1",
                                "AddIDinRavelin1", "DeleteIDinRavelin1", "SetAESkey1",
                                "EnterAES128key1", "ReadAESkey1"};
        QStringList present;
        for (QAction *a : grid->contextMenu()->actions())
            present << a->objectName();
        QCOMPARE(present, names);
        click(2);
        grid->menuAction(QStringLiteral("Addrowintable1"))->trigger();
        QCOMPARE(table->gridRowCount(), 7);
        QCOMPARE(table->Cell(3, 0), QString());
        grid->menuAction(QStringLiteral("Celartable1"))->trigger();
        QCOMPARE(table->gridRowCount(), 2);
    }

    // Flagged rows in white on the highlight colour, every other data row (the focused one
    // too) black on white, the text from the cell's left edge.
    void paintsFlagsNotFocus()
    {
        table->SetRowSelected(2, true);
        grid->setCurrentIndex(table->index(2, 0)); // data row 3 has the focus, no flag
        const QImage image = grid->viewport()->grab().toImage();
        const QColor highlight = grid->palette().color(QPalette::Active, QPalette::Highlight);
        const auto cellPixels = [&](int dataRow) {
            QRect cell = grid->visualRect(table->index(dataRow - 1, 0));
            cell.setSize(cell.size() * image.devicePixelRatio());
            cell.moveTopLeft(cell.topLeft() * image.devicePixelRatio());
            return cell.adjusted(0, 0, -1, -1); // the grid line is not the cell's
        };
        struct Ink { QColor background; bool white = false; bool dark = false; int left = 1 << 30; };
        const auto inkOf = [&](int dataRow) {
            const QRect cell = cellPixels(dataRow);
            Ink ink;
            ink.background = image.pixelColor(cell.right() - 1, cell.bottom() - 1);
            for (int y = cell.top(); y < cell.bottom(); ++y)
                for (int x = cell.left(); x < cell.right(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c == ink.background)
                        continue;
                    ink.left = qMin(ink.left, x - cell.left());
                    ink.white |= c == QColor(Qt::white);
                    ink.dark |= qGray(c.rgb()) < 80;
                }
            return ink;
        };
        const Ink flaggedRow = inkOf(2);
        QCOMPARE(flaggedRow.background, highlight);
        QVERIFY(flaggedRow.white);
        for (int row : {1, 3}) {
            const Ink plain = inkOf(row);
            QCOMPARE(plain.background, QColor(Qt::white));
            QVERIFY(plain.dark);
            QVERIFY2(plain.left <= 2, "text starts at the cell's left edge");
        }
    }

    void columnWidthsSurviveTableCommands()
    {
        QCOMPARE(grid->columnWidth(2), grid->FitWidth(2));
        const int idWidth = grid->columnWidth(0);
        const int modelWidth = grid->columnWidth(11);
        grid->setColumnWidth(2, 120); // the user narrows the key column
        click(2);
        table->DeleteCurrentRow();
        table->ClearTable();
        table->SetDataRows({{"a", "1"}}, false);
        QCOMPARE(grid->columnWidth(2), 120);
        QCOMPARE(grid->columnWidth(0), idWidth);
        table->SetExtraColumnCount(1);
        QCOMPARE(grid->columnWidth(2), 120);
        QCOMPARE(grid->columnWidth(11), modelWidth);
        QCOMPARE(grid->columnWidth(12), grid->FitWidth(12)); // the new column fits its content
    }

    // Keys that move the current cell to another row highlight that row alone, and the
    // labels show its meter (row 4 holds a key).
    void keysMoveHighlightAndLabels_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("row");
        QTest::newRow("down") << 2 << int(Qt::Key_Down) << 0 << 3;
        QTest::newRow("down onto the row with a key") << 3 << int(Qt::Key_Down) << 0 << 4;
        QTest::newRow("up") << 2 << int(Qt::Key_Up) << 0 << 1;
        QTest::newRow("page down") << 2 << int(Qt::Key_PageDown) << 0 << 5;
        QTest::newRow("Ctrl+Home") << 4 << int(Qt::Key_Home) << int(Qt::ControlModifier) << 1;
        QTest::newRow("up at the top stays") << 1 << int(Qt::Key_Up) << 0 << 1;
    }
    void keysMoveHighlightAndLabels()
    {
        QFETCH(int, start);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, row);
        click(start);
        QTest::keyClick(grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(flagged(), QList<int>{row});
        QCOMPARE(table->CurrentRow(), row);
        const QString aes = row == 4 ? QStringLiteral("AES: 00112233445566778899AABBCCDDEEFF") : QString();
        QCOMPARE(labels(), QStringLiteral("ID:0000000%1 Addr.:%2 %3").arg(row).arg(row * 10).arg(aes));
    }

    // The menu opens on the row pointed at: it is the current row (labels included) when the
    // menu shows, and "Delete selected row" deletes it.
    void rightClickMakesTheRowCurrent_data()
    {
        QTest::addColumn<QList<int>>("clicked"); // plain click on the first, Ctrl+click on the others
        QTest::addColumn<int>("pointed");        // 0: below the rows
        QTest::addColumn<int>("current");
        QTest::addColumn<QList<int>>("flaggedAfter");
        QTest::newRow("row not highlighted") << QList<int>{2} << 4 << 4 << QList<int>{4};
        QTest::newRow("one of the highlighted rows") << QList<int>{4, 2} << 4 << 4 << QList<int>{2, 4};
        QTest::newRow("below the rows") << QList<int>{2} << 0 << 2 << QList<int>{2};
    }
    void rightClickMakesTheRowCurrent()
    {
        QFETCH(QList<int>, clicked);
        QFETCH(int, pointed);
        QFETCH(int, current);
        QFETCH(QList<int>, flaggedAfter);
        for (int i = 0; i < clicked.size(); ++i)
            click(clicked[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
        int currentAtMenu = -1;
        QString labelsAtMenu;
        connect(grid->contextMenu(), &QMenu::aboutToShow, this, [&] {
            currentAtMenu = table->CurrentRow();
            labelsAtMenu = labels();
        });
        const QPoint at = pointed ? cellCentre(pointed) : QPoint(20, grid->viewport()->height() - 3);
        QTest::mousePress(grid->viewport(), Qt::RightButton, {}, at);
        QTRY_VERIFY(grid->contextMenu()->isVisible());
        QCOMPARE(currentAtMenu, current);
        QVERIFY2(labelsAtMenu.startsWith(QStringLiteral("ID:0000000%1 Addr.:%2 ").arg(current).arg(current * 10)),
                 qPrintable(labelsAtMenu));
        QCOMPARE(flagged(), flaggedAfter);
        grid->menuAction(QStringLiteral("Deleteselectedrow1"))->trigger();
        grid->contextMenu()->hide();
        QCOMPARE(table->Cell(current, 0), QStringLiteral("0000000%1").arg(current + 1));
    }

    void clearTableClearsTheLabels_data()
    {
        QTest::addColumn<bool>("button");
        QTest::newRow("button") << true;
        QTest::newRow("menu item") << false;
    }
    void clearTableClearsTheLabels()
    {
        QFETCH(bool, button);
        click(4);
        QCOMPARE(labels(), QStringLiteral("ID:00000004 Addr.:40 AES: 00112233445566778899AABBCCDDEEFF"));
        if (button)
            panel->Butt_clear_grid->click();
        else
            grid->menuAction(QStringLiteral("Celartable1"))->trigger();
        QCOMPARE(labels(), QStringLiteral("ID: Addr.: "));
        QCOMPARE(table->SelectedAddress(), QStringLiteral("256"));
        QCOMPARE(table->CurrentRow(), 0);
    }

    // Until the user sizes a column, every column shows its title and every cell whole (a
    // reading placed later widens its columns); the last one fills the room left, and a grid
    // too narrow for them scrolls sideways instead of cutting the eighth digit of an ID.
    void columnsFitTheirContent_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("wide") << 1500 << false;
        QTest::newRow("narrow") << 500 << true;
    }
    void columnsFitTheirContent()
    {
        QFETCH(int, width);
        QFETCH(bool, scrolls);
        MeterReading reading;
        reading.id = QStringLiteral("13300013");
        reading.address = 13;
        reading.value = QStringLiteral("1234567.125");
        reading.medium = QStringLiteral("Heat (return temperature)");
        reading.model = QStringLiteral("VORN-5 rev. 2 (with the long name)");
        table->PlaceReading(reading, PlacementMode::Append, QDateTime(QDate(2025, 12, 21), QTime(10, 22, 26)));
        panel->resize(width, 400);
        QTRY_COMPARE(grid->horizontalScrollBar()->isVisible(), scrolls);
        const QFontMetrics fm = grid->fontMetrics();
        const QHeaderView *header = grid->horizontalHeader();
        for (int c = 0; c < table->columnCount(); ++c) {
            QVERIFY2(grid->columnWidth(c) >= header->sectionSizeHint(c), qPrintable(QString::number(c)));
            for (int r = 1; r < table->gridRowCount(); ++r)
                QVERIFY2(grid->columnWidth(c) > fm.horizontalAdvance(table->Cell(r, c)),
                         qPrintable(QStringLiteral("row %1, column %2").arg(r).arg(c)));
        }
        if (!scrolls) // the last column ends at the grid's edge
            QCOMPARE(header->length(), grid->viewport()->width());
        // Emptied, the columns go back to their titles.
        table->ClearTable();
        QCOMPARE(grid->columnWidth(MeterTable::ColMedium), header->sectionSizeHint(MeterTable::ColMedium));
    }

    void columnsFitTheDefaultWindow()
    {
        AppContext app(dir.filePath(QStringLiteral("program")));
        MainWindow window(app);
        window.show(); // at its default size
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        MeterGridView *table = window.meterTablePanel->Grid_bmeters;
        QTRY_COMPARE(table->horizontalHeader()->length(), table->viewport()->width());
        QVERIFY(!table->horizontalScrollBar()->isVisible());
        for (int c = 0; c < table->model()->columnCount(); ++c)
            QVERIFY(table->columnWidth(c) >= table->horizontalHeader()->sectionSizeHint(c));
    }

    void programFocusFollowsPlacement()
    {
        MeterReading r;
        r.id = QStringLiteral("99999999");
        r.address = 30;
        table->PlaceReading(r, PlacementMode::ByAddress);
        QCOMPARE(grid->currentIndex().row(), 2);
        QCOMPARE(table->CurrentRow(), 3);
    }
};

QTEST_MAIN(TstMeterGrid)
#include "tst_metergrid.moc"
