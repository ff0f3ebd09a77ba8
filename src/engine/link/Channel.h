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
// keeps the state they share: the gateway envelope, the answer buffers, the packet
// reassembly, the greeting's automatic actions and the keep-alive.
#include <QByteArray>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QTimer>
#include <atomic>
#include <cstdint>

#include "protocol/link/GatewayPacket.h"

namespace ravset {

class ActivityLog;
class GatewayListener;
class LanAdapterLink;
class LiveSettings;
class SerialPort;
class TolvarLink;
class Transport;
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
    static SendPath setMedium(int address);
    static SendPath setUnit(int address);
    static SendPath gatewayData();              // SendGatewayData (kind A1h, gateways only)
    static SendPath freeHexCommand();           // the custom hex command (kind A1h, no "Sent: ")
    static SendPath freeTextCommand();          // the custom text command on serial / LAN adapter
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

// What waits in the buffer of the link in use, taken without the listener's tick count,
// and whether that link is up.
struct TakenAnswer {
    bool linkOpen = false;
    QByteArray answer;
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
    // Wraps `data` in a packet of kind A1h for the gateway channels; does nothing elsewhere.
    // On the listener it sends only while a gateway is connected.
    void SendGatewayData(const QByteArray &data) { Send(data, SendPath::gatewayData()); }
    PollResult PollResponse(const PollTexts &texts = PollTexts::standard());
    // The answer bytes that have arrived since the request, left where they are: what the
    // next poll would take, without its side effects (the listener's tick count). Empty on
    // the listener until a packet has come.
    QByteArray PeekAnswer();
    // The answer as it stands in the link's own buffer, taken out of the serial port's
    // queue; the listener's ticks are not counted.
    TakenAnswer TakeAnswerNow();
    // Clears GatewayPayload and PlexaBuffer (the answer step of a receive timer).
    void ClearAnswerBuffers();

    ChannelKind selected() const;
    LiveSettings &settings() const { return m_settings; }
    ActivityLog &log() const { return m_log; }

    // --- shared channel state ---
    bool PortOpen() const;
    bool PlexaConnected() const;
    bool TolvarConnected() const;
    bool ListenerOpen() const;
    bool GatewayConnected() const;
    std::uint32_t PacketCounter() const { return m_envelope.PacketCounter; }
    NetNumber netNumber() const { return m_envelope.net; }
    bool DataArrived() const { return m_dataArrived; }
    int PollTicks() const { return m_pollTicks; }
    QByteArray GatewayPayload() const;   // locked copy
    void clearGatewayPayload();
    QByteArray PlexaBuffer() const;      // locked copy
    void clearPlexaBuffer();
    // Bytes held by the packet reassembly buffer (listener or Tolvar-2 client).
    int packetBufferCount() const { return m_packetCount; }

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

    // Keep-alive and idle watchdog. Intervals default to 10000 ms and 600000 ms.
    void StopKeepAlive() { m_keepAlive.stop(); }
    bool keepAliveActive() const { return m_keepAlive.isActive(); }
    void setKeepAliveInterval(int ms) { m_keepAliveMs = ms; }
    void setIdleWatchdogInterval(int ms);
    bool idleWatchdogActive() const;
    // Anyone who reaches the listener's port is a peer: an accepted connection must send a
    // packet that passes every check within this grace time (default 30000 ms), and it is
    // closed after GatewayListener::MaxInvalidPackets (3) invalid packets in a row.
    void setGreetingGraceInterval(int ms);
    // While a receiver's key read waits for its answer no "Packet: " line is written.
    void setPacketLogSuppressed(bool suppressed) { m_packetLogSuppressed = suppressed; }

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

private:
    bool onOwnerThread() const;
    Transport &transport(ChannelKind kind) const;
    void sendOnOwnerThread(const QByteArray &telegram, const SendPath &path);
    PollResult pollOnOwnerThread(const PollTexts &texts);
    void setGatewayPayload(const QByteArray &payload);
    void onLanAdapterData();
    void onPacketData(Transport &link, bool listener);
    void onGatewayAccepted();
    void reassemble(const QByteArray &received, bool listener);
    void resetPacketBuffer();
    void onGreeting();
    void onKeepAliveTick();
    void logLines(const QStringList &lines);

    ActivityLog &m_log;
    LiveSettings &m_settings;
    SerialPort *m_serial = nullptr;
    LanAdapterLink *m_lanAdapter = nullptr; // Xport_socket
    TolvarLink *m_tolvar = nullptr;         // Tolvar_client_socket
    GatewayListener *m_listener = nullptr;  // Socket1

    // Serialises sends and answer takes.
    mutable QRecursiveMutex m_channelLock;
    mutable QMutex m_payloadLock;
    mutable QMutex m_plexaLock;
    QByteArray m_gatewayPayload;
    QByteArray m_plexaBuffer;
    bool m_plexaBufferCut = false; // the excess of this answer was dropped and logged

    GatewayEnvelope m_envelope;
    bool m_dataArrived = false;
    int m_pollTicks = 0;

    // PacketBuffer: 350 bytes with a count, shared by the listener and the Tolvar-2 client.
    static constexpr int PacketBufferSize = 350;
    QByteArray m_packetBuffer;
    int m_packetCount = 0;

    QTimer m_keepAlive;   // Timer_keepAlive
    int m_keepAliveMs = 10000;
    bool m_packetLogSuppressed = false;
};

} // namespace ravset
