#pragma once
// The radio telegrams the Tamrix passes on while its radio output is on: each wireless
// M-Bus link-layer telegram without its CRCs between 68h and 16h (68h, L, C, manufacturer
// low byte first, ID least significant byte first, version, device type, CI, data, 16h).
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace ravset::tamrix {

// Cuts radio frames out of the bytes read tick by tick. A frame is 68h, L, the L bytes it
// counts, and 16h right after them. Bytes before a frame (the receiver's "Done!" lines,
// noise) are dropped; an incomplete frame at the end is kept for the next read. A 68h that
// cannot start a frame (the byte after its L bytes is no 16h) is dropped, and so is one
// still waiting for its bytes when a complete frame already stands behind it: a stray
// "h" of a text line must not swallow the telegrams that follow it.
class RadioFrameCutter {
public:
    // The longest frame (L = 255) is 258 bytes, so the held tail never grows past that.
    static constexpr int MaxFrame = 258;

    QList<QByteArray> feed(const QByteArray &bytes);
    QByteArray held() const { return m_held; }
    void clear() { m_held.clear(); }

private:
    QByteArray m_held;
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
