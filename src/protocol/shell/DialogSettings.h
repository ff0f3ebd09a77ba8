#pragma once
#include <QString>

namespace ravset {

// The communication and behaviour settings edited by the Settings dialog, one field per
// file key ("Section"/"Key" in the comment), holding the file's defaults until loaded.
// The dialog keeps the live copy in step with its controls, so a value read here is
// always what the control shows, saved or not.
struct DialogSettings {
    // "Com port"
    QString comName = QStringLiteral("COM1");     // Name      -> Combo_com_name
    QString comSpeed = QStringLiteral("300");     // Speed     -> Combo_com_speed
    QString comParity = QStringLiteral("Even");   // Parity    -> Combo_com_parity
    bool rts = false;                             // RTS       -> Check_rts
    bool dtr = false;                             // DTR       -> Check_dtr
    // "Misc"
    QString exportSeparator = QStringLiteral(";"); // ExportSeparator -> Edit_export_separator
    QString decimalSeparator = QStringLiteral("."); // DecSeparator  -> Edit_decimal
    int retries = 1;                              // Retry         -> UD_retry_read (0..9)
    bool useEthernet = false;                     // UseEthernet   -> Check_ethernet (gateway listener)
    bool usePlexa = false;                        // UsePlexa      -> Check_xport (LAN serial adapter)
    bool useTolvarServer = false;                 // UseTolvarServ -> Check_tolvar_server (Tolvar-2 client)
    bool use5B = false;                           // Use5B         -> Check_5B
    bool globalInit = false;                      // GlobalInit    -> Global_init
    bool msbSearch = true;                        // MSBSearch     -> Check_MSB
    bool lsbSearch = false;                       // LSBSearch     -> Check_LSB
    bool multiTelegram = false;                   // Multitelegram -> Check_multitelegram
    bool earlyAnswer = false;                     // EarlyAnswer   -> Check_earlyAnswer (a request ends at its complete answer)
    bool decodeApator = false;                    // wApator       -> Check_decodeApator
    bool decodeTechem = false;                    // wTechem       -> Check_decodeTechem
    // "Ethernet"
    QString listenPort = QStringLiteral("59615"); // Port      -> Edit_tcp_port
    QString listenAddress;                        // ListenAddress -> Edit_tcp_address (empty: every interface)
    QString allowFrom;                            // AllowFrom -> Edit_tcp_allow (addresses, networks; empty: any peer)
    bool autoOpen = true;                         // AutoOpen  -> Check_open_tcp
    bool autoKelda = false;                       // AutoKelda -> Check_autokelda (hidden)
    bool autoMbus = false;                        // AutoMbus  -> Check_autombus
    bool autoSecondary = false;                   // AutoSec   -> Check_autoSecondary
    bool keepAlive = true;                        // KeepAlive -> Check_keepAlive
    int timerReload = 0;                          // TReload   -> UD_timerReload (0..9)
    // "Plexa"
    QString remoteIp = QStringLiteral("192.168.1.3"); // IP         -> Edit_plexa_ip
    QString remotePort = QStringLiteral("10001");     // Port       -> Edit_plexa_port
    QString netNumber;                                // NetNumber  -> Edit_net_number
    int ethTimeout = 50;                              // EthTimeout -> UD_eth_timeout (20..999, x10 ms)
    bool closeTcp = false;                            // CloseTCP   -> Check_closeTCP

    bool operator==(const DialogSettings &) const = default;
};

} // namespace ravset
