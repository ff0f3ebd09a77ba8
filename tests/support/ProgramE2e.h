#pragma once
// Where every end-to-end case starts: the program's real main window over a fresh temporary
// program folder, shown offscreen, every message box and file dialog answered by the script,
// and room for the simulator the case starts; requests move on at their complete answers. A test class derives from it beside QObject and
// calls startProgram() in init() and stopProgram() in cleanup().
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "app/AppContext.h"
#include "app/MainWindow.h"
#include "protocol/shell/IniFile.h"
#include "protocol/shell/SettingsFile.h"
#include "support/ScriptedPrompter.h"
#include "support/SimProcess.h"
#include "ui/config/ConfigPanel.h"
#include "ui/network/MeterGridView.h"
#include "ui/network/MeterTablePanel.h"
#include "ui/network/SearchPanel.h"
#include "ui/shell/TSettings.h"

namespace ravset::testing {

struct ProgramE2e {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ScriptedPrompter> prompts;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TSettings> settingsDialog; // made by openSettingsDialog

    // The parts of the window the cases work with.
    MeterTable &table() const { return ctx->meterTable; }
    MeterTablePanel &page() const { return *window->meterTablePanel; }
    MeterGridView &grid() const { return *page().Grid_bmeters; }
    SearchPanel &search() const { return *window->searchPanel; }
    ConfigPanel &config() const { return *window->configPanel; }

    // False when the window did not come up.
    bool startProgram()
    {
        dir = std::make_unique<QTemporaryDir>();
        prompts = std::make_unique<ScriptedPrompter>();
        ctx = std::make_unique<AppContext>(dir->filePath(QStringLiteral("ravset")));
        ctx->prompter = prompts.get();
        // Requests move on at their complete answers ("Move on when the answer is complete"); a
        // case about the timed pacing itself sets it back.
        ctx->settings.values.earlyAnswer = true;
        window = std::make_unique<MainWindow>(*ctx);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    // The Settings dialog, open beside the main window. It reloads the settings file whenever
    // it is activated, so the file gets the live settings (the simulator's channel) first.
    void openSettingsDialog()
    {
        IniFile ini = IniFile::load(ctx->settingsPath());
        WriteDialogSettings(ini, ctx->settings.values);
        QVERIFY(ini.save(ctx->settingsPath()));
        settingsDialog = std::make_unique<TSettings>(*ctx);
        window->setSettingsDialog(settingsDialog.get());
        window->Settings1->trigger();
        QVERIFY(QTest::qWaitForWindowExposed(settingsDialog.get()));
    }

    // The window first (it saves its settings and knows the dialog), the simulator before the
    // channel it serves.
    void stopProgram()
    {
        window.reset();
        settingsDialog.reset();
        sim.reset();
        ctx.reset();
        prompts.reset();
        dir.reset();
    }
};

} // namespace ravset::testing
