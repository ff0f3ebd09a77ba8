#include "ui/archive/THistory.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>
#include <QValueAxis>

#include "engine/archive/MeterHistory.h"
#include "engine/shell/ShellContext.h"
#include "protocol/archive/ArchiveCsv.h"
#include "protocol/archive/History.h"
#include "protocol/shell/FileWrite.h"
#include "ui/shell/Prompter.h"

namespace ravset {

using namespace archive;

namespace {

// Read-outs drawn as dots besides the line while there are few enough to tell apart.
constexpr qsizetype MaxDots = 200;
constexpr qint64 MsPerHour = 3600000;

} // namespace

THistory::THistory(ShellContext &context, const Archive &archive, QWidget *parent)
    : QWidget(parent, Qt::Window), m_context(context), m_archive(archive)
{
    setObjectName(QStringLiteral("THistory"));
    m_history = new MeterHistory(this);

    Label_meter = new QLabel(this);
    Label_meter->setObjectName(QStringLiteral("Label_meter"));
    QFont bold = Label_meter->font();
    bold.setBold(true);
    Label_meter->setFont(bold);
    Combo_record = new QComboBox(this);
    Combo_record->setObjectName(QStringLiteral("Combo_record"));
    Combo_record->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    Combo_view = new QComboBox(this);
    Combo_view->setObjectName(QStringLiteral("Combo_view"));
    Combo_view->addItems({QString(), QString()});
    Butt_export = new QPushButton(this);
    Butt_export->setObjectName(QStringLiteral("Butt_export"));
    Butt_close = new QPushButton(this);
    Butt_close->setObjectName(QStringLiteral("Butt_close"));
    m_recordLabel = new QLabel(this);
    m_viewLabel = new QLabel(this);
    m_recordLabel->setBuddy(Combo_record);
    m_viewLabel->setBuddy(Combo_view);

    m_chart = new QChart;
    m_chart->legend()->hide();
    m_chart->setMargins(QMargins(4, 4, 4, 4));
    m_line = new QLineSeries;
    m_points = new QScatterSeries;
    m_points->setMarkerSize(6);
    m_chart->addSeries(m_line);
    m_chart->addSeries(m_points);
    m_timeAxis = new QDateTimeAxis;
    m_valueAxis = new QValueAxis;
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    for (QXYSeries *s : {static_cast<QXYSeries *>(m_line), static_cast<QXYSeries *>(m_points)}) {
        s->attachAxis(m_timeAxis);
        s->attachAxis(m_valueAxis);
    }
    m_points->setColor(m_line->color());
    Chart_history = new QChartView(m_chart, this);
    Chart_history->setObjectName(QStringLiteral("Chart_history"));
    Chart_history->setRenderHint(QPainter::Antialiasing);
    Chart_history->setMinimumHeight(260);

    Grid_history = new QTableView(this);
    Grid_history->setObjectName(QStringLiteral("Grid_history"));
    Grid_history->setModel(m_history);
    Grid_history->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid_history->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid_history->verticalHeader()->setDefaultSectionSize(20);
    Grid_history->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Column widths from the first rows only: the table may hold tens of thousands.
    Grid_history->horizontalHeader()->setResizeContentsPrecision(200);
    Label_status = new QLabel(this);
    Label_status->setObjectName(QStringLiteral("Label_status"));
    Label_status->setWordWrap(true);

    auto *controls = new QHBoxLayout;
    controls->addWidget(m_recordLabel);
    controls->addWidget(Combo_record, 1);
    controls->addSpacing(12);
    controls->addWidget(m_viewLabel);
    controls->addWidget(Combo_view);
    controls->addStretch();
    controls->addWidget(Butt_export);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(Chart_history);
    split->addWidget(Grid_history);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    split->setSizes({400, 220});
    auto *foot = new QHBoxLayout;
    foot->addWidget(Label_status, 1);
    foot->addWidget(Butt_close);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(Label_meter);
    layout->addLayout(controls);
    layout->addWidget(split, 1);
    layout->addLayout(foot);
    resize(900, 680);

    connect(Combo_record, &QComboBox::currentIndexChanged, m_history, &MeterHistory::setQuantity);
    connect(Combo_view, &QComboBox::currentIndexChanged, this, [this](int index) {
        m_history->setView(index == 1 ? MeterHistory::View::ConsumptionPerDay : MeterHistory::View::Values);
    });
    connect(m_history, &MeterHistory::seriesChanged, this, [this] {
        drawSeries();
        Grid_history->resizeColumnsToContents();
    });
    connect(Butt_export, &QPushButton::clicked, this, &THistory::ExportCsv);
    connect(Butt_close, &QPushButton::clicked, this, &QWidget::hide);
    retranslate();
}

THistory::~THistory() = default;

void THistory::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void THistory::retranslate()
{
    setWindowTitle(tr("History"));
    m_recordLabel->setText(tr("Record:"));
    m_viewLabel->setText(tr("View:"));
    Combo_view->setItemText(0, tr("Values"));
    Combo_view->setItemText(1, tr("Consumption per day"));
    Butt_export->setText(tr("Export CSV"));
    Butt_close->setText(tr("Close"));
    m_history->Retitle();
    fillQuantities();
    drawSeries();
}

void THistory::ShowMeter(const QString &meterId)
{
    m_history->Load(m_archive, meterId); // the chart and the table follow its seriesChanged
    fillQuantities();
    Grid_history->scrollToBottom(); // the newest read-out
    show();
    raise();
    activateWindow();
}

QString THistory::quantityText(int index) const
{
    const Quantity &q = m_history->quantities().value(index);
    QString text = q.main ? tr("Main value") : tr("Record %1").arg(q.number);
    QStringList details;
    if (!q.unit.isEmpty())
        details << q.unit;
    if (!q.name.isEmpty() && !q.main)
        details << q.name;
    if (q.storage.value_or(0) != 0)
        details << tr("storage %1").arg(*q.storage);
    if (q.tariff.value_or(0) != 0)
        details << tr("tariff %1").arg(*q.tariff);
    if (!q.function.isEmpty() && q.function != QLatin1String("instantaneous"))
        details << q.function;
    return details.isEmpty() ? text : text + QStringLiteral(" (") + details.join(QStringLiteral(", ")) + QLatin1Char(')');
}

void THistory::fillQuantities()
{
    const QSignalBlocker block(Combo_record);
    Combo_record->clear();
    for (int k = 0; k < m_history->quantities().size(); ++k)
        Combo_record->addItem(quantityText(k));
    Combo_record->setCurrentIndex(m_history->quantityIndex());
}

QString THistory::valueAxisTitle() const
{
    const QString unit = m_history->series().unit;
    const QString name = m_history->view() == MeterHistory::View::ConsumptionPerDay
        ? tr("Consumption per day")
        : (m_history->quantities().value(m_history->quantityIndex()).main
               ? tr("Main value")
               : tr("Record %1").arg(m_history->quantities().value(m_history->quantityIndex()).number));
    return unit.isEmpty() ? name : name + QStringLiteral(" [") + unit + QLatin1Char(']');
}

QString THistory::statusText() const
{
    if (!m_history->error().isEmpty())
        return tr("No archive can be read: %1").arg(m_history->error());
    const QList<ArchivedReading> &readings = m_history->readings();
    QString text = readings.isEmpty()
        ? tr("No read-outs of meter %1 in the archive.").arg(m_history->meterId())
        : readings.size() == 1
        ? tr("1 read-out, at %1.").arg(LocalTimeText(readings.first().timeMs))
        : tr("%1 read-outs from %2 to %3.")
              .arg(QString::number(readings.size()), LocalTimeText(readings.first().timeMs),
                   LocalTimeText(readings.last().timeMs));
    if (!m_history->note().isEmpty())
        text += QLatin1Char(' ') + m_history->note();
    return text;
}

void THistory::drawSeries()
{
    const QList<ArchivedReading> &readings = m_history->readings();
    if (readings.isEmpty()) {
        Label_meter->setText(tr("Meter %1").arg(m_history->meterId()));
    } else {
        const ArchivedReading &last = readings.last();
        QString text = tr("Meter %1: %2, %3").arg(last.meterId, last.manufacturer, last.medium);
        if (last.address)
            text += QStringLiteral(", ") + tr("address %1").arg(*last.address);
        Label_meter->setText(text);
    }
    const Series &series = m_history->series();
    QList<QPointF> points;
    points.reserve(series.points.size());
    double low = 0, high = 1;
    for (const SeriesPoint &p : series.points) {
        if (points.isEmpty())
            low = high = p.value;
        low = qMin(low, p.value);
        high = qMax(high, p.value);
        points.append(QPointF(double(p.timeMs), p.value));
    }
    m_line->replace(points);
    m_points->replace(points.size() <= MaxDots ? points : QList<QPointF>{});

    qint64 first = QDateTime::currentMSecsSinceEpoch() - 24 * MsPerHour, last = first + 24 * MsPerHour;
    if (!series.points.isEmpty()) {
        first = series.points.first().timeMs;
        last = series.points.last().timeMs;
    }
    if (last - first < MsPerHour) {
        first -= MsPerHour / 2;
        last += MsPerHour / 2;
    }
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(first), QDateTime::fromMSecsSinceEpoch(last));
    m_timeAxis->setFormat(last - first > 3 * 24 * MsPerHour ? QStringLiteral("dd.MM.yy") : QStringLiteral("dd.MM hh:mm"));
    m_timeAxis->setTitleText(tr("Time"));
    // A flat line sits in the middle of a tenth of its value above and below.
    const double margin = high > low ? (high - low) * 0.05 : (high != 0 ? qAbs(high) * 0.1 : 1.0);
    m_valueAxis->setRange(low - margin, high + margin);
    m_valueAxis->applyNiceNumbers();
    m_valueAxis->setTitleText(valueAxisTitle());
    Label_status->setText(statusText());
}

void THistory::ExportCsv()
{
    const QString preset = QDir(m_context.workingFolder())
                               .filePath(QStringLiteral("history_%1.csv").arg(m_history->meterId()));
    QString name = PromptsOf(m_context).saveFileName(this, windowTitle(), preset, QStringLiteral("CSV files (*.csv)"));
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".csv");
    const DialogSettings &settings = m_context.settings.values;
    const QChar separator = CsvSeparator(settings.exportSeparator);
    QString error;
    if (!WriteWholeFile(name, m_history->ShownCsv(separator, settings.decimalSeparator), &error))
        PromptsOf(m_context).tell(this, tr("Error saving file"),
                                  tr("%1 cannot be written: %2").arg(QDir::toNativeSeparators(name), error),
                                  QMessageBox::Critical);
}

} // namespace ravset
