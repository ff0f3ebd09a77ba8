#include "engine/network/MeterTable.h"
#include "protocol/network/MeterCsv.h"

#include <QTest>

using namespace ravset;

class TstMeterCsv : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void valueText_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("decimal");
        QTest::addColumn<QString>("written");
        QTest::newRow("point to comma") << "123.45" << "," << "123,45";
        QTest::newRow("comma to point") << "12,5" << "." << "12.5";
        QTest::newRow("sign kept") << "-1.5" << "." << "-1.5";
        QTest::newRow("sign kept, comma") << "-1.5" << "," << "-1,5";
        QTest::newRow("integer") << "42" << "," << "42";
        QTest::newRow("exponent form") << "1.2345678E+15" << "," << "1,2345678E+15";
        QTest::newRow("negative exponent form") << "-5,5E-7" << "." << "-5.5E-7";
        QTest::newRow("exponent without mark") << "5E+20" << "," << "5E+20";
        QTest::newRow("not a number text") << "NaN or Infinite" << "," << "NaN or Infinite";
        QTest::newRow("text as it stands") << "Not supported" << "," << "Not supported";
        QTest::newRow("date text as it stands") << "20.12.2026" << "," << "20.12.2026";
        QTest::newRow("empty") << "" << "," << "";
        QTest::newRow("empty setting") << "1.5" << "" << "1.5";
        QTest::newRow("first character only") << "1.5" << ",;" << "1,5";
    }
    void valueText()
    {
        QFETCH(QString, value);
        QFETCH(QString, decimal);
        QFETCH(QString, written);
        QCOMPARE(metercsv::ExportValueText(value, decimal), written);
    }

    void exportLayout()
    {
        QStringList row(12);
        row[0] = QStringLiteral("12345678");
        row[1] = QStringLiteral("5");
        row[4] = QStringLiteral("123.45");
        row[5] = QStringLiteral("m3");
        const QStringList empty(12);
        const QByteArray text = metercsv::ExportTableText({row, empty}, QStringLiteral(";"), QStringLiteral("."));
        QCOMPARE(text, QByteArray("12345678;5;;;123.45;m3;;;;;;;\r\n;;;;;;;;;;;;\r\n"));
        QStringList wide(14);
        QCOMPARE(metercsv::ExportTableText({wide}, QStringLiteral(","), QStringLiteral(".")),
                 QByteArray(",,,,,,,,,,,,,,\r\n"));
        QStringList latin(12);
        latin[6] = QStringLiteral("Unit\u00e0");
        QCOMPARE(metercsv::ExportTableText({latin}, QStringLiteral(";"), QStringLiteral(".")).at(6 + 4),
                 char(0xE0)); // one byte per character
    }

    void import_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<bool>("tooMany");
        QTest::newRow("text after last separator dropped")
            << QByteArray("a;b;c\r\n") << QList<QStringList>{{"a", "b"}} << false;
        QTest::newRow("line ends CR, LF, CRLF")
            << QByteArray("a;\rb;\nc;\r\n") << QList<QStringList>{{"a"}, {"b"}, {"c"}} << false;
        QTest::newRow("empty line is an empty row")
            << QByteArray("a;\r\n\r\nb;\r\n") << QList<QStringList>{{"a"}, {}, {"b"}} << false;
        QTest::newRow("19 fields import")
            << QByteArray(QByteArray("x;").repeated(19) + "\r\n")
            << QList<QStringList>{QStringList(19, QStringLiteral("x"))} << false;
        QTest::newRow("20 separators stop, earlier lines stay")
            << QByteArray("a;\r\n" + QByteArray("x;").repeated(20) + "\r\nb;\r\n")
            << QList<QStringList>{{"a"}} << true;
        QTest::newRow("long field cut to 64")
            << QByteArray(QByteArray(70, 'k') + ";\r\n")
            << QList<QStringList>{{QString(64, QLatin1Char('k'))}} << false;
        QTest::newRow("no lines") << QByteArray() << QList<QStringList>{} << false;
    }
    void import()
    {
        QFETCH(QByteArray, file);
        QFETCH(QList<QStringList>, rows);
        QFETCH(bool, tooMany);
        const metercsv::ImportResult r = metercsv::ParseTableText(file, QStringLiteral(";"));
        QCOMPARE(r.tooManyFields, tooMany);
        QCOMPARE(QList<QStringList>(r.rows.begin(), r.rows.end()), rows);
    }

    void importLimitsAndSeparators()
    {
        // As many lines as the table holds rows, less the title and growth rows: a bus of
        // 250 meters and more loads whole; lines past that are not read.
        QCOMPARE(metercsv::MaxImportedRows, MeterTable::MaxRows - 2);
        QVERIFY(metercsv::MaxImportedRows >= 250);
        QByteArray file;
        for (int i = 0; i < metercsv::MaxImportedRows + 4; ++i)
            file += QByteArray::number(i) + ";\r\n";
        const metercsv::ImportResult many = metercsv::ParseTableText(file, QStringLiteral(";"));
        QCOMPARE(many.rows.size(), metercsv::MaxImportedRows);
        QCOMPARE(many.rows.last(), QStringList{QString::number(metercsv::MaxImportedRows - 1)});
        QVERIFY(file.size() < metercsv::MaxTableFileBytes);
        // an empty separator stores no field: the rows import empty
        const metercsv::ImportResult none = metercsv::ParseTableText("a;b;\r\n", QString());
        QCOMPARE(none.rows.size(), 1);
        QVERIFY(none.rows[0].isEmpty());
    }

    void roundTrip()
    {
        QStringList row(12);
        row[0] = QStringLiteral("00001234");
        row[1] = QStringLiteral("7");
        row[4] = QStringLiteral("-0.125");
        row[9] = QStringLiteral("Not supported");
        const QByteArray text = metercsv::ExportTableText({row}, QStringLiteral(";"), QStringLiteral(","));
        const metercsv::ImportResult back = metercsv::ParseTableText(text, QStringLiteral(";"));
        QStringList expected = row;
        expected[4] = QStringLiteral("-0,125");
        QCOMPARE(back.rows.size(), 1);
        QCOMPARE(back.rows[0], expected);
        QVERIFY(!metercsv::CheckTableText(text, QStringLiteral(";")).refused()); // an export loads again
    }

    // What "Load" refuses before it touches the table: the first line that is no row of a
    // meter table, with its reason.
    void tableCheck_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason"); // the start of the reason; empty: a meter table
        const QByteArray good = "21400001;1;;HTM;12345.000;kWh;Heat (rt);10:22:26;21 Dec 2025;00;;Unknown;\r\n";
        QTest::newRow("an export") << good + good << ";" << 0 << "";
        QTest::newRow("ID and address only") << QByteArray("21400001;1;\r\n") << ";" << 0 << "";
        QTest::newRow("ID only, wildcard digits") << QByteArray("4010FFFF;\r\n") << ";" << 0 << "";
        QTest::newRow("empty row between") << good + "\r\n" + good << ";" << 0 << "";
        QTest::newRow("empty ID and address") << QByteArray(";;;;Value;\r\n") << ";" << 0 << "";
        QTest::newRow("address 255") << QByteArray("21400001;255;\r\n") << ";" << 0 << "";
        QTest::newRow("Latin-1 unit") << QByteArray("21400001;1;;;1;\xB0" "C;\r\n") << ";" << 0 << "";
        QTest::newRow("other separator") << QByteArray("21400001,1,\r\n") << "," << 0 << "";
        QTest::newRow("empty file") << QByteArray() << ";" << 0 << "the file holds no line";
        QTest::newRow("two lines of text") << QByteArray("first line\nsecond line\n") << ";" << 1
                                           << "it holds no field ended";
        QTest::newRow("wrong separator") << QByteArray("21400001,1,\r\n") << ";" << 1 << "it holds no field ended";
        QTest::newRow("binary") << good + QByteArray("\x7F" "ELF\x02\x01;\x00\x00;") << ";" << 2 << "it holds a control";
        QTest::newRow("20 separators") << good + QByteArray(20, ';') << ";" << 2 << "it holds more than 19 fields";
        QTest::newRow("ID of 7 digits") << QByteArray("1234567;1;\r\n") << ";" << 1 << "the ID \"1234567\"";
        QTest::newRow("ID in lower case") << QByteArray("4010ffff;1;\r\n") << ";" << 1 << "the ID";
        QTest::newRow("ID a word") << good + "name;street;city;\r\n" << ";" << 2 << "the ID \"name\"";
        QTest::newRow("address 256") << QByteArray("21400001;256;\r\n") << ";" << 1 << "the address \"256\"";
        QTest::newRow("address not a number") << QByteArray("21400001;a1;\r\n") << ";" << 1 << "the address";
        QTest::newRow("address signed") << QByteArray("21400001;+1;\r\n") << ";" << 1 << "the address";
        QByteArray many;
        for (int i = 0; i < metercsv::MaxImportedRows + 4; ++i)
            many += i < metercsv::MaxImportedRows ? good : QByteArray("junk\r\n"); // lines the import does not read
        QTest::newRow("lines past the last row") << many << ";" << 0 << "";
    }
    void tableCheck()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, separator);
        QFETCH(int, line);
        QFETCH(QString, reason);
        const metercsv::TableFileFault fault = metercsv::CheckTableText(file, separator);
        QCOMPARE(fault.line, line);
        QCOMPARE(fault.refused(), !reason.isEmpty());
        QVERIFY2(reason.isEmpty() || fault.reason.startsWith(reason), qPrintable(fault.reason));
    }
};

QTEST_GUILESS_MAIN(TstMeterCsv)
#include "tst_metercsv.moc"
