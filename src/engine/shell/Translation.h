#pragma once
#include <QString>
#include <QTranslator>

namespace ravset {

// The program's Italian texts (translations/ravset_it.ts, compiled into the program at build
// time). While they are installed every tr() of the program answers in Italian, and Qt sends
// every window a LanguageChange event so that open windows retitle themselves at once. The
// English texts are the sources themselves, so English is simply "none installed".
class Translation {
public:
    Translation();
    ~Translation();
    Translation(const Translation &) = delete;
    Translation &operator=(const Translation &) = delete;

    // Installs (true) or removes (false) the Italian texts; false when they could not be
    // loaded, and then every text stays English.
    bool setItalian(bool on);

    // Where the compiled Italian texts live inside the program.
    static QString resourcePath();

private:
    QTranslator m_translator;
    bool m_loaded = false;
    bool m_installed = false;
};

} // namespace ravset
