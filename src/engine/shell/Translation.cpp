#include "engine/shell/Translation.h"

#include <QCoreApplication>

namespace ravset {

Translation::Translation() = default;

Translation::~Translation()
{
    setItalian(false);
}

QString Translation::resourcePath()
{
    return QStringLiteral(":/i18n/ravset_it.qm");
}

bool Translation::setItalian(bool on)
{
    if (on == m_installed)
        return true;
    if (!on) {
        QCoreApplication::removeTranslator(&m_translator);
        m_installed = false;
        return true;
    }
    if (!m_loaded)
        m_loaded = m_translator.load(resourcePath());
    if (!m_loaded || !QCoreApplication::installTranslator(&m_translator))
        return false;
    m_installed = true;
    return true;
}

} // namespace ravset
