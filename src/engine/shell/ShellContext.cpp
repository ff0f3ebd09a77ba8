#include "engine/shell/ShellContext.h"

#include <QDir>
#include <QFileInfo>

namespace ravset {

static QString SettingsPathFor(const QFileInfo &program)
{
    const QString base = program.suffix().isEmpty()
        ? program.absoluteFilePath()
        : program.absolutePath() + QLatin1Char('/') + program.completeBaseName();
    return base + QStringLiteral(".ini");
}

ShellContext::ShellContext(const QString &programPath, QObject *parent)
    : QObject(parent)
    , m_programPath(QFileInfo(programPath).absoluteFilePath())
{
    const QFileInfo program(m_programPath);
    m_programFolder = QDir::toNativeSeparators(program.absolutePath());
    if (!m_programFolder.endsWith(QDir::separator()))
        m_programFolder += QDir::separator();
    m_settingsPath = SettingsPathFor(program);
    window.dir = m_programFolder;
}

ShellContext::~ShellContext() = default;

void ShellContext::enterProgramFolder() const
{
    QDir::setCurrent(QFileInfo(m_programPath).absolutePath());
}

} // namespace ravset
