#pragma once
#include "app/MainWindow.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/TSettings.h"

namespace ravset {

class AppContext;

// The program's windows, created once and in their fixed order, and wired to each other.
// main() and the start-up benchmark both build the program through this, so they measure
// and run the same thing.
class ProgramWindows {
public:
    explicit ProgramWindows(AppContext &context);
    ~ProgramWindows();

    // Shows the first window; the program ends when the main window closes.
    void start();

    AppContext &context;
    DialogPrompter dialogs;
    MainWindow mainWindow;
    TSettings settingsDialog;
};

} // namespace ravset
