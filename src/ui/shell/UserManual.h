#pragma once
#include <QString>
#include <QStringList>

class QWidget;

namespace ravset {

class ShellContext;

// The user manual, a PDF.
inline const QString UserManualName = QStringLiteral("UsrManOrvo.pdf");

// The places the manual is looked for, in order: beside the program (a build tree, the demo,
// a portable copy), then the package's documentation folder (<prefix>/share/doc/ravset/
// beside <prefix>/bin). `programFolder` ends with a separator; the paths are absolute.
QStringList UserManualPlaces(const QString &programFolder);
// The first of them that is a file, or an empty text.
QString FindUserManual(const QString &programFolder);

// Help > User Manual: the program's folder becomes current again and the manual is handed to
// the desktop's viewer (both languages open the one English manual). A manual that is in
// none of its places, or that no viewer opens, is said in a message naming the file, so the
// command never does nothing in silence.
void OpenUserManual(const ShellContext &context, QWidget *parent);

} // namespace ravset
