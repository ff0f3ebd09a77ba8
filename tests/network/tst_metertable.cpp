#include "engine/network/MeterTable.h"
#include "engine/shell/Translation.h"

#include <QSignalSpy>
#include <QTest>

using namespace ravset;

namespace {
MeterReading reading(const QString &id, int address, const QString &value = QStringLiteral("1.000"))
{
    MeterReading r;
    r.id = id;
    r.address = address;
    r.manufacturer = QStringLiteral("QVX");
    r.value = value;
    r.unit = QStringLiteral("m3");
    r.medium = QStringLiteral("Water");
    r.status = QStringLiteral("00");
    r.pulse = QStringLiteral("10ms");
    r.model = QStringLiteral("VORN-5");
    return r;
}

// A table with one meter per data row, ids 0000000n, addresses as given, no growth row.
void fill(MeterTable &table, const QList<int> &addresses)
{
    QVector<QStringList> rows;
    for (int i = 0; i < addresses.size(); ++i)
        rows.append({QStringLiteral("%1").arg(i + 1, 8, 10, QLatin1Char('0')),
                     addresses[i] < 0 ? QString() : QString::number(addresses[i]),
                     QStringLiteral("key%1").arg(i + 1)});
    table.SetDataRows(rows, false);
}

const QDateTime when(QDate(2026, 12, 20), QTime(13, 45, 7));
} // namespace

