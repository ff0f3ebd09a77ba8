#pragma once

class QComboBox;
class QLineEdit;

namespace ravset {

// A password box of the login and users windows: at most `maxLength` characters, each shown
// as "*" whatever the style's own mask character is.
void MakePasswordEdit(QLineEdit *edit, int maxLength);
// An edit whose text goes into the account file as one Latin-1 byte per character: typed or
// pasted text with any other character (or a control character) is refused.
void AcceptLatin1Only(QLineEdit *edit);
void AcceptLatin1Only(QComboBox *combo);

} // namespace ravset
