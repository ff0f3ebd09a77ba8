#pragma once
// The rights a logged-in "Operator" account without the device permission gets, as the login
// gives them: the engine tests of the commands that change meters and receivers run with them.
#include "protocol/accounts/Login.h"

namespace ravset::testing {

inline accounts::Rights OperatorRights()
{
    accounts::AccountRecord record;
    record.userName = QStringLiteral("tech");
    record.accessLevel = accounts::Operator;
    return accounts::RightsOf(record);
}

} // namespace ravset::testing
