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
        QByteArray file;
        for (int i = 0; i < 130; ++i)
            file += QByteArray::number(i) + ";\r\n";
        const metercsv::ImportResult many = metercsv::ParseTableText(file, QStringLiteral(";"));
        QCOMPARE(many.rows.size(), 126);
        QCOMPARE(many.rows.last(), QStringList{QStringLiteral("125")});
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
    }
};

QTEST_GUILESS_MAIN(TstMeterCsv)
#include "tst_metercsv.moc"
