// The archive's value types and the history's arithmetic: a decoded answer as the archive
// keeps it, the quantities and series of a meter's read-outs, the consumption per day, the
// time bounds a person types, and the CSV lines for the office.
#include <QtTest>

#include "decode/TelegramBuilder.h"
#include "protocol/archive/ArchiveCsv.h"
#include "protocol/archive/ArchiveReading.h"
#include "protocol/archive/History.h"
#include "protocol/decode/Telegram.h"
#include "protocol/radio/RadioDecoder.h"
#include "protocol/radio/RadioKeys.h"

using namespace ravset;
using namespace ravset::archive;
using namespace ravset::testing;

namespace {

// A heat meter's answer: energy 12345 kWh (main value), volume 98.765 m3, a stored energy
// (storage 1), energy of tariff 1, and the manufacturer block.
QByteArray HeatAnswer()
{
    MeterHeader h = Meter("HTM", 0x04);
    h.address = 7;
    h.id = 0x21400001;
    h.version = 3;
    h.access = 0x11;
    h.status = 0x04;
    return Response("0406393000000413CD81010044068813000084100639300000" "0F0102", h);
}

ArchivedReading At(qint64 timeMs, std::optional<double> main, const QString &unit = QStringLiteral("kWh"),
                   QList<ArchivedRecord> records = {})
{
    ArchivedReading r;
    r.timeMs = timeMs;
    r.mainNumeric = main;
    r.mainValue = main ? QString::number(*main) : QStringLiteral("x");
    r.mainUnit = unit;
    r.records = records;
    return r;
}

ArchivedRecord Rec(int number, const char *dif, const char *vif, std::optional<double> value, const char *unit,
                   const char *quantity = "Volume")
{
    ArchivedRecord r;
    r.number = number;
    r.dif = QLatin1String(dif);
    r.vif = QLatin1String(vif);
    r.numeric = value;
    r.value = value ? QString::number(*value) : QStringLiteral("8:05, 15.12.20");
    r.unit = QLatin1String(unit);
    r.quantity = QLatin1String(quantity);
    return r;
}

constexpr qint64 Day = 86400000;

} // namespace

