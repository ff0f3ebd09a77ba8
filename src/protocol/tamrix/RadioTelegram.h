#pragma once
// The radio telegrams the Tamrix passes on while its radio output is on: each wireless
// M-Bus link-layer telegram without its CRCs between 68h and 16h (68h, L, C, manufacturer
// low byte first, ID least significant byte first, version, device type, CI, data, 16h).
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

namespace ravset::tamrix {

// One radio frame as the receiver passed it: 68h, the telegram from its L field (with the
// block CRCs of frame format A when the meter's CRCs were left in), the bytes the receiver
// adds when told to ("set rssi=1": one raw signal byte; "set tmst=1": its clock, 4 bytes,
// seconds since 1970 UTC, least significant first; both: the signal byte first), and 16h.
struct RadioFrame {
    QByteArray received; // the bytes as they came, 68h to 16h
    QByteArray frame;    // 68h, the telegram without CRCs, 16h: the frame the table reads
    QByteArray telegram; // from L, as received (CRCs left in)
    std::optional<quint8> rssi;
    std::optional<quint32> timestamp;
    friend bool operator==(const RadioFrame &, const RadioFrame &) = default;
};

// Cuts radio frames out of the bytes read tick by tick. A frame is 68h, L, the L bytes it
// counts (and the CRCs of format A when they check), none, one, four or five bytes the
// receiver adds, and 16h. Bytes before a frame (the receiver's "Done!" lines, noise) are
// dropped; an incomplete frame at the end is kept for the next read. Where several ends
// fit, the one whose 16h the next frame's 68h (or the end of the bytes read) follows is
// taken, the shortest first. A 68h that can start no frame (no 16h where an end could be)
// is dropped and kept in `dropped` for the log, and so is one still waiting for its bytes
// when a complete frame already stands behind it: a stray "h" of a text line must not
// swallow the telegrams that follow it.
class RadioFrameCutter {
public:
    // The longest frame: L = 255 with the CRCs of format A and five added bytes.
    static constexpr int MaxFrame = 2 + 255 + 34 + 5 + 1;

    QList<RadioFrame> feed(const QByteArray &bytes);
    QByteArray held() const { return m_held; }
    void clear() { m_held.clear(); }
    // The starts of frames dropped since the last call (at most the 68h and what its L
    // field counts), for a log line each.
    QList<QByteArray> takeDropped() { return std::exchange(m_dropped, {}); }

private:
    QByteArray m_held;
    QList<QByteArray> m_dropped;
};

// The medium name of a device type (column "Medium "); nothing for types without one.
std::optional<QString> RadioMediumText(int deviceType);

// One radio telegram as the columns of a radio-meter table row.
struct RadioRow {
    QString id;           // bytes 8, 7, 6, 5 as hex digits
    QString manufacturer; // the three letters of bytes 3 and 4
    QString version;      // byte 9 in decimal
    QString device;       // byte 10 in decimal
    std::optional<QString> medium;
    QString note;         // "L=0x.., C=0x.."
    QString auxiliaryId;  // CI 72h: bytes 15, 14, 13, 12
    QString telegram;     // hex dump from the CI field to the end
};

// Nothing for a frame under 12 bytes: it holds no CI field.
std::optional<RadioRow> ParseRadioTelegram(const QByteArray &frame);

} // namespace ravset::tamrix
