#pragma once
#include "protocol/shell/DialogSettings.h"
#include "protocol/shell/IniFile.h"
#include "protocol/shell/WindowSettings.h"

namespace ravset {

// The keys of the settings file and their defaults. Reading gives the file's values as they
// stand, before any tick-box interlock; the dialog puts them into its controls in the order
// of the fields, which is the order of the keys in the file.
DialogSettings ReadDialogSettings(const IniFile &ini);
void WriteDialogSettings(IniFile &ini, const DialogSettings &values);

// `defaultDir` is the program's folder with a trailing separator.
WindowSettings ReadWindowSettings(const IniFile &ini, const QString &defaultDir);
// Writes what the main window saves at close: range, timeout, folder, language and the
// Ravelin texts. The extra column count and titles are never written.
void WriteWindowSettings(IniFile &ini, const WindowSettings &values);

} // namespace ravset
