#include "app/AppContext.h"

#include "protocol/archive/ArchiveReading.h"
#include "protocol/archive/ArchiveSettings.h"
#include "protocol/radio/RadioDecoder.h"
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
    // The radio meters the Tamrix passes on, as received (encrypted where they were) with what
    // they decoded to.
    connect(&acquisition, &AcquisitionRun::radioTelegramDecoded, &archive,
            [this](const tamrix::RadioFrame &frame, const radio::RadioTelegram &decoded, const QString &link) {
                if (archive.archiving())
                    archive.Store(archive::ReadingOfRadioTelegram(decoded, frame.received, archive.now(), link,
                                                                  DecodeOptions::SystemDecimalSeparator()));
            });
}

} // namespace ravset
