#include "engine/link/Transport.h"

#include "engine/shell/ActivityLog.h"

namespace ravset {

Transport::Transport(ActivityLog &log, QObject *parent) : QObject(parent), m_log(log)
{
    qRegisterMetaType<LinkError>();
}

void Transport::report(const LinkError &error)
{
    m_lastError = error;
    if (!error.logLine.isEmpty())
        m_log.LogAdd(error.logLine);
    Q_EMIT errorOccurred(m_lastError);
}

} // namespace ravset
