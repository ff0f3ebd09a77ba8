#pragma once
// Contract of the channel operations every bus run goes through. The link subsystem owns
// and implements this file; callers (scan, search, configuration, receivers) rely on the
// names and meanings below.
//
// Calling order of every command: OpenChannel -> (on true) one or more sends, each followed
// by a timer whose ticks call PollResponse -> ReleaseChannel.
//
// Threads: the object lives on the user-interface thread, where every socket and serial
// event is handled. The secondary-search worker may call Send*, PollResponse and the buffer
// accessors from its own thread: sends and polls are then carried out on the channel's
// thread (a blocking queued call), so the UI thread must keep its event loop running and
// must not block waiting for the worker while the worker uses the channel. The gateway
// payload and the LAN adapter buffer each sit behind their own lock.
//
// The four ways to the bus are transports (Transport.h), one file each: SerialPort,
// LanAdapterLink, TolvarLink, GatewayListener. The channel picks one by the settings and
// drives it; the two gateway links share the packet side (PacketLink: envelope,
// reassembly, payload), the listener's greeting starts the automatic actions or the
// keep-alive (KeepAlive).
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <atomic>
#include <cstdint>

#include "engine/link/AnswerBuffer.h"
#include "engine/link/LinkError.h"
#include "engine/link/PacketLink.h"
#include "engine/link/Transport.h"
#include "protocol/link/GatewayPacket.h"

namespace ravset {

class ActivityLog;
class GatewayListener;
class KeepAlive;
class LanAdapterLink;
class LiveSettings;
class SerialPort;
class TolvarLink;
struct DialogSettings;

// The four ways to the bus; exactly one is in use, chosen by the three channel settings.
enum class ChannelKind { Serial, LanAdapter, TolvarClient, GatewayListener };
ChannelKind SelectedChannel(const DialogSettings &settings);

// How one kind of telegram goes out. SendTelegram uses `SendPath::telegram()`; the read
// request and the configuration telegrams that carry their own texts use the others.
struct SendPath {
    std::uint8_t packetKind = gateway::KindTelegram; // kind of the gateway packet around it
    bool purgeFirst = true;          // purge the serial port before sending
    bool logSent = true;             // write the "Sent: " line (serial channel)
    bool parseNetBeforeWrap = false; // Tolvar-2 client: parse the network number before wrapping
    bool parseNetAfterWrap = true;   // Tolvar-2 client: parse it after wrapping (used from the next packet)
    QString socketFailText;          // logged, followed by the failure text, when a socket send fails
    QString serialFailText;          // logged when the serial write fails...
    bool serialFailWithError = true; // ...followed by the failure text
    bool gatewaysOnly = false;       // sent on the two gateway channels only

    static SendPath telegram();                 // SendTelegram
    static SendPath quietTelegram();            // the same without "Sent: " (AES key telegram)
    static SendPath readRequest(int address);   // REQ_UD2 of the response engine
    static SendPath mediumChange(int address);
    static SendPath unitChange(int address);
    static SendPath gatewayData();              // SendGatewayData (kind A1h, gateways only)
    static SendPath freeHexCommand();           // the custom hex command (kind A1h, no "Sent: ")
    // A text command (the custom command's text mode, the receivers' commands): as it is on
    // the plain links, as gateway data (A1h) on the packet links.
    static SendPath freeTextCommand();
};

// Texts of one receive timer's polling step.
struct PollTexts {
    QString overload;   // on the gateway listener after the last allowed tick
    QString portClosed; // serial channel with the port closed
    static PollTexts standard();     // "Timer overload...", "No valid physical connection... "
    static PollTexts freeCommand();  // "Timer overload", "No valid physical connection :) "
    static PollTexts secondary();    // "Timer overload", "No valid physical connection... "
    static PollTexts batch();        // "Timer overload", "No valid physical connection :) "
};

// One poll: `ready` is false only on the gateway listener while more ticks are allowed
// and no packet has arrived; the caller then waits for its next tick.
struct PollResult {
    bool ready = true;
    QByteArray answer;
};

// What the link in use has received so far (`Channel::ArrivedNow`).
struct ArrivedBytes {
    bool linkUp = false; // the link can carry bytes
    QByteArray bytes;
};

// The shared channel state and the operations on it, for all four channels.
class Channel : public QObject {
    Q_OBJECT
public:
    Channel(ActivityLog &log, LiveSettings &settings, QObject *parent = nullptr);
    ~Channel() override;