class TstMeterTable : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithOneEmptyRowAndTitles()
    {
        MeterTable t;
        QCOMPARE(t.gridRowCount(), 2);
        QCOMPARE(t.columnCount(), 12);
        QCOMPARE(t.Cell(0, 3), QStringLiteral("Mfr. "));
        QCOMPARE(t.SelectedAddress(), QStringLiteral("256"));
        QCOMPARE(t.LabelAddrText(), QStringLiteral("Addr.:"));
        Translation italian;
        QVERIFY(italian.setItalian(true));
        t.Retitle();
        QCOMPARE(t.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Consumo "));
        QVERIFY(italian.setItalian(false));
        t.Retitle();
        QCOMPARE(t.headerData(6, Qt::Horizontal).toString(), QStringLiteral("Medium "));
        t.SetExtraColumnCount(3);
        QCOMPARE(t.columnCount(), 15);
        QCOMPARE(t.Cell(0, 14), QString());
    }

    // Every meter of a bus gets a row of its own; once the table is full a reading that
    // needs a new row is refused, and no meter's row is written over.
    void appendFillsTheTableAndRefusesWhenFull_data()
    {
        QTest::addColumn<PlacementMode>("mode");
        QTest::addColumn<int>("readings");
        QTest::newRow("a bus of 250 meters") << PlacementMode::Append << 250;
        QTest::newRow("a full table, scan") << PlacementMode::Append << MeterTable::MaxRows + 5;
        QTest::newRow("a full table, search") << PlacementMode::ById << MeterTable::MaxRows + 5;
    }
    void appendFillsTheTableAndRefusesWhenFull()
    {
        QFETCH(PlacementMode, mode);
        QFETCH(int, readings);
        MeterTable t;
        const int fits = MeterTable::MaxRows - 1;
        for (int i = 0; i < readings; ++i) {
            const bool placed = t.PlaceReading(reading(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), i % 251), mode, when);
            QCOMPARE(placed, i < fits);
        }
        const int kept = qMin(readings, fits);
        QCOMPARE(t.gridRowCount(), qMin(readings + 2, MeterTable::MaxRows));
        for (int r = 1; r <= kept; ++r)
            QCOMPARE(t.Cell(r, 0), QStringLiteral("%1").arg(r - 1, 8, 10, QLatin1Char('0')));
        // A meter already listed is still read again in its own row.
        QVERIFY(t.PlaceReading(reading(QStringLiteral("00000007"), 7, QStringLiteral("9.5")), PlacementMode::ById, when));
        QCOMPARE(t.Cell(8, MeterTable::ColValue), QStringLiteral("9.5"));
        QCOMPARE(t.gridRowCount(), qMin(readings + 2, MeterTable::MaxRows));
    }

    // An ID two or more meters answer as: a row of its own with the note, or the note on the
    // rows that already hold it; a full table refuses a new row.
    void sharedIdIsListedWithANote()
    {
        MeterTable t;
        fill(t, {1, 2});
        QVERIFY(t.ListSharedId(QStringLiteral("12345678")));
        QCOMPARE(t.gridRowCount(), 5);
        QCOMPARE(t.Cell(2, MeterTable::ColId), QStringLiteral("00000002"));
        QCOMPARE(t.Cell(3, MeterTable::ColId), QStringLiteral("12345678"));
        QCOMPARE(t.Cell(3, MeterTable::ColModel), MeterTable::SharedIdNote);
        QVERIFY(t.ListSharedId(QStringLiteral("00000001")));
        QCOMPARE(t.gridRowCount(), 5);
        QCOMPARE(t.Cell(1, MeterTable::ColModel), MeterTable::SharedIdNote);
        QCOMPARE(t.Cell(1, MeterTable::ColAddress), QStringLiteral("1"));
        MeterTable full;
        for (int i = 0; i < MeterTable::MaxRows - 1; ++i)
            full.PlaceReading(reading(QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')), i % 251), PlacementMode::Append, when);
        QVERIFY(!full.ListSharedId(QStringLiteral("99999999")));
        QCOMPARE(full.Cell(MeterTable::MaxRows - 1, 0), QStringLiteral("%1").arg(MeterTable::MaxRows - 2, 8, 10, QLatin1Char('0')));
    }

    // An imported table ends without an empty row: a scan that keeps it adds its meters
    // after the imported ones and never writes over the last of them.
    void appendOnImportedTableAddsARow()
    {
        MeterTable t;
        fill(t, {1, 2, 3});
        QVERIFY(t.PlaceReading(reading(QStringLiteral("12345678"), 9), PlacementMode::Append, when));
        QCOMPARE(t.gridRowCount(), 6);
        QCOMPARE(t.Cell(3, 0), QStringLiteral("00000003"));
        QCOMPARE(t.Cell(4, 0), QStringLiteral("12345678"));
        QCOMPARE(t.Cell(4, 1), QStringLiteral("9"));
        QCOMPARE(t.Cell(5, 0), QString());
    }

    void placementWritesFieldsButNeverKeyColumn()
    {
        MeterTable t;
        t.SetExtraColumnCount(1);
        fill(t, {5});
        t.SetCell(1, 12, QStringLiteral("extra"));
        t.PlaceReading(reading(QStringLiteral("00000001"), 5, QStringLiteral("-1.5")), PlacementMode::ByAddress, when);
        const QStringList row = t.Row(1);
        QCOMPARE(row[2], QStringLiteral("key1"));
        QCOMPARE(row[3], QStringLiteral("QVX"));
        QCOMPARE(row[4], QStringLiteral("-1.5"));
        QCOMPARE(row[5], QStringLiteral("m3"));
        QCOMPARE(row[6], QStringLiteral("Water"));
        QCOMPARE(row[7], MeterTable::ReadingTimeText(when.time()));
        QVERIFY(row[7].contains(QStringLiteral("45")));
        QCOMPARE(row[8], MeterTable::ReadingDateText(when.date()));
        QCOMPARE(row[9], QStringLiteral("00"));
        QCOMPARE(row[10], QStringLiteral("10ms"));
        QCOMPARE(row[11], QStringLiteral("VORN-5"));
        QCOMPARE(row[12], QStringLiteral("extra"));
    }

    void byAddress_data()
    {
        QTest::addColumn<QList<int>>("addresses");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QList<int>>("writtenRows");
        QTest::addColumn<int>("focusedRow");
        QTest::newRow("no row holds it") << QList<int>{1, 2, 3} << 7 << QList<int>{} << 0;
        QTest::newRow("one row") << QList<int>{1, 2, 3} << 2 << QList<int>{2} << 2;
        QTest::newRow("two rows, last focused") << QList<int>{4, 2, 4, 3} << 4 << QList<int>{1, 3} << 3;
    }
    void byAddress()
    {
        QFETCH(QList<int>, addresses);
        QFETCH(int, answer);
        QFETCH(QList<int>, writtenRows);
        QFETCH(int, focusedRow);
        MeterTable t;
        fill(t, addresses);
        const int rowsBefore = t.gridRowCount();
        t.PlaceReading(reading(QStringLiteral("ABCDEF01"), answer), PlacementMode::ByAddress, when);
        QCOMPARE(t.gridRowCount(), rowsBefore);
        for (int r = 1; r < t.gridRowCount(); ++r)
            QCOMPARE(t.Cell(r, 0) == QStringLiteral("ABCDEF01"), writtenRows.contains(r));
        QCOMPARE(t.CurrentRow(), focusedRow);
        if (focusedRow) {
            QCOMPARE(t.SelectedAddress(), QString::number(answer));
            QCOMPARE(t.LabelIdText(), QStringLiteral("ID:ABCDEF01"));
        }
    }

    void byIdOverwritesMatchesOrAppends()
    {
        MeterTable t;
        fill(t, {1, 2});
        t.SetCell(2, 0, QStringLiteral("00000001")); // two rows with the same number
        t.PlaceReading(reading(QStringLiteral("00000001"), 40), PlacementMode::ById, when);
        QCOMPARE(t.gridRowCount(), 3);
        QCOMPARE(t.Cell(1, 1), QStringLiteral("40"));
        QCOMPARE(t.Cell(2, 1), QStringLiteral("40"));
        t.PlaceReading(reading(QStringLiteral("77777777"), 41), PlacementMode::ById, when);
        QCOMPARE(t.gridRowCount(), 5);
        QCOMPARE(t.Cell(2, 0), QStringLiteral("00000001")); // the last row's meter stays
        QCOMPARE(t.Cell(3, 0), QStringLiteral("77777777")); // in a row of its own
        QCOMPARE(t.Cell(4, 0), QString());
    }

    void showSelectedMeterWildcardIdDropsAddress()
    {
        MeterTable t;
        fill(t, {3});
        t.SetSelectedMeter(QStringLiteral("FFFFFFFF"), QStringLiteral("3"));
        t.ShowSelectedMeter();
        QCOMPARE(t.SelectedAddress(), QStringLiteral("256"));
        QCOMPARE(t.LabelAddrText(), QStringLiteral("Addr.:"));
        QCOMPARE(t.LabelIdText(), QStringLiteral("ID:FFFFFFFF"));
        QCOMPARE(t.CurrentRow(), 0); // no row holds "256": the focus stays
        t.SetSelectedMeter(QStringLiteral("12"), QString());
        t.ShowSelectedMeter();
        QCOMPARE(t.SelectedAddress(), QStringLiteral("256"));
    }

    void focusHandlerSetsSelectedMeterAndLabels()
    {
        MeterTable t;
        fill(t, {12, -1});
        t.SetCell(1, 0, QStringLiteral("123456789")); // longer than 8 characters
        QSignalSpy fields(&t, &MeterTable::focusedMeterFields);
        t.FocusCell(4, 1);
        QCOMPARE(t.CurrentColumn(), 4);
        QCOMPARE(t.SelectedId(), QStringLiteral("12345678"));
        QCOMPARE(t.LabelAddrText(), QStringLiteral("Addr.:12"));
        QCOMPARE(t.LabelSelectedAesText(), QStringLiteral("AES: key1"));
        QCOMPARE(fields.count(), 1);
        QCOMPARE(fields.at(0).at(1).toString(), QStringLiteral("key1"));
        t.SetCell(2, 2, QString());
        t.FocusCell(0, 2); // empty address means no address
        QCOMPARE(t.SelectedAddress(), QStringLiteral("256"));
        QCOMPARE(t.LabelAddrText(), QStringLiteral("Addr.:"));
        QCOMPARE(t.LabelSelectedAesText(), QString());
        t.FocusCell(0, 0); // the title row changes nothing but the position
        QCOMPARE(t.CurrentRow(), 0);
        QCOMPARE(t.SelectedAddress(), QStringLiteral("256"));
    }

    void deleteCurrentRow_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("current");
        QTest::addColumn<QStringList>("idsAfter");
        QTest::newRow("only row emptied") << 1 << 1 << QStringList{QString()};
        QTest::newRow("row 3 of 5") << 5 << 3
                                    << QStringList{"00000001", "00000002", "00000004", "00000005"};
        QTest::newRow("last row") << 3 << 3 << QStringList{"00000001", "00000002"};
        QTest::newRow("no focus yet") << 2 << 0 << QStringList{"00000001", "00000002"};
    }
    void deleteCurrentRow()
    {
        QFETCH(int, rows);
        QFETCH(int, current);
        QFETCH(QStringList, idsAfter);
        MeterTable t;
        QList<int> addresses;
        for (int i = 1; i <= rows; ++i)
            addresses << i;
        fill(t, addresses);
        t.SetRowSelected(rows, true);
        if (current)
            t.FocusCell(0, current);
        t.DeleteCurrentRow();
        QCOMPARE(t.gridRowCount(), idsAfter.size() + 1);
        for (int r = 1; r < t.gridRowCount(); ++r)
            QCOMPARE(t.Cell(r, 0), idsAfter[r - 1]);
        QVERIFY(t.RowSelected(rows)); // the flag stays with its row number
    }

    void insertRowBelow()
    {
        MeterTable t;
        fill(t, {1, 2, 3});
        t.InsertRowBelow(); // no focus yet: below the title row
        QCOMPARE(t.gridRowCount(), 5);
        QCOMPARE(t.Cell(1, 0), QString());
        QCOMPARE(t.Cell(2, 0), QStringLiteral("00000001"));
        t.FocusCell(0, 3);
        t.SetRowSelected(4, true);
        t.InsertRowBelow();
        QCOMPARE(t.Cell(3, 0), QStringLiteral("00000002"));
        QCOMPARE(t.Cell(4, 0), QString());
        QCOMPARE(t.Cell(5, 0), QStringLiteral("00000003"));
        QVERIFY(t.RowSelected(4));
        QVERIFY(!t.RowSelected(5));
        // a full table refuses another row
        QVector<QStringList> full(MeterTable::MaxRows - 1, QStringList{QStringLiteral("x")});
        t.SetDataRows(full, false);
        t.FocusCell(0, 10);
        t.InsertRowBelow();
        QCOMPARE(t.gridRowCount(), MeterTable::MaxRows);
        QCOMPARE(t.Cell(11, 0), QStringLiteral("x"));
    }

    void clearTableAndFlags()
    {
        MeterTable t;
        fill(t, {1, 2, 3, 4});
        t.SetRowSelected(2, true);
        t.SetRowSelected(4, true);
        QCOMPARE(t.CountSelectedRows(), 2);
        QCOMPARE(t.NextSelectedRow(0), 2);
        QCOMPARE(t.NextSelectedRow(2), 4);
        QCOMPARE(t.NextSelectedRow(4), 0);
        t.SetCell(3, MeterTable::ColAesKey, QStringLiteral("key3"));
        t.FocusCell(0, 3);
        QSignalSpy changed(&t, &MeterTable::selectedMeterChanged);
        t.ClearTable();
        QCOMPARE(t.gridRowCount(), 2);
        QCOMPARE(t.CountSelectedRows(), 0);
        QCOMPARE(t.Cell(1, 0), QString());
        // The meter that was selected is gone with its row.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(t.CurrentRow(), 0);
        QCOMPARE(t.SelectedId(), QString());
        QCOMPARE(t.SelectedAddress(), QStringLiteral("256"));
        QCOMPARE(t.LabelIdText(), QStringLiteral("ID:"));
        QCOMPARE(t.LabelAddrText(), QStringLiteral("Addr.:"));
        QCOMPARE(t.LabelSelectedAesText(), QString());
        t.SelectAllDataRows();
        QCOMPARE(t.CountSelectedRows(), 1);
    }
};

QTEST_GUILESS_MAIN(TstMeterTable)
#include "tst_metertable.moc"
