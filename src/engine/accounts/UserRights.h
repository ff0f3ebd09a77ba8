#pragma once
#include <QObject>

#include "engine/bus/Lock.h"
#include "protocol/accounts/Login.h"

namespace ravset {

class ActivityLog;
class BusArbiter;

// The controls `rights` deny: Tools > Users and Tools > Settings without their rights, and
// the configuration group and automatic addressing without the device permission (hidden
// then as well).
LockSet DeniedBy(const accounts::Rights &rights);

// The logged-in user's rights: one value for the whole program, set by the login. What they
// deny is the arbiter's source "rights", so the windows enable those controls from the one
// union of locks, and the engines ask the rights again at the start of every command that
// changes a meter or a receiver (`mayChangeDevices`): a control that something else enables
// or shows, or a caller without a window, still changes nothing without the right. Until a
// login sets it, it grants everything: a window built without the login (a test, a
// benchmark) works as a whole; the program itself starts with none (ProgramWindows).
class UserRights : public QObject {
    Q_OBJECT
public:
    explicit UserRights(BusArbiter &arbiter, QObject *parent = nullptr);

    static inline const QString LockSource = QStringLiteral("rights");

    static inline const QString DeviceRefusal =
        QStringLiteral("Refused: changing meters and receivers needs an account with the device permission");

    const accounts::Rights &value() const { return m_value; }
    // True with the device permission; else `DeviceRefusal` goes to `log` and nothing may start.
    bool mayChangeDevices(ActivityLog &log) const;
    // Replaces the rights; changed() follows when they differ.
    void set(const accounts::Rights &rights);

Q_SIGNALS:
    void changed(const ravset::accounts::Rights &rights);

private:
    BusArbiter &m_arbiter;
    accounts::Rights m_value = accounts::Rights::all();
};

} // namespace ravset
