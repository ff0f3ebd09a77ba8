#pragma once
#include <QString>

namespace ravset {

// The kinds of the two Ravelin runs, by which each names the other in its rules.
inline const QString RavelinOperationKind = QStringLiteral("ravelin operation");
inline const QString RavelinTableRunKind = QStringLiteral("ravelin table run");

} // namespace ravset