class TstArchiveReading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readingOfTelegram()
    {
        const QByteArray frame = HeatAnswer();
        const DecodedTelegram decoded = DecodeTelegram(frame, DecodeOptions{});
        QVERIFY(decoded.usable);
        const QDateTime when = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::UTC);
        const ArchivedReading r = ReadingOfTelegram(decoded, frame, when, QStringLiteral("LAN adapter 127.0.0.1:1"),
                                                    u".");
        QCOMPARE(r.timeMs, when.toMSecsSinceEpoch());
        QCOMPARE(r.channel, QStringLiteral("LAN adapter 127.0.0.1:1"));
        QCOMPARE(r.meterId, QStringLiteral("21400001"));
        QCOMPARE(r.manufacturer, QStringLiteral("HTM"));
        QCOMPARE(r.version, 3);
        QCOMPARE(r.medium, decoded.header.medium);
        QCOMPARE(r.address, std::optional<int>(7));
        QCOMPARE(r.accessNumber, 0x11);
        QCOMPARE(r.status, 0x04);
        QCOMPARE(r.telegram, frame);
        QCOMPARE(r.mainValue, decoded.mainValue);
        QCOMPARE(r.mainUnit, QStringLiteral("kWh"));
        QVERIFY(r.mainNumeric.has_value());
        QCOMPARE(r.records.size(), decoded.walk.records.size());
        QVERIFY(!r.uid.isEmpty());
        QVERIFY(r.uid != ReadingOfTelegram(decoded, frame, when, QString(), u".").uid);

        // Every record as the decoder gave it, with its DIF chain's numbers.
        for (qsizetype k = 0; k < r.records.size(); ++k) {
            const DecodedRecord &d = decoded.walk.records[k];
            const ArchivedRecord &a = r.records[k];
            QCOMPARE(a.number, d.number.toInt());
            QCOMPARE(a.value, d.value);
            QCOMPARE(a.unit, d.unit);
            QCOMPARE(a.quantity, d.quantity);
            QCOMPARE(a.dif, d.difBytes.trimmed());
            QCOMPARE(a.function.isEmpty(), !d.information.has_value());
        }
        const ArchivedRecord &stored = r.records[2];
        QCOMPARE(stored.storage, std::optional<qint64>(1));
        QCOMPARE(stored.tariff, std::optional<int>(0));
        QCOMPARE(stored.function, QStringLiteral("instantaneous"));
        const ArchivedRecord &tariff = r.records[3];
        QCOMPARE(tariff.tariff, std::optional<int>(1));
        QCOMPARE(tariff.dif, QStringLiteral("84 10"));
        QCOMPARE(r.records.last().function, QString()); // the manufacturer block has no DIF information
        QCOMPARE(r.records.last().storage, std::nullopt);
    }

    // A radio telegram is kept as it came (encrypted where it was), under the meter whose
    // values it carries, without a primary address.
    void readingOfRadioTelegram_data()
    {
        QTest::addColumn<QByteArray>("telegram");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("meterId");
        QTest::addColumn<QString>("manufacturer");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("medium");
        QTest::addColumn<int>("accessNumber");
        QTest::addColumn<QString>("main");
        // KAM 12345678, cold water, short header, 12.345 m3 in the clear.
        QTest::newRow("plain, short header")
            << QByteArray::fromHex("14442D2C78563412" "1B16" "7A" "05000000" "041339300000") << QString() << "12345678"
            << "KAM" << 0x1B << "Cold water" << 5 << "12.345 m3";
        // OMS Vol. 2 Annex N.6.4: sent by 11111111, the values are 55667788's, in mode 5.
        QTest::newRow("mode 5, long header of another meter")
            << QByteArray::fromHex("33442D2C1111111101077288776655934455080004100500DFE2A782146D1513581CD2F83F39040CFD1078"
                                   "5634120C7844332211")
            << "000102030405060708090A0B0C0D0E0F" << "55667788" << "QDS" << 0x55 << "Heat cost allocator" << 0x00
            << "1234.000 N/A";
    }
    void readingOfRadioTelegram()
    {
        QFETCH(QByteArray, telegram);
        QFETCH(QString, key);
        QFETCH(QString, meterId);
        QFETCH(QString, manufacturer);
        QFETCH(int, version);
        QFETCH(QString, medium);
        QFETCH(int, accessNumber);
        QFETCH(QString, main);
        radio::RadioKeyring keys;
        if (!key.isEmpty())
            keys.addForEveryMeter(*radio::ParseAesKey(key), QStringLiteral("test"));
        DecodeOptions options;
        options.decimalSeparator = QStringLiteral(",");
        const radio::RadioTelegram decoded = radio::DecodeRadioTelegram(telegram, keys, options);
        QVERIFY2(decoded.decoded(), qPrintable(decoded.error));
        const QByteArray received = QByteArray("\x68", 1) + telegram + QByteArray("\xB4\x16", 2); // with its RSSI byte
        const QDateTime when = QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::UTC);
        const ArchivedReading r = ReadingOfRadioTelegram(decoded, received, when, QStringLiteral("the serial port /dev/x"), u",");
        QCOMPARE(r.source, Source::Radio);
        QCOMPARE(r.timeMs, when.toMSecsSinceEpoch());
        QCOMPARE(r.channel, QStringLiteral("the serial port /dev/x"));
        QCOMPARE(r.meterId, meterId);
        QCOMPARE(r.manufacturer, manufacturer);
        QCOMPARE(r.version, version);
        QCOMPARE(r.medium, medium);
        QCOMPARE(r.address, std::nullopt);
        QCOMPARE(r.accessNumber, accessNumber);
        QCOMPARE(r.telegram, received);
        QCOMPARE(r.mainValue + u' ' + r.mainUnit, main);
        QVERIFY(r.mainNumeric.has_value());
        QCOMPARE(r.records.size(), decoded.walk.records.size());
        QVERIFY(!r.uid.isEmpty());
    }

    void valueText_data()
    {
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("isNumber");
        QTest::addColumn<double>("number");
        QTest::newRow("point") << "98.765" << "." << "98.765" << true << 98.765;
        QTest::newRow("comma becomes point") << "98,765" << "," << "98.765" << true << 98.765;
        QTest::newRow("negative") << "-5,5" << "," << "-5.5" << true << -5.5;
        QTest::newRow("exponent") << "1.2E+09" << "." << "1.2E+09" << true << 1.2e9;
        QTest::newRow("integer") << "12345" << "," << "12345" << true << 12345.0;
        QTest::newRow("date stays text") << "8:05, 15.12.20" << "," << "8:05, 15.12.20" << false << 0.0;
        QTest::newRow("foreign mark is no number") << "98,765" << "." << "98,765" << false << 0.0;
        QTest::newRow("incomplete") << "Incomplete data" << "." << "Incomplete data" << false << 0.0;
        QTest::newRow("infinite") << "NaN or Infinite" << "." << "NaN or Infinite" << false << 0.0;
        QTest::newRow("empty") << "" << "." << "" << false << 0.0;
    }
    void valueText()
    {
        QFETCH(QString, decoded);
        QFETCH(QString, separator);
        std::optional<double> numeric;
        QTEST(ArchivedValueText(decoded, separator, &numeric), "kept");
        QTEST(numeric.has_value(), "isNumber");
        if (numeric)
            QTEST(*numeric, "number");
    }

    void quantities()
    {
        // Record 1 is a volume in both telegram shapes; the newer read-out names it first.
        const QList<ArchivedReading> readings{
            At(1 * Day, 10, QStringLiteral("kWh"), {Rec(1, "04", "13", 1, "m3", "Old name"), Rec(2, "04", "06", 5, "kWh")}),
            At(2 * Day, 11, QStringLiteral("kWh"), {Rec(1, "04", "13", 2, "m3"), Rec(1, "0C", "13", 3, "m3")}),
        };
        const QList<Quantity> q = QuantitiesOf(readings);
        QCOMPARE(q.size(), 4);
        QVERIFY(q[0].main);
        QCOMPARE(q[0].unit, QStringLiteral("kWh"));
        QCOMPARE(q[1].number, 1);
        QCOMPARE(q[1].dif, QStringLiteral("04"));
        QCOMPARE(q[1].name, QStringLiteral("Volume")); // the newest read-out's name
        QCOMPARE(q[2].number, 1);
        QCOMPARE(q[2].dif, QStringLiteral("0C"));      // same number, another record: its own entry
        QCOMPARE(q[3].number, 2);
        QVERIFY(QuantitiesOf({}).first().main);
    }

    void series_data()
    {
        QTest::addColumn<int>("pick"); // index into QuantitiesOf
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<double>>("values");
        // Read-outs: day 1 main 10 (volume 1), day 2 main "x" (volume 2), day 3 main 12 in MWh
        // (volume as a date text), day 4 main 13 (no volume record).
        QTest::newRow("main value, only numbers of its unit") << 0 << QList<qint64>{1 * Day, 4 * Day}
                                                              << QList<double>{10, 13};
        QTest::newRow("a record, only where it is a number") << 1 << QList<qint64>{1 * Day, 2 * Day}
                                                             << QList<double>{1, 2};
    }
    void series()
    {
        QFETCH(int, pick);
        const QList<ArchivedReading> readings{
            At(1 * Day, 10, QStringLiteral("kWh"), {Rec(1, "04", "13", 1, "m3")}),
            At(2 * Day, std::nullopt, QStringLiteral("kWh"), {Rec(1, "04", "13", 2, "m3")}),
            At(3 * Day, 12, QStringLiteral("MWh"), {Rec(1, "04", "13", std::nullopt, "m3")}),
            At(4 * Day, 13, QStringLiteral("kWh")),
        };
        const Series s = SeriesOf(readings, QuantitiesOf(readings)[pick]);
        QList<qint64> times;
        QList<double> values;
        for (const SeriesPoint &p : s.points) {
            times << p.timeMs;
            values << p.value;
            QCOMPARE(readings[p.reading].timeMs, p.timeMs);
        }
        QTEST(times, "times");
        QTEST(values, "values");
    }

    void consumption_data()
    {
        QTest::addColumn<QList<qint64>>("times");
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<double>>("perDay");
        QTest::newRow("one per day") << QList<qint64>{0, Day, 2 * Day} << QList<double>{100, 110, 125}
                                     << QList<double>{10, 15};
        QTest::newRow("over two days and half a day") << QList<qint64>{0, 2 * Day, 2 * Day + Day / 2}
                                                      << QList<double>{100, 110, 112} << QList<double>{5, 4};
        QTest::newRow("same time gives none") << QList<qint64>{0, Day, Day} << QList<double>{1, 2, 3}
                                              << QList<double>{1};
        QTest::newRow("a meter set back") << QList<qint64>{0, Day} << QList<double>{50, 20} << QList<double>{-30};
        QTest::newRow("one point") << QList<qint64>{0} << QList<double>{1} << QList<double>{};
    }
    void consumption()
    {
        QFETCH(QList<qint64>, times);
        QFETCH(QList<double>, values);
        Series s;
        s.unit = QStringLiteral("m3");
        for (qsizetype k = 0; k < times.size(); ++k)
            s.points.append({times[k], values[k], k});
        const Series c = ConsumptionPerDay(s);
        QCOMPARE(c.unit, QStringLiteral("m3/day"));
        QList<double> perDay;
        for (const SeriesPoint &p : c.points)
            perDay << p.value;
        QTEST(perDay, "perDay");
        if (!c.points.isEmpty())
            QCOMPARE(c.points.first().timeMs, times[1]);
    }

    void timeBound_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("upper");
        QTest::addColumn<QDateTime>("expected"); // invalid: refused
        const QDate d(2026, 3, 1);
        QTest::newRow("day from") << "2026-03-01" << false << d.startOfDay();
        QTest::newRow("day to, whole day") << "2026-03-01" << true << d.addDays(1).startOfDay().addMSecs(-1);
        QTest::newRow("minute") << "2026-03-01 14:05" << false << QDateTime(d, QTime(14, 5));
        QTest::newRow("seconds with T") << "2026-03-01T14:05:09" << true << QDateTime(d, QTime(14, 5, 9));
        QTest::newRow("UTC") << "2026-03-01T14:05:09Z" << false << QDateTime(d, QTime(14, 5, 9), Qt::UTC);
        QTest::newRow("offset") << "2026-03-01T14:05:09+02:00" << false
                                << QDateTime(d, QTime(12, 5, 9), Qt::UTC);
        QTest::newRow("no date") << "yesterday" << false << QDateTime();
        QTest::newRow("bad day") << "2026-02-30" << false << QDateTime();
        QTest::newRow("hour only") << "2026-03-01 14" << false << QDateTime();
        QTest::newRow("empty") << "" << false << QDateTime();
    }
    void timeBound()
    {
        QFETCH(QString, text);
        QFETCH(bool, upper);
        QFETCH(QDateTime, expected);
        const std::optional<qint64> bound = ParseTimeBound(text, upper);
        QCOMPARE(bound.has_value(), expected.isValid());
        if (bound)
            QCOMPARE(*bound, expected.toMSecsSinceEpoch());
    }

    void csvLine_data()
    {
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << QStringList{"a", "1.5", ""} << "a;1.5;\r\n";
        QTest::newRow("separator inside") << QStringList{"8:05; 15.12.20", "x"} << "\"8:05; 15.12.20\";x\r\n";
        QTest::newRow("quote inside") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"\r\n";
        QTest::newRow("line break inside") << QStringList{"a\nb"} << "\"a\nb\"\r\n";
    }
    void csvLine()
    {
        QFETCH(QStringList, fields);
        QTEST(CsvLine(fields, QLatin1Char(';')), "line");
    }

    void exportCsv()
    {
        ArchivedReading r = At(QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9)).toMSecsSinceEpoch(), 12.5);
        r.meterId = QStringLiteral("21400001");
        r.manufacturer = QStringLiteral("HTM");
        r.medium = QStringLiteral("Heat");
        r.version = 3;
        r.address = 7;
        r.channel = QStringLiteral("serial /dev/ttyS0");
        r.accessNumber = 17;
        r.status = 0x0A;
        ArchivedRecord volume = Rec(2, "04", "13", 98.765, "m3");
        volume.value = QStringLiteral("98.765");
        volume.function = QStringLiteral("instantaneous");
        volume.storage = 0;
        volume.tariff = 0;
        volume.subunit = 0;
        r.records = {volume, Rec(3, "04", "6D", std::nullopt, "", "Time point")};
        ArchivedReading radio = At(r.timeMs, 1.5);
        radio.meterId = QStringLiteral("12345678");
        radio.mainValue = QStringLiteral("1.5");
        radio.mainUnit = QStringLiteral("m3");

        const QStringList lines = QString::fromUtf8(ExportReadingsCsv({r, radio}, QLatin1Char(';'), QStringLiteral(",")))
                                      .split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 5); // titles, two records, one main value, the end
        QCOMPARE(lines[0], ExportTitles().join(QLatin1Char(';')));
        QCOMPARE(lines[1], QStringLiteral("21400001;HTM;Heat;3;7;2026-03-01 14:05:09;serial /dev/ttyS0;17;0A;2;"
                                          "instantaneous;0;0;0;98,765;m3;Volume"));
        QCOMPARE(lines[2], QStringLiteral("21400001;HTM;Heat;3;7;2026-03-01 14:05:09;serial /dev/ttyS0;17;0A;3;;;;;"
                                          "8:05, 15.12.20;;Time point"));
        QVERIFY2(lines[3].startsWith(QLatin1String("12345678;")), qPrintable(lines[3]));
        QVERIFY2(lines[3].endsWith(QLatin1String(";;;;;;1,5;m3;Main value")), qPrintable(lines[3]));
        QCOMPARE(lines[4], QString());
    }
};

QTEST_GUILESS_MAIN(TstArchiveReading)
#include "tst_archivereading.moc"
