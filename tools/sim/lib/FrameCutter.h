#pragma once
#include <QByteArray>
#include <QList>
#include <cstdint>

namespace ravset::sim {

// One M-Bus link-layer frame as a slave receives it.
struct LinkFrame {
    enum class Kind { Ack, Short, Long };
    Kind kind = Kind::Short;
    QByteArray bytes;        // the whole frame as received
    bool sumOk = false;      // checksum and stop byte right
    std::uint8_t c = 0;
    std::uint8_t a = 0;
    std::uint8_t ci = 0;     // long frames only
    QByteArray data;         // long frames: the bytes after CI, before CS

    bool isLong() const { return kind == Kind::Long; }
    bool isControlFrame() const { return kind == Kind::Long && data.isEmpty(); }
};

// What the cutter found in the byte stream, in order.
struct CutItem {
    enum class Kind { Frame, Skipped };
    Kind kind = Kind::Frame;
    LinkFrame frame;      // Kind::Frame
    QByteArray skipped;   // Kind::Skipped: a run of bytes that start no frame
};

// Collects the bytes a slave hears and cuts them into frames by their own structure:
// E5h, 10h C A CS 16h, 68h L L 68h ... CS 16h. Bytes that start no frame are skipped one
// by one (and reported as runs). A frame whose sum or stop byte is wrong is still cut,
// marked so, for the caller to log and leave unanswered.
class FrameCutter {
public:
    QList<CutItem> feed(const QByteArray &bytes);
    // The line went idle with an incomplete frame pending: drop what is pending and return it.
    QByteArray expire();
    bool hasPending() const { return !m_pending.isEmpty(); }

private:
    QByteArray m_pending;
};

} // namespace ravset::sim
