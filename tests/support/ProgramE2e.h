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
#include "support/ScriptedPrompter.h"
#include "support/SimProcess.h"

namespace ravset::testing {

struct ProgramE2e {
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<ScriptedPrompter> prompts;
    std::unique_ptr<AppContext> ctx;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<SimProcess> sim;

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
    // The window first (it saves its settings), the simulator before the channel it serves.
    void stopProgram()
    {
        window.reset();
        sim.reset();
        ctx.reset();
        prompts.reset();
        dir.reset();
    }
};

} // namespace ravset::testing
