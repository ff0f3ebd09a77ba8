#pragma once
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace ravset {

// The main window's own values in the settings file ("Section"/"Key" in the comment),
// holding the file's defaults until loaded.
struct WindowSettings {
    int searchFrom = 0;         // Mbus/SearchFrom -> UD_address_min (0..255)
    int searchTo = 0;           // Mbus/SearchTo   -> UD_address_max (0..255)
    int timeout = 500;          // Mbus/Timeout    -> UD_timeout (300..30000 ms)
    QString dir;                // Misc/Dir: working folder; default the program's folder
    std::uint8_t language = 1;  // Misc/Language: 1 English, 2 Italian, anything else English
    int logLines = 100000;      // Misc/LogLines: lines the activity log keeps (1000..10000000)
    int extraColumnCount = 0;   // Titles/Count (read only)
    QStringList extraColumnTitles = QStringList(15, QString()); // Titles/Title1..15, 15 chars each
    QString ravelinSecondary = QStringLiteral("00000001"); // Ravelin/Secondary -> Edit_ravelinID
    QString ravelinPrimary = QStringLiteral("0");          // Ravelin/Primary   -> Edit_orvoAddress
    // Where the user left the window's splitters, in pixels ("520,180"); empty until then.
    QList<int> logSplitter;     // Window/LogSplitter: the pages above the log
    QList<int> devicesSplitter; // Window/DevicesSplitter: the side column beside the meter table
    QList<int> sideSplitter;    // Window/SideSplitter: the side column's two panels

    bool operator==(const WindowSettings &) const = default;
};

constexpr int kLogLinesMin = 1000;
constexpr int kLogLinesMax = 10000000;
constexpr int kExtraTitleCount = 15;
constexpr int kExtraTitleLength = 15;

} // namespace ravset
