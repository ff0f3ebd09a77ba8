#include "protocol/shell/SettingsFile.h"

namespace ravset {

namespace {
const QString kCom = QStringLiteral("Com port");
const QString kMisc = QStringLiteral("Misc");
const QString kEthernet = QStringLiteral("Ethernet");
const QString kPlexa = QStringLiteral("Plexa");
const QString kMbus = QStringLiteral("Mbus");
const QString kTitles = QStringLiteral("Titles");
const QString kRavelin = QStringLiteral("Ravelin");
const QString kWindow = QStringLiteral("Window");

// A splitter's places as the file keeps them: positive numbers separated by commas. Anything
// else reads as none (the window then places the splitter itself).
QList<int> ReadPlaces(const IniFile &ini, const QString &key)
{
    QList<int> places;
    const QStringList parts = ini.readString(kWindow, key, QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok || value <= 0 || value > 100000 || places.size() == 8)
            return {};
        places << value;
    }
    return places;
}

void WritePlaces(IniFile &ini, const QString &key, const QList<int> &places)
{
    if (places.isEmpty())
        return;
    QStringList parts;
    for (int value : places)
        parts << QString::number(value);
    ini.writeString(kWindow, key, parts.join(QLatin1Char(',')));
}

// One table drives both directions so reading and writing can never disagree on a key.
template <typename Ini, typename Values>
void VisitDialogKeys(Ini &ini, Values &v, auto text, auto integer, auto boolean)
{
    text(ini, kCom, QStringLiteral("Name"), v.comName);
    text(ini, kCom, QStringLiteral("Speed"), v.comSpeed);
    text(ini, kCom, QStringLiteral("Parity"), v.comParity);
    boolean(ini, kCom, QStringLiteral("RTS"), v.rts);
    boolean(ini, kCom, QStringLiteral("DTR"), v.dtr);
    text(ini, kMisc, QStringLiteral("ExportSeparator"), v.exportSeparator);
    text(ini, kMisc, QStringLiteral("DecSeparator"), v.decimalSeparator);
    integer(ini, kMisc, QStringLiteral("Retry"), v.retries);
    boolean(ini, kMisc, QStringLiteral("UseEthernet"), v.useEthernet);
    boolean(ini, kMisc, QStringLiteral("UsePlexa"), v.usePlexa);
    boolean(ini, kMisc, QStringLiteral("UseTolvarServ"), v.useTolvarServer);
    boolean(ini, kMisc, QStringLiteral("Use5B"), v.use5B);
    boolean(ini, kMisc, QStringLiteral("GlobalInit"), v.globalInit);
    boolean(ini, kMisc, QStringLiteral("MSBSearch"), v.msbSearch);
    boolean(ini, kMisc, QStringLiteral("LSBSearch"), v.lsbSearch);
    boolean(ini, kMisc, QStringLiteral("Multitelegram"), v.multiTelegram);
    boolean(ini, kMisc, QStringLiteral("EarlyAnswer"), v.earlyAnswer);
    boolean(ini, kMisc, QStringLiteral("wApator"), v.decodeApator);
    boolean(ini, kMisc, QStringLiteral("wTechem"), v.decodeTechem);
    text(ini, kEthernet, QStringLiteral("Port"), v.listenPort);
    text(ini, kEthernet, QStringLiteral("ListenAddress"), v.listenAddress);
    text(ini, kEthernet, QStringLiteral("AllowFrom"), v.allowFrom);
    boolean(ini, kEthernet, QStringLiteral("AutoOpen"), v.autoOpen);
    boolean(ini, kEthernet, QStringLiteral("AutoKelda"), v.autoKelda);
    boolean(ini, kEthernet, QStringLiteral("AutoMbus"), v.autoMbus);
    boolean(ini, kEthernet, QStringLiteral("AutoSec"), v.autoSecondary);
    boolean(ini, kEthernet, QStringLiteral("KeepAlive"), v.keepAlive);
    integer(ini, kEthernet, QStringLiteral("TReload"), v.timerReload);
    text(ini, kPlexa, QStringLiteral("IP"), v.remoteIp);
    text(ini, kPlexa, QStringLiteral("Port"), v.remotePort);
    text(ini, kPlexa, QStringLiteral("NetNumber"), v.netNumber);
    integer(ini, kPlexa, QStringLiteral("EthTimeout"), v.ethTimeout);
    boolean(ini, kPlexa, QStringLiteral("CloseTCP"), v.closeTcp);
}
} // namespace

