#pragma once
#include <QString>

namespace ravset {

class ShellContext;

// The user manual, a PDF beside the program.
inline const QString UserManualName = QStringLiteral("UsrManOrvo.pdf");

// The manual's absolute path in the program's folder (`programFolder` ends with a separator).
QString UserManualPath(const QString &programFolder);

// Help > User Manual: the program's folder becomes current again and the desktop is asked to
// open the manual with its viewer. Both languages open the one (English) manual. A missing
// manual opens nothing and says nothing, and the viewer's answer is not looked at.
void OpenUserManual(const ShellContext &context);

} // namespace ravset
