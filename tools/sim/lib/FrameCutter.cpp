#include "lib/FrameCutter.h"

#include "lib/LinkFrames.h"

namespace ravset::sim {
namespace {

std::uint8_t at(const QByteArray &b, int i) { return static_cast<std::uint8_t>(b.at(i)); }

enum class Scan { Complete, NeedMore, NoFrame };

// Looks for a frame at the start of `b`.
Scan scanFrame(const QByteArray &b, LinkFrame &frame)
{
    const std::uint8_t first = at(b, 0);
    if (first == link::Ack) {
        frame = LinkFrame{};
        frame.kind = LinkFrame::Kind::Ack;
        frame.bytes = b.left(1);
        frame.sumOk = true;
        return Scan::Complete;
    }
    if (first == link::ShortStart) {
        if (b.size() < 5)
            return Scan::NeedMore;
        frame = LinkFrame{};
        frame.kind = LinkFrame::Kind::Short;
        frame.bytes = b.left(5);
        frame.c = at(b, 1);
        frame.a = at(b, 2);
        if (at(b, 4) != link::Stop)
            return Scan::NoFrame;
        frame.sumOk = static_cast<std::uint8_t>(frame.c + frame.a) == at(b, 3);
        return Scan::Complete;
    }
    if (first == link::LongStart) {
        if (b.size() < 4)
            return Scan::NeedMore;
        const int l = at(b, 1);
        if (at(b, 2) != l || at(b, 3) != link::LongStart || l < 3)
            return Scan::NoFrame;
        const int total = l + 6;
        if (b.size() < total)
            return Scan::NeedMore;
        if (at(b, total - 1) != link::Stop)
            return Scan::NoFrame;
        frame = LinkFrame{};
        frame.kind = LinkFrame::Kind::Long;
        frame.bytes = b.left(total);
        frame.c = at(b, 4);
        frame.a = at(b, 5);
        frame.ci = at(b, 6);
        frame.data = b.mid(7, l - 3);
        frame.sumOk = LinkSum(b.mid(4, l)) == at(b, total - 2);
        return Scan::Complete;
    }
    return Scan::NoFrame;
}

} // namespace

QList<CutItem> FrameCutter::feed(const QByteArray &bytes)
{
    m_pending += bytes;
    QList<CutItem> items;
    QByteArray skipped;
    auto flushSkipped = [&] {
        if (!skipped.isEmpty()) {
            CutItem item;
            item.kind = CutItem::Kind::Skipped;
            item.skipped = skipped;
            items.append(item);
            skipped.clear();
        }
    };
    while (!m_pending.isEmpty()) {
        LinkFrame frame;
        const Scan scan = scanFrame(m_pending, frame);
        if (scan == Scan::NeedMore)
            break;
        if (scan == Scan::NoFrame) {
            skipped += m_pending.at(0);
            m_pending.remove(0, 1);
            continue;
        }
        flushSkipped();
        m_pending.remove(0, frame.bytes.size());
        CutItem item;
        item.frame = frame;
        items.append(item);
    }
    flushSkipped();
    return items;
}

QByteArray FrameCutter::expire()
{
    QByteArray dropped;
    dropped.swap(m_pending);
    return dropped;
}

} // namespace ravset::sim
