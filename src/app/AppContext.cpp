#include "app/AppContext.h"

#include "protocol/archive/ArchiveSettings.h"
#include "protocol/shell/IniFile.h"

namespace ravset {

void AppContext::OpenArchive()
{
    const archive::ArchiveSettings archiveSettings = archive::ReadArchiveSettings(IniFile::load(settingsPath()));
    const QString problem = archive::ArchiveSettingsProblem(archiveSettings);
    if (!problem.isEmpty()) {
        log.LogAdd(QStringLiteral("Archive: %1 in %2; readings are not archived").arg(problem, settingsPath()));
        return;
    }
    archive.open(ArchivePathFor(archiveSettings, dataFolder()), archiveSettings);
    archive.listenTo(decoder, channel);
}

} // namespace ravset
