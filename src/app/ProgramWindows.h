#pragma once
#include "app/MainWindow.h"
#include "ui/accounts/TFUsers.h"
#include "ui/accounts/TLogin.h"
#include "ui/shell/Prompter.h"
#include "ui/shell/TFAbout.h"
#include "ui/shell/TSettings.h"

namespace ravset {

class AppContext;
class RightsBinding;

// The program's windows, created once and in their fixed order (the login first, then the
// main window, the Settings dialog, the users dialog and the About window), and wired to each other. main() and
// the start-up benchmark both build the program through this, so they measure and run the
// same thing.
class ProgramWindows {
public:
    explicit ProgramWindows(AppContext &context);
    ~ProgramWindows();

    // Shows the login with no rights granted. A granted login puts the account's rights on the
    // main window, shows it and hides the login; closing the login ends the program, and
    // closing the main window closes the login.
    void start();

    AppContext &context;
    DialogPrompter dialogs;
    TLogin login;
    MainWindow mainWindow;
    TSettings settingsDialog;
    TFUsers usersDialog;
    TFAbout aboutWindow;
    RightsBinding *rights = nullptr; // owned by the main window
};

} // namespace ravset
