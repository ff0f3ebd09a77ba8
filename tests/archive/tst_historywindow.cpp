// The History window over an archive of known read-outs: the table and the chart show the
// meter's main value or the record picked with its unit on the axis, the consumption per
// day between read-outs, and Export CSV writes what is shown; a meter without read-outs and
// a file that cannot be written say so.
#include <QtTest>

#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableView>
#include <QValueAxis>

#include "archive/ArchiveFixtures.h"
#include "engine/archive/MeterHistory.h"
#include "support/TempProgram.h"
#include "ui/archive/THistory.h"

using namespace ravset;
using namespace ravset::archive;
using namespace ravset::testing;

namespace {

const QDateTime Start(QDate(2026, 1, 1), QTime(8, 0));
constexpr qint64 Day = 86400000;
const QString MeterA = QStringLiteral("21400001");

QStringList FileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
}

QList<double> Values(const QLineSeries &line)
{
    QList<double> values;
    for (const QPointF &p : line.points())
        values << p.y();
    return values;
}

} // namespace

class TstHistoryWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<TempProgram> m_program;
    std::unique_ptr<THistory> m_window;

    MeterHistory &history() { return m_window->history(); }

private Q_SLOTS:
    void initTestCase()
    {
        m_program = std::make_unique<TempProgram>();
        DialogSettings separators = m_program->context->settings.values;
        separators.exportSeparator = QStringLiteral(";");
        separators.decimalSeparator = QStringLiteral(",");
        m_program->context->settings.setValues(separators);
        Archive &archive = m_program->context->archive;
        // Meter A: 30 daily read-outs, 10 kWh and 250 litres a day; meter B: two.
        for (int day = 0; day < 30; ++day)
            archive.Store(HeatReading(MeterA, Start.toMSecsSinceEpoch() + day * Day, 1000 + 10 * day, 5000 + 250 * day));
        for (int k = 0; k < 2; ++k)
            archive.Store(HeatReading(QStringLiteral("21400002"), Start.toMSecsSinceEpoch() + k * Day, 7));
        QVERIFY(archive.waitUntilWritten());
        m_window = std::make_unique<THistory>(*m_program->context, archive);
    }
    void init()
    {
        m_window->ShowMeter(MeterA);
        m_window->Combo_view->setCurrentIndex(0);
        m_window->Combo_record->setCurrentIndex(0);
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    void cleanupTestCase()
    {
        m_window.reset();
        m_program.reset();
    }

    void mainValue()
    {
        QCOMPARE(history().rowCount(), 30);
        QCOMPARE(m_window->line()->count(), 30);
        QCOMPARE(Values(*m_window->line()).first(), 1000.0);
        QCOMPARE(Values(*m_window->line()).last(), 1290.0);
        QCOMPARE(m_window->line()->points().last().x(), double(Start.toMSecsSinceEpoch() + 29 * Day));
        QCOMPARE(m_window->valueAxis()->titleText(), QStringLiteral("Main value [kWh]"));
        QVERIFY(m_window->valueAxis()->min() <= 1000 && m_window->valueAxis()->max() >= 1290);
        QCOMPARE(m_window->timeAxis()->min(), Start);
        QCOMPARE(m_window->timeAxis()->max(), Start.addDays(29));
        QCOMPARE(m_window->Label_meter->text(), QStringLiteral("Meter 21400001: HTM, Heat (rt), address 1"));
        QCOMPARE(m_window->Label_status->text(),
                 QStringLiteral("30 read-outs from 2026-01-01 08:00:00 to 2026-01-30 08:00:00."));
        const QStringList first = history().RowTexts(0);
        QCOMPARE(first.mid(0, 3), (QStringList{QStringLiteral("2026-01-01 08:00:00"), QStringLiteral("1000.000"),
                                               QStringLiteral("kWh")}));
        QCOMPARE(first.value(3), QStringLiteral("serial /dev/ttyS0"));
        // Main value, energy, volume, stored energy, the manufacturer block.
        QCOMPARE(m_window->Combo_record->count(), 5);
        QCOMPARE(m_window->Combo_record->itemText(0), QStringLiteral("Main value (kWh)"));
        QCOMPARE(m_window->Combo_record->itemText(3), QStringLiteral("Record 3 (kWh, storage 1)"));
    }

    void recordPicked()
    {
        m_window->Combo_record->setCurrentIndex(2); // record 2: the volume
        QCOMPARE(m_window->valueAxis()->titleText(), QStringLiteral("Record 2 [m3]"));
        const QList<double> values = Values(*m_window->line());
        QCOMPARE(values.size(), 30);
        QCOMPARE(values.first(), 5.0);
        QCOMPARE(values.last(), 12.25);
        QCOMPARE(history().RowTexts(1).mid(1, 2), (QStringList{QStringLiteral("5.250"), QStringLiteral("m3")}));
        // The manufacturer block holds no number: a row each, no point.
        m_window->Combo_record->setCurrentIndex(4);
        QCOMPARE(m_window->line()->count(), 0);
        QCOMPARE(history().rowCount(), 30);
    }

    void consumptionPerDay()
    {
        m_window->Combo_record->setCurrentIndex(2);
        m_window->Combo_view->setCurrentIndex(1);
        QCOMPARE(history().rowCount(), 29);
        QCOMPARE(history().Titles(), (QStringList{QStringLiteral("Time"), QStringLiteral("Consumption per day"),
                                                  QStringLiteral("Unit"), QStringLiteral("Days")}));
        QCOMPARE(history().RowTexts(0), (QStringList{QStringLiteral("2026-01-02 08:00:00"), QStringLiteral("0.250"),
                                                     QStringLiteral("m3/day"), QStringLiteral("1.00")}));
        QCOMPARE(Values(*m_window->line()), QList<double>(29, 0.25));
        QCOMPARE(m_window->valueAxis()->titleText(), QStringLiteral("Consumption per day [m3/day]"));
    }

    void exportShown_data()
    {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("record");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("second");
        QTest::newRow("values") << 0 << 2 << 31
                                << "2026-01-01 08:00:00;5,000;m3;serial /dev/ttyS0;1;42;00";
        QTest::newRow("consumption") << 1 << 0 << 30 << "2026-01-02 08:00:00;10,000;kWh/day;1,00";
    }
    void exportShown()
    {
        QFETCH(int, view);
        QFETCH(int, record);
        m_window->Combo_record->setCurrentIndex(record);
        m_window->Combo_view->setCurrentIndex(view);
        const QString file = m_program->dir.filePath(QStringLiteral("shown-%1").arg(view)); // no extension
        m_program->prompts.fileNames.enqueue(file);
        m_window->Butt_export->click();
        QCOMPARE(m_program->prompts.lastPreset,
                 QDir(m_program->context->workingFolder()).filePath(QStringLiteral("history_21400001.csv")));
        const QStringList lines = FileLines(file + QStringLiteral(".csv"));
        QTEST(int(lines.size()), "lines");
        QCOMPARE(lines.first(), history().Titles().join(QLatin1Char(';')));
        QTEST(lines.value(1), "second");
    }

    void exportRefused()
    {
        const QString file = m_program->dir.filePath(QStringLiteral("no/such/folder/h.csv"));
        m_program->prompts.fileNames.enqueue(file);
        const qsizetype asked = m_program->prompts.asked.size();
        m_window->ExportCsv();
        QCOMPARE(m_program->prompts.asked.size(), asked + 1);
        QVERIFY2(m_program->prompts.asked.last().text.startsWith(QDir::toNativeSeparators(file)
                                                                 + QStringLiteral(" cannot be written: ")),
                 qPrintable(m_program->prompts.asked.last().text));
        QVERIFY(!QFileInfo::exists(file));
    }

    void meterWithoutReadouts()
    {
        m_window->ShowMeter(QStringLiteral("99999999"));
        QCOMPARE(history().rowCount(), 0);
        QCOMPARE(m_window->line()->count(), 0);
        QCOMPARE(m_window->Label_status->text(), QStringLiteral("No read-outs of meter 99999999 in the archive."));
        QCOMPARE(m_window->Combo_record->count(), 1);
    }

    // The open window retitles itself at once on a change of language.
    void italian()
    {
        QVERIFY(m_program->context->chooseEnglish(false));
        QTRY_COMPARE(m_window->windowTitle(), QStringLiteral("Storico"));
        QCOMPARE(m_window->Combo_view->itemText(1), QStringLiteral("Consumo al giorno"));
        QCOMPARE(m_window->Combo_record->itemText(0), QStringLiteral("Valore principale (kWh)"));
        QCOMPARE(history().headerData(0, Qt::Horizontal).toString(), QStringLiteral("Ora"));
        QCOMPARE(m_window->valueAxis()->titleText(), QStringLiteral("Valore principale [kWh]"));
        m_program->context->chooseEnglish(true);
        QTRY_COMPARE(m_window->windowTitle(), QStringLiteral("History"));
    }

    void anotherMeter()
    {
        m_window->ShowMeter(QStringLiteral("21400002"));
        QCOMPARE(history().rowCount(), 2);
        QCOMPARE(m_window->Label_status->text(),
                 QStringLiteral("2 read-outs from 2026-01-01 08:00:00 to 2026-01-02 08:00:00."));
    }
};

QTEST_MAIN(TstHistoryWindow)
#include "tst_historywindow.moc"
