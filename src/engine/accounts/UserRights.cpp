#include "engine/accounts/UserRights.h"

namespace ravset {

void UserRights::set(const accounts::Rights &rights)
{
    if (rights == m_value)
        return;
    m_value = rights;
    Q_EMIT changed(m_value);
}

} // namespace ravset
