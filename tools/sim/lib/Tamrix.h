#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <optional>

#include "lib/BusDevice.h"

namespace ravset::sim {

// One radio meter the Tamrix hears: what its EN 13757-4 telegram carries and how often.
struct RadioMeter {
    QString manufacturer;   // three letters
    QString id;             // 8 hex digits
    int version = 0;
    int deviceType = 0;
    int c = 0x44;           // C field (SND_NR)
    int ci = 0x7A;          // CI field: 7Ah short header, 72h long header, 78h none
    QString longId;         // CI 72h: the long header's ID (8 hex digits)
    QString longManufacturer; // CI 72h: the long header's, when not the sender's
    int longVersion = -1;   // CI 72h: the long header's, when not the sender's
    int longDeviceType = -1;
    QByteArray payload;     // data after the header, as sent (with "records" empty)
    // With "records": the application data, behind a transport layer header the meter
    // builds itself (access number counting up per telegram, status 00h, the
    // configuration field of its encryption).
    QByteArray records;
    QByteArray key;         // 16 bytes: security mode 5 (CI 7Ah, 72h), or the ELL's AES-CTR
    int ell = 0;            // 8Ch or 8Dh: an extended link layer before the transport layer
    char frameFormat = 0;   // 'A' or 'B': the block CRCs left in the telegram
    int rssi = 0xB4;        // the raw signal byte the receiver adds with "set rssi=1"
    int periodMs = 1000;

    // The telegram from L on (CRCs in when `frameFormat` says so), for access number `access`.
    QByteArray telegram(int access) const;
    // 68h, the telegram, 16h.
    QByteArray frame(int access = 0) const;
};

// The Tamrix wireless M-Bus receiver on the line: driven by text commands ("set wmod=1",
// "set encr=3," with 16 key bytes, "get serv"), answered "Done!" LF, a line with "already"
// or "Error" LF. It reads the raw bytes before the meters' frame cutter does, so key bytes
// that look like frames (E5h, 10h, 68h, 16h) never reach a meter, and a command is cut by
// its own grammar: commands sent back to back in one write are taken one by one. With
// "set rtra=1" it passes every radio meter's telegram on to the line that asked for it.
class Tamrix : public BusDevice {
public:
    // What the receiver stores; all of it is in its JSON description.
    QMap<QString, QString> settings;  // "wmod" -> "1", "date" -> "05/03/24", ...
    QMap<int, QString> entries;       // address -> ID ("set entr=")
    QMap<int, int> units;             // address -> unit code
    QMap<QString, QByteArray> keys;   // "3" or "id 12345678" -> 16 key bytes
    QMap<int, QByteArray> bindings;   // address -> 8-byte record
    QSet<int> silentEntries;          // addresses whose "set entr=" gets no reply
    QSet<int> refusedAddresses;       // addresses whose entry, unit, key and delete commands get "Error"
    QList<RadioMeter> radioMeters;
    bool framesInOneWrite = false;    // frames due together go out in one write
    int splitMs = 0;                  // >0: every frame goes out in two halves this far apart

    std::optional<QByteArray> handleFrame(const LinkFrame &, const Progress &) override { return std::nullopt; }
    QByteArray takeCommands(const QByteArray &bytes, const QString &source, QList<QByteArray> &answers) override;
    QList<QByteArray> radioOutput(const QString &source) override;
    QString label() const override { return QStringLiteral("Tamrix"); }
    QString kind() const override { return QStringLiteral("tamrix"); }
    QJsonObject toJson() const override;
    static std::optional<Tamrix> fromJson(const QJsonObject &o, QString &error);

    bool radioOn() const { return !m_radioSource.isEmpty(); }

private:
    enum class Parse { Complete, NeedMore, NoCommand };
    struct Parsed {
        QByteArray verb;     // "set", "del", "get"
        QByteArray name;     // "encr", "serv", ...
        QByteArray number;   // the decimal part
        QByteArray data;     // the binary or text part after the comma (or the fixed text)
        bool bad = false;    // the shape broke off (no comma): answered "Error"
        int length = 0;
    };
    static Parse parseAt(const QByteArray &b, int at, Parsed &out);
    std::optional<QByteArray> execute(const Parsed &command, const QString &source);
    QString logText(const Parsed &command) const;
    QByteArray serviceText() const;
    QByteArray radioStatusText() const;
    // A radio frame with the bytes the receiver's "rssi" and "tmst" settings add.
    QByteArray withReceiverBytes(const QByteArray &frame, const RadioMeter &meter) const;

    QHash<QString, QByteArray> m_pending; // an unfinished command per line
    QString m_radioSource;                // the line that switched the radio output on
    QElapsedTimer m_clock;
    QList<qint64> m_nextDue;              // per radio meter
    QList<int> m_access;                  // per radio meter: its next access number
    struct Delayed {
        qint64 due;
        QByteArray bytes;
    };
    QList<Delayed> m_delayed;             // halves of split frames, in line order
    qint64 m_clockOffsetSecs = 0;         // "set date=" / "set time=" against the PC clock
};

} // namespace ravset::sim
