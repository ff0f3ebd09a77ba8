#pragma once
#include <QByteArray>
#include <QMutex>

namespace ravset {

// The answer a socket link has brought so far (the LAN adapter's bytes, a gateway packet's
// telegram), behind its own lock: the secondary-search worker reads it from its thread
// while the channel fills it. It never holds more than MaxAnswerBytes.
class AnswerBuffer {
public:
    QByteArray bytes() const;
    void set(const QByteArray &bytes);
    // Appends as far as MaxAnswerBytes allows; true only the first time this answer is cut.
    bool append(const QByteArray &bytes);
    void clear();

private:
    mutable QMutex m_lock;
    QByteArray m_bytes;
    bool m_cut = false; // the excess of this answer was dropped
};

} // namespace ravset
