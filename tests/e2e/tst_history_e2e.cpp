// The program against ravset-sim on a pseudo-terminal: a scan and a read fill the archive,
// and "History" on the meter table's context menu, on the row pointed at, shows that meter's
// read-outs with the channel they came by; the radio table's "History" shows the meter of
// the row it was opened on, and the demo Tamrix's radio meters land in the archive.
#include <QAction>
#include <QCheckBox>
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

    // The demo bus's Tamrix on a pseudo-terminal: every radio meter it hears lands in the
    // archive, the encrypted ones decrypted with the keys in their rows' key cells, each
    // telegram kept as received (still encrypted) and no key or plaintext in the log. The
    // radio table's "History" shows a meter's read-outs; for a telegram with a long header
    // it is the meter the values belong to ("Auxiliary ID ").
    void radioMetersLandInTheArchive()
    {
        sim = std::make_unique<testing::SimProcess>();
        QVERIFY(testing::ConnectProgramToSim(*ctx, *sim, testing::SimLink::Pty, dir->filePath(QStringLiteral("ttySIM"))));
        const QMap<QString, QString> keys{{QStringLiteral("31415926"), QStringLiteral("2B7E151628AED2A6ABF7158809CF4F3C")},
                                          {QStringLiteral("99001122"), QStringLiteral("4E5508544202058100DFEFA06B0934A5")},
                                          {QStringLiteral("76543210"), QStringLiteral("000102030405060708090A0B0C0D0E0F")}};
        QVector<QStringList> rows;
        for (auto k = keys.begin(); k != keys.end(); ++k) {
            QStringList cells(RadioTable::Columns, QString());
            cells[RadioTable::ColId] = k.key();
            cells[RadioTable::ColKey] = k.value();
            rows << cells;
        }
        ctx->radioTable.SetImportedRows(rows);
        window->PageControl1->setCurrentWidget(window->TabSheet5);
        TamrixPanel &page = *window->tamrixPanel;
        page.Check_wMbusExists->setChecked(true);
        page.BitBtn26->click();

        // The meters whose values the six demo telegrams carry (two by their long header).
        const QStringList heard{"00112233", "12345678", "31415926", "44556677", "55443322", "76543210"};
        const auto archivedIds = [this] {
            ctx->archive.waitUntilWritten();
            QString error;
            const std::unique_ptr<archive::ArchiveDatabase> reader = ctx->archive.openReader(&error);
            return reader ? reader->meterIds().value_or(QStringList()) : QStringList();
        };
        QTRY_COMPARE_WITH_TIMEOUT(archivedIds(), heard, 20000);
        page.BitBtn26->click();
        QTRY_VERIFY_WITH_TIMEOUT(page.BitBtn26->isEnabled(), 10000);
        QVERIFY(ctx->archive.waitUntilWritten());

        QString error;
        const std::unique_ptr<archive::ArchiveDatabase> reader = ctx->archive.openReader(&error);
        QVERIFY2(reader, qPrintable(error));
        for (const QString &id : heard) {
            archive::ReadingFilter filter;
            filter.meterId = id;
            filter.withTelegrams = true;
            const QList<archive::ArchivedReading> readings = reader->readings(filter).value_or(QList<archive::ArchivedReading>());
            QVERIFY2(!readings.isEmpty(), qPrintable(id));
            const archive::ArchivedReading &r = readings.first();
            QCOMPARE(r.source, archive::Source::Radio);
            QCOMPARE(r.address, std::nullopt);
            QCOMPARE(r.channel, QStringLiteral("the serial port ") + sim->announced);
            QVERIFY2(!r.mainValue.isEmpty() && !r.records.isEmpty(), qPrintable(id));
            QCOMPARE(quint8(r.telegram.front()), quint8(0x68));
            QCOMPARE(quint8(r.telegram.back()), quint8(0x16));
        }
        archive::ReadingFilter mode5;
        mode5.meterId = QStringLiteral("31415926");
        mode5.withTelegrams = true;
        const archive::ArchivedReading decrypted = reader->readings(mode5)->first();
        QCOMPARE(decrypted.mainValue, QStringLiteral("98.765"));
        QCOMPARE(decrypted.mainUnit, QStringLiteral("m3"));
        QVERIFY(!decrypted.telegram.contains(QByteArray::fromHex("0413CD810100"))); // kept encrypted
        for (const QString &line : ctx->log.lines()) {
            QVERIFY2(!line.contains(QStringLiteral("04 13 CD 81 01 00")), qPrintable(line));
            const QString flat = QString(line).remove(QLatin1Char(' '));
            for (const QString &key : keys)
                QVERIFY2(!flat.contains(key, Qt::CaseInsensitive), qPrintable(line));
        }

        RadioGridView &radio = *page.Grid_orvo;
        const int encrypted = ctx->radioTable.RowOfId(QStringLiteral("31415926"));
        historyFromMenu(radio, *radio.ContextMenuOrvo, encrypted, QStringLiteral("HistoryOrvo1"));
        THistory &history = window->historyWindow();
        QTRY_VERIFY(history.isVisible());
        QCOMPARE(history.history().meterId(), QStringLiteral("31415926"));
        QVERIFY(history.history().rowCount() >= 1);
        QCOMPARE(history.history().RowTexts(0).value(1), QStringLiteral("98.765").replace(u'.', DecodeOptions::SystemDecimalSeparator()));
        QCOMPARE(history.history().RowTexts(0).value(2), QStringLiteral("m3"));
        historyFromMenu(radio, *radio.ContextMenuOrvo, ctx->radioTable.RowOfId(QStringLiteral("87654321")),
                        QStringLiteral("HistoryOrvo1"));
        QTRY_COMPARE(history.history().meterId(), QStringLiteral("55443322"));
        QVERIFY(history.history().rowCount() >= 1);
    }
};

QTEST_MAIN(TstHistoryE2e)
#include "tst_history_e2e.moc"
