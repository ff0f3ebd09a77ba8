#include "engine/shell/ShellContext.h"

#include <QDir>
#include <QFileInfo>

#include "protocol/shell/IniFile.h"

namespace ravset {

ShellContext::ShellContext(const QString &programPath, QObject *parent)
    : QObject(parent)
    , m_programPath(QFileInfo(programPath).absoluteFilePath())
    , m_folders(ResolveProgramFolders(m_programPath))
{
    const QFileInfo program(m_programPath);
    m_programFolder = QDir::toNativeSeparators(program.absolutePath());
    if (!m_programFolder.endsWith(QDir::separator()))
        m_programFolder += QDir::separator();
    window.dir = defaultWorkingFolder();
}

ShellContext::~ShellContext() = default;

QString ShellContext::defaultWorkingFolder() const
{
    return QDir::toNativeSeparators(m_folders.defaultWorkingFolder());
}

bool ShellContext::saveSettings(const IniFile &ini) const
{
    if (m_folders.place == ProgramFolders::Place::UserFolders)
        QDir().mkpath(QFileInfo(m_folders.settingsPath).absolutePath());
    return ini.save(m_folders.settingsPath);
}

void ShellContext::enterProgramFolder() const
{
    QDir::setCurrent(QFileInfo(m_programPath).absolutePath());
}

} // namespace ravset