DialogSettings ReadDialogSettings(const IniFile &ini)
{
    DialogSettings v; // starts with the defaults, which are also the fallbacks
    VisitDialogKeys(ini, v,
        [](const IniFile &f, const QString &s, const QString &k, QString &x) { x = f.readString(s, k, x); },
        [](const IniFile &f, const QString &s, const QString &k, int &x) { x = f.readInteger(s, k, x); },
        [](const IniFile &f, const QString &s, const QString &k, bool &x) { x = f.readBool(s, k, x); });
    return v;
}

void WriteDialogSettings(IniFile &ini, const DialogSettings &values)
{
    DialogSettings v = values;
    VisitDialogKeys(ini, v,
        [](IniFile &f, const QString &s, const QString &k, QString &x) { f.writeString(s, k, x); },
        [](IniFile &f, const QString &s, const QString &k, int &x) { f.writeInteger(s, k, x); },
        [](IniFile &f, const QString &s, const QString &k, bool &x) { f.writeBool(s, k, x); });
}

WindowSettings ReadWindowSettings(const IniFile &ini, const QString &defaultDir)
{
    WindowSettings v;
    v.searchFrom = ini.readInteger(kMbus, QStringLiteral("SearchFrom"), v.searchFrom);
    v.searchTo = ini.readInteger(kMbus, QStringLiteral("SearchTo"), v.searchTo);
    v.timeout = ini.readInteger(kMbus, QStringLiteral("Timeout"), v.timeout);
    v.dir = ini.readString(kMisc, QStringLiteral("Dir"), defaultDir);
    // The language is kept in one byte, as it always was.
    v.language = static_cast<std::uint8_t>(ini.readInteger(kMisc, QStringLiteral("Language"), 1));
    v.logLines = qBound(kLogLinesMin, ini.readInteger(kMisc, QStringLiteral("LogLines"), v.logLines), kLogLinesMax);
    // There are titles for 15 extra columns at most; a wild count must not blow up the table.
    v.extraColumnCount = qBound(0, ini.readInteger(kTitles, QStringLiteral("Count"), 0), kExtraTitleCount);
    for (int i = 0; i < kExtraTitleCount; ++i)
        v.extraColumnTitles[i] = ini.readString(kTitles, QStringLiteral("Title%1").arg(i + 1), QString())
                                     .left(kExtraTitleLength);
    v.ravelinSecondary = ini.readString(kRavelin, QStringLiteral("Secondary"), v.ravelinSecondary);
    v.ravelinPrimary = ini.readString(kRavelin, QStringLiteral("Primary"), v.ravelinPrimary);
    v.logSplitter = ReadPlaces(ini, QStringLiteral("LogSplitter"));
    v.devicesSplitter = ReadPlaces(ini, QStringLiteral("DevicesSplitter"));
    v.sideSplitter = ReadPlaces(ini, QStringLiteral("SideSplitter"));
    return v;
}

void WriteWindowSettings(IniFile &ini, const WindowSettings &v)
{
    ini.writeInteger(kMbus, QStringLiteral("SearchFrom"), v.searchFrom);
    ini.writeInteger(kMbus, QStringLiteral("SearchTo"), v.searchTo);
    ini.writeInteger(kMbus, QStringLiteral("Timeout"), v.timeout);
    ini.writeString(kMisc, QStringLiteral("Dir"), v.dir);
    ini.writeInteger(kMisc, QStringLiteral("Language"), v.language);
    ini.writeInteger(kMisc, QStringLiteral("LogLines"), v.logLines);
    ini.writeString(kRavelin, QStringLiteral("Secondary"), v.ravelinSecondary);
    ini.writeString(kRavelin, QStringLiteral("Primary"), v.ravelinPrimary);
    WritePlaces(ini, QStringLiteral("LogSplitter"), v.logSplitter);
    WritePlaces(ini, QStringLiteral("DevicesSplitter"), v.devicesSplitter);
    WritePlaces(ini, QStringLiteral("SideSplitter"), v.sideSplitter);
}

} // namespace ravset