    // --- channel operations ---
    bool OpenChannel();
    void ReleaseChannel();
    void SendTelegram(const QByteArray &telegram) { Send(telegram, SendPath::telegram()); }
    // The one send path; every sending copy passes its own SendPath.
    void Send(const QByteArray &telegram, const SendPath &path);
    // Sends that did not go out (the link's write failed, a telegram too long for a gateway
    // packet), counted, and the last one's failure: the request cycle tells its sends by them.
    quint64 sendFailures() const { return m_sendFailures; }
    const LinkError &lastSendError() const { return m_lastSendError; }
    // Wraps `data` in a packet of kind A1h for the gateway channels; does nothing elsewhere.
    // On the listener it sends only while a gateway is connected.
    void SendGatewayData(const QByteArray &data) { Send(data, SendPath::gatewayData()); }
    PollResult PollResponse(const PollTexts &texts = PollTexts::standard());
    // The answer bytes that have arrived since the request, left where they are: what the
    // next poll would take, without its side effects (the listener's tick count). Empty on
    // the listener until a packet has come.
    QByteArray PeekAnswer();

    // Clears GatewayPayload and PlexaBuffer (the answer step of a receive timer).
    void ClearAnswerBuffers();

    // A request was given up while its answer could still come: for `ms` from now the
    // bytes that arrive are its answer, no later request's (kept if it ends later than one
    // already expected).
    void ExpectLateAnswer(int ms);
    // How long a late answer may still come, in ms (0: none expected).
    int LateAnswerMsLeft() const;

    ChannelKind selected() const;
    // How the link in use differs from the others.
    LinkTraits traits() const;
    // The link in use can carry bytes now.
    bool linkUp() const;
    // What the link in use is and where it reaches, from the settings ("the LAN adapter at
    // 10.0.0.7:10001").
    QString linkDescription() const;
    // The bytes received and not taken, without waiting and without a log line: those at the
    // serial port (taken off it), or a copy of the socket links' answer buffer (kept until
    // ClearAnswerBuffers). On the channel's thread only.
    ArrivedBytes ArrivedNow();
    // Discards what the link in use has not yet sent or taken (the serial port's queues).
    void PurgeLink();
    // The last failure of the link in use since it was last opened (kind None when none):
    // what failed, where and the system's reason.
    const LinkError &lastError() const;
    LiveSettings &settings() const { return m_settings; }
    ActivityLog &log() const { return m_log; }

    // --- shared channel state ---
    bool PortOpen() const;
    bool PlexaConnected() const;
    bool TolvarConnected() const;
    bool ListenerOpen() const;
    bool GatewayConnected() const;
    std::uint32_t PacketCounter() const { return m_packets.counter(); }
    NetNumber netNumber() const { return m_packets.netNumber(); }
    bool DataArrived() const { return m_dataArrived; }
    int PollTicks() const { return m_pollTicks; }
    QByteArray GatewayPayload() const { return m_packets.payload().bytes(); } // locked copy
    void clearGatewayPayload() { m_packets.payload().clear(); }
    QByteArray PlexaBuffer() const { return m_plexaBuffer.bytes(); } // locked copy
    void clearPlexaBuffer() { m_plexaBuffer.clear(); }
    // The packet side of the gateway links: envelope, reassembly, payload.
    const PacketLink &packets() const { return m_packets; }

    // Stop flag of the secondary-search worker, set by its stop button.
    std::atomic<bool> StopRequested{false};

    // --- serial channel ---
    // Opens the port if it is closed, closes it if it is open.
    void ToggleSerialPort();
    SerialPort &serial() const { return *m_serial; }
    // Writes raw bytes to the open port (custom command); false with `error` set on failure.
    bool WriteSerial(const QByteArray &bytes, QString *error = nullptr);
    QString serialStatusText() const;

    // Parses the "Network number" setting into the current network number (it is
    // carried from the next packet on); false and unchanged when it does not parse.
    bool ParseNetNumberSetting();

