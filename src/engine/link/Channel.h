#pragma once
// Contract of the channel operations every bus run goes through. The link subsystem owns
// and implements this file; callers (scan, search, configuration, receivers) rely on the
// names and meanings below.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <cstdint>

#include "protocol/link/GatewayPacket.h"

namespace ravset {

class ActivityLog;
class LiveSettings;
struct DialogSettings;

// The four ways to the bus; exactly one is in use, chosen by the three channel settings.
enum class ChannelKind { Serial, LanAdapter, TolvarClient, GatewayListener };
ChannelKind SelectedChannel(const DialogSettings &settings);

// How one kind of telegram goes out. SendTelegram uses `SendPath::telegram()`; the read
// request and the configuration telegrams that carry their own texts use the others.
struct SendPath {
    std::uint8_t packetKind = gateway::KindTelegram; // kind of the gateway packet around it
    bool purgeFirst = true;         // purge the serial port before sending
    bool logSent = true;            // write the "Sent: " line (serial channel)
    bool parseNetBeforeWrap = false;// Tolvar-2 client: parse the network number before wrapping
    QString socketFailText;         // logged, followed by the failure text, when a socket send fails
    QString serialFailText;         // logged, followed by the failure text, when the serial write fails

    static SendPath telegram();                 // SendTelegram
    static SendPath quietTelegram();            // the same without "Sent: " (AES key telegram)
    static SendPath readRequest(int address);   // REQ_UD2 of the response engine
    static SendPath setMedium(int address);
    static SendPath setUnit(int address);
};

// Texts of one receive timer's polling step.
struct PollTexts {
    QString overload;   // on the gateway listener after the last allowed tick
    QString portClosed; // serial channel with the port closed
    static PollTexts standard(); // "Timer overload...", "No valid physical connection... "
};

// One poll: `ready` is false only on the gateway listener while more ticks are allowed
// and no packet has arrived; the caller then waits for its next tick.
struct PollResult {
    bool ready = true;
    QByteArray answer;
};

} // namespace ravset
