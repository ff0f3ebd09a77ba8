// The program against ravset-sim on a pseudo-terminal: a scan and a read fill the archive,
// and "History" on the meter table's context menu, on the row pointed at, shows that meter's
// read-outs with the channel they came by; the radio table's "History" shows the meter of
// the row it was opened on.
#include <QAction>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "app/AppContext.h"
#include "app/MainWindow.h"
#include "archive/ArchiveFixtures.h"
#include "engine/archive/MeterHistory.h"
#include "support/ProgramE2e.h"
#include "ui/archive/THistory.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/SearchPanel.h"
#include "ui/tamrix/RadioGridView.h"
#include "ui/tamrix/TamrixPanel.h"

using namespace ravset;

class TstHistoryE2e : public QObject, testing::ProgramE2e {
    Q_OBJECT

    MeterGridView &grid() const { return *window->meterTablePanel->Grid_bmeters; }

    // A right click on a data row's ID cell of `view`, then the context menu's item.
    static void historyFromMenu(QTableView &view, QMenu &menu, int dataRow, const QString &item)
    {
        const QRect cell = view.visualRect(view.model()->index(dataRow - 1, 0));
        QTest::mouseClick(view.viewport(), Qt::RightButton, {}, cell.center());
        QTRY_VERIFY(menu.isVisible());
        QAction *action = menu.findChild<QAction *>(item);
        QVERIFY(action);
        action->trigger();
        menu.hide();
    }

private Q_SLOTS:
    void init() { QVERIFY(startProgram()); }
    void cleanup() { stopProgram(); }

    void meterTableHistory()
    {
        sim = std::make_unique<testing::SimProcess>();
        const QString pty = dir->filePath(QStringLiteral("ttySIM"));
        QVERIFY(testing::ConnectProgramToSim(*ctx, *sim, testing::SimLink::Pty, pty));
        window->searchPanel->UD_address_min->setValue(1);
        window->searchPanel->UD_address_max->setValue(3);
        prompts->answers.enqueue(QMessageBox::Yes);
        QTest::mouseClick(window->searchPanel->Butt_find_primary, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ctx->scan.running(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->scan.running(), 30000);
        QCOMPARE(ctx->meterTable.Cell(2, MeterTable::ColId), QStringLiteral("21400002"));

        // Meter 2 read once more: its second read-out.
        const QRect second = grid().visualRect(ctx->meterTable.index(1, 1));
        QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseClick(window->meterTablePanel->Butt_readonce, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ctx->singleRead.running(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!ctx->singleRead.running(), 10000);
        QVERIFY(ctx->archive.waitUntilWritten());

        // The menu on row 2, while row 1 is current.
        grid().setCurrentIndex(ctx->meterTable.index(0, 1));
        historyFromMenu(grid(), *grid().contextMenu(), 2, QStringLiteral("History1"));
        THistory &history = window->historyWindow();
        QTRY_VERIFY(history.isVisible());
        QCOMPARE(history.history().meterId(), QStringLiteral("21400002"));
        QCOMPARE(history.history().rowCount(), 2);
        QCOMPARE(history.line()->count(), 2); // its energy in MJ, twice
        const QStringList row = history.history().RowTexts(1);
        QCOMPARE(row.value(3), QStringLiteral("the serial port ") + sim->announced); // the device the simulator serves
        QCOMPARE(row.value(4), QStringLiteral("2"));
        QCOMPARE(row.value(1), ctx->meterTable.Cell(2, MeterTable::ColValue));
    }

    void radioTableHistory()
    {
        const QString radioId = QStringLiteral("12345678");
        archive::ArchivedReading heard = testing::HeatReading(radioId, QDateTime::currentMSecsSinceEpoch(), 42);
        heard.source = archive::Source::Radio;
        heard.address.reset();
        ctx->archive.Store(heard);
        QVERIFY(ctx->archive.waitUntilWritten());
        tamrix::RadioRow other;
        other.id = QStringLiteral("87654321");
        tamrix::RadioRow row;
        row.id = radioId;
        QVERIFY(ctx->radioTable.PlaceRadioRow(other));
        QVERIFY(ctx->radioTable.PlaceRadioRow(row));
        window->PageControl1->setCurrentWidget(window->TabSheet5);
        RadioGridView &radio = *window->tamrixPanel->Grid_orvo;
        QTRY_VERIFY(radio.isVisible());
        historyFromMenu(radio, *radio.ContextMenuOrvo, 2, QStringLiteral("HistoryOrvo1"));
        THistory &history = window->historyWindow();
        QTRY_VERIFY(history.isVisible());
        QCOMPARE(history.history().meterId(), radioId);
        QCOMPARE(history.history().rowCount(), 1);
        QCOMPARE(history.history().RowTexts(0).value(4), QString()); // a radio meter has no address
    }
};

QTEST_MAIN(TstHistoryE2e)
#include "tst_history_e2e.moc"
