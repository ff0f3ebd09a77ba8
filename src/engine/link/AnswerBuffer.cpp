#include "engine/link/AnswerBuffer.h"

#include "protocol/link/Frames.h"

namespace ravset {

QByteArray AnswerBuffer::bytes() const
{
    QMutexLocker lock(&m_lock);
    return m_bytes;
}

void AnswerBuffer::set(const QByteArray &bytes)
{
    QMutexLocker lock(&m_lock);
    m_bytes = bytes.left(MaxAnswerBytes);
    m_cut = false;
}

bool AnswerBuffer::append(const QByteArray &bytes)
{
    QMutexLocker lock(&m_lock);
    if (AppendBounded(m_bytes, bytes) == 0 || m_cut)
        return false;
    m_cut = true;
    return true;
}

void AnswerBuffer::clear()
{
    QMutexLocker lock(&m_lock);
    m_bytes.clear();
    m_cut = false;
}

} // namespace ravset
