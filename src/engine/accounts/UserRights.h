#pragma once
#include <QObject>

#include "protocol/accounts/Login.h"

namespace ravset {

// The logged-in user's rights: one value for the whole program, set by the login. The
// windows enable and show their controls from it, and the handlers of those controls ask it
// again, so a control that something else enables or shows still does nothing without the
// right. Until a login sets it, it grants everything: a window built without the login (a
// test, a benchmark) works as a whole; the program itself starts with none (ProgramWindows).
class UserRights : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const accounts::Rights &value() const { return m_value; }
    // Replaces the rights; changed() follows when they differ.
    void set(const accounts::Rights &rights);

Q_SIGNALS:
    void changed(const ravset::accounts::Rights &rights);

private:
    accounts::Rights m_value = accounts::Rights::all();
};

} // namespace ravset
