#pragma once
#include <QWidget>

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QPushButton;
class QScatterSeries;
class QTableView;
class QValueAxis;

namespace ravset {

class Archive;
class MeterHistory;
class ShellContext;

// The History window: one meter's read-outs from the archive over time, as a chart of the
// main value or of any record picked (the unit on the value axis), or of its consumption
// per day between read-outs, above the table of what the chart shows; Export CSV writes
// what is shown. Not modal; one window, shown again for each meter asked for.
class THistory : public QWidget {
    Q_OBJECT
public:
    THistory(ShellContext &context, const Archive &archive, QWidget *parent = nullptr);
    ~THistory() override;

    // Reads the meter's read-outs and shows the window with them.
    void ShowMeter(const QString &meterId);
    void ExportCsv();

    MeterHistory &history() const { return *m_history; }

    QLabel *Label_meter = nullptr;
    QComboBox *Combo_record = nullptr;
    QComboBox *Combo_view = nullptr;
    QChartView *Chart_history = nullptr;
    QTableView *Grid_history = nullptr;
    QLabel *Label_status = nullptr;
    QPushButton *Butt_export = nullptr;
    QPushButton *Butt_close = nullptr;

    // The chart's parts, for the tests and the manual's picture.
    QLineSeries *line() const { return m_line; }
    QDateTimeAxis *timeAxis() const { return m_timeAxis; }
    QValueAxis *valueAxis() const { return m_valueAxis; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void fillQuantities();
    void drawSeries();
    QString quantityText(int index) const;
    QString valueAxisTitle() const;
    QString statusText() const;

    ShellContext &m_context;
    const Archive &m_archive;
    MeterHistory *m_history = nullptr;
    QChart *m_chart = nullptr;
    QLineSeries *m_line = nullptr;
    QScatterSeries *m_points = nullptr;
    QDateTimeAxis *m_timeAxis = nullptr;
    QValueAxis *m_valueAxis = nullptr;
    QLabel *m_recordLabel = nullptr;
    QLabel *m_viewLabel = nullptr;
};

} // namespace ravset
