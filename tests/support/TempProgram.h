#pragma once
// The program's engine objects over a temporary program folder, its settings file written
// first when the test gives one, with every message box and file dialog answered by a script.
// Window tests build the windows they need on top.
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include "app/AppContext.h"
#include "protocol/shell/IniFile.h"
#include "support/ScriptedPrompter.h"

namespace ravset::testing {

struct TempProgram {
    QTemporaryDir dir;
    ScriptedPrompter prompts;
    std::unique_ptr<AppContext> context;

    // `ini` (when not null) becomes the settings file "ravset.ini" beside the program "ravset".
    explicit TempProgram(const QByteArray &ini = {})
    {
        if (!ini.isNull()) {
            QFile file(dir.filePath(QStringLiteral("ravset.ini")));
            if (file.open(QIODevice::WriteOnly))
                file.write(ini);
        }
        context = std::make_unique<AppContext>(dir.filePath(QStringLiteral("ravset")));
        context->prompter = &prompts;
    }

    IniFile settingsFile() const { return IniFile::load(context->settingsPath()); }
    QString setting(const char *section, const char *key) const
    {
        return settingsFile().readString(QLatin1String(section), QLatin1String(key), QStringLiteral("<missing>"));
    }
};

} // namespace ravset::testing