    // --- TCP links ---
    // Opens the gateway listener if it is closed, closes it if it is open.
    void ToggleListener(const QString &portText);
    // Port the listener listens on (0 while closed): tests listen on "0" and read it here.
    quint16 listenerPort() const;
    QHostAddress listenerAddress() const;
    // The two connect procedures (also the hidden "Connect" buttons).
    void ConnectLanAdapter();
    void ConnectTolvar();
    // Remote address, host name and port of the gateway accepted on the listener.
    QString gatewayAddress() const;
    QString gatewayHost() const;
    quint16 gatewayPort() const;

    // The keep-alive a gateway's greeting starts; every run stops it when it takes the link.
    KeepAlive &keepAlive() const { return *m_keepAlive; }
    void StopKeepAlive();
    // Idle watchdog of the listener, 600000 ms unless set.
    void setIdleWatchdogInterval(int ms);
    int idleWatchdogInterval() const;
    bool idleWatchdogActive() const;
    // Anyone who reaches the listener's port is a peer: an accepted connection must send a
    // packet that passes every check within this grace time (default 30000 ms), answer every
    // request within GatewayListener::MissedReplyTimeouts (3) response timeouts, and it is
    // closed after GatewayListener::MaxInvalidPackets (3) invalid packets in a row.
    void setGreetingGraceInterval(int ms);
    int greetingGraceInterval() const;
    // Refused connections are told once per burst of this length (default 60000 ms).
    void setRefusalBurstInterval(int ms);

    // --- main window and settings dialog ---
    // Every activation of the main window: parse the network number (Tolvar-2 client) or
    // open the listener (listener channel, when neither open nor holding a gateway).
    void OnMainWindowActivated();
    // "Apply" in the Settings dialog: with the listener channel ticked, drop the gateway and
    // close the listener; the next activation reopens it with the new port.
    void OnSettingsApplied();

Q_SIGNALS:
    // Text of status bar panel 0 (the serial port state).
    void serialStatusChanged(const QString &text);
    // Emitted by every ReleaseChannel: the response engine clears FullReadRequested.
    void released();
    // A gateway was accepted on the listener: the main window comes to the front and beeps.
    void gatewayAccepted();
    // Automatic actions on a gateway's greeting, attached by the scan and the search.
    void autoPrimaryScanRequested();
    void autoSecondarySearchRequested();
    // A complete (or broken) packet reached GatewayPayload.
    void packetArrived();
    // Answer bytes arrived on the link in use (serial bytes, adapter bytes, a packet).
    void answerArrived();
    // The link in use went away on its own: the serial port closed after a read or
    // resource error, the LAN adapter or Tolvar-2 peer disconnected or failed, or the
    // served gateway left. Not emitted when the channel closes the link itself.
    void linkLost();
    // A link reported a failure; its line is in the activity log.
    void errorOccurred(const ravset::LinkError &error);

private:
    bool onOwnerThread() const;
    Transport &transport(ChannelKind kind) const;
    void sendOnOwnerThread(const QByteArray &telegram, const SendPath &path);
    void sendFailed(const LinkError &error);
    quint64 m_sendFailures = 0;
    LinkError m_lastSendError;
    PollResult pollOnOwnerThread(const PollTexts &texts);
    void onLanAdapterData();
    void onPacketData(Transport &link, bool listener);
    // A packet, or the overrun of a broken stream, completed on the link.
    void onPacketArrival(const PacketLink::Arrival &arrival, bool listener);
    void onGatewayAccepted();
    void onGreeting();

    ActivityLog &m_log;
    LiveSettings &m_settings;
    SerialPort *m_serial = nullptr;
    LanAdapterLink *m_lanAdapter = nullptr; // Xport_socket
    TolvarLink *m_tolvar = nullptr;         // Tolvar_client_socket
    GatewayListener *m_listener = nullptr;  // Socket1

    // Serialises sends and answer takes.
    mutable QRecursiveMutex m_channelLock;
    AnswerBuffer m_plexaBuffer; // PlexaBuffer: the LAN adapter's answer
    PacketLink m_packets;       // the listener's and the Tolvar-2 client's packets
    // The listener's wait for an answer packet ("Timeout reload when GPRS" ticks).
    bool m_dataArrived = false;
    int m_pollTicks = 0;

    KeepAlive *m_keepAlive = nullptr;
    QDeadlineTimer m_lateAnswerEnd; // when a given-up request's answer can no longer come
};

} // namespace ravset
