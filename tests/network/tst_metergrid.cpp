#include "engine/network/MeterTable.h"
#include "ui/network/MeterGridView.h"

#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using namespace ravset;

// The grid's mouse rules for the selection flags, its keys and its context menu.
class TestMeterGrid : public QObject {
    Q_OBJECT

    MeterTable *table = nullptr;
    MeterGridView *grid = nullptr;

    QPoint cellCentre(int dataRow) const
    {
        return grid->visualRect(table->index(dataRow - 1, 1)).center();
    }
    void click(int dataRow, Qt::KeyboardModifiers mods = {})
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, mods, cellCentre(dataRow));
    }
    QList<int> flagged() const
    {
        QList<int> rows;
        for (int r = 1; r < table->RowCount(); ++r)
            if (table->RowSelected(r))
                rows << r;
        return rows;
    }

private Q_SLOTS:
    void init()
    {
        table = new MeterTable;
        QVector<QStringList> rows;
        for (int i = 1; i <= 5; ++i)
            rows.append({QStringLiteral("0000000%1").arg(i), QString::number(i * 10)});
        table->SetDataRows(rows, false);
        grid = new MeterGridView(table);
        grid->resize(900, 400);
        grid->show();
        QVERIFY(QTest::qWaitForWindowExposed(grid));
    }
    void cleanup()
    {
        delete grid;
        delete table;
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
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cellCentre(2));
        QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, cellCentre(2));
        QCOMPARE(flagged(), (QList<int>{1, 2, 3, 4, 5}));
        click(5); // the pending mark was consumed
        QCOMPARE(flagged(), (QList<int>{5}));
    }

    void keys()
    {
        click(3);
        QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
        QCOMPARE(table->RowCount(), 5);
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
        QCOMPARE(table->RowCount(), 7);
        QCOMPARE(table->Cell(3, 0), QString());
        grid->menuAction(QStringLiteral("Celartable1"))->trigger();
        QCOMPARE(table->RowCount(), 2);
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
        QCOMPARE(grid->columnWidth(2), 330);
        grid->setColumnWidth(2, 120); // the user narrows the key column
        click(2);
        table->DeleteCurrentRow();
        table->ClearTable();
        table->SetDataRows({{"a", "1"}}, false);
        QCOMPARE(grid->columnWidth(2), 120);
        QCOMPARE(grid->columnWidth(0), 101);
        table->SetExtraColumnCount(1);
        QCOMPARE(grid->columnWidth(2), 120);
        QCOMPARE(grid->columnWidth(12), 64);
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

QTEST_MAIN(TestMeterGrid)
#include "tst_metergrid.moc"
