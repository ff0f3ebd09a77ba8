#include "engine/accounts/UserRights.h"

#include "engine/bus/BusArbiter.h"
#include "engine/shell/ActivityLog.h"

namespace ravset {

LockSet DeniedBy(const accounts::Rights &rights)
{
    LockSet denied;
    if (!rights.users)
        denied |= LockSet{Lock::Users1};
    if (!rights.settings)
        denied |= LockSet{Lock::Settings1};
    if (!rights.device)
        denied |= LockSet{Lock::Group_advanced, Lock::BitBtn22};
    return denied;
}

UserRights::UserRights(BusArbiter &arbiter, QObject *parent) : QObject(parent), m_arbiter(arbiter)
{
    m_arbiter.setDenied(LockSource, DeniedBy(m_value));
}

bool UserRights::mayChangeDevices(ActivityLog &log) const
{
    if (m_value.device)
        return true;
    log.LogAdd(DeviceRefusal);
    return false;
}

void UserRights::set(const accounts::Rights &rights)
{
    if (rights == m_value)
        return;
    m_value = rights;
    m_arbiter.setDenied(LockSource, DeniedBy(m_value));
    Q_EMIT changed(m_value);
}

} // namespace ravset
