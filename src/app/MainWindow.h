#pragma once
#include "ui/shell/TForm11.h"

namespace ravset {

class AppContext;
class ConfigPanel;
class CustomCommandPanel;
class LogPanel;
class MeterTablePanel;
class NetworkRuns;
class RavelinMeterPanel;
class RavelinPanel;
class RunStatusLines;
class SearchPanel;
class SearchRuns;
class TamrixPanel;

// The main window as the program shows it: the host `TForm11` with every subsystem's panel
// placed in it, each built with the engine objects it uses, and the window wired to the
// channel and the network runs. main(), the benchmarks and the tests build it the same way.
class MainWindow : public TForm11 {
    Q_OBJECT
public:
    explicit MainWindow(AppContext &context, QWidget *parent = nullptr);

    SearchPanel *searchPanel = nullptr;
    RavelinPanel *ravelinPanel = nullptr;
    MeterTablePanel *meterTablePanel = nullptr;
    ConfigPanel *configPanel = nullptr;
    RavelinMeterPanel *ravelinMeterPanel = nullptr;
    TamrixPanel *tamrixPanel = nullptr;
    CustomCommandPanel *customCommandPanel = nullptr;
    LogPanel *logPanel = nullptr;
    NetworkRuns *networkRuns = nullptr;
    SearchRuns *searchRuns = nullptr;
    RunStatusLines *runStatus = nullptr; // the status bar's line after every run
    QWidget *TabSheet5 = nullptr; // the Tamrix page
};

} // namespace ravset
