#include "ui/shell/AccentMark.h"

#include <QEvent>
#include <QFontMetrics>

namespace ravset {

AccentMark::AccentMark(QLabel *base) : QLabel(QString(QChar(96)), base), m_base(base)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    base->installEventFilter(this);
    hide();
    follow();
}

void AccentMark::follow()
{
    // Same font and height as the base, so the accent shares its baseline and rides above
    // the lower-case letter it belongs to.
    setFont(m_base->font());
    const QFontMetrics metrics(m_base->font());
    const QString text = m_base->text();
    const QRect area = m_base->contentsRect();
    const int start = area.left() + qMax(0, m_base->indent()) + m_base->margin();
    // The last letter: a caption may end in a colon ("Imp. velocita:").
    qsizetype at = text.size() - 1;
    while (at > 0 && !text.at(at).isLetter())
        --at;
    const int before = metrics.horizontalAdvance(text.left(at));
    const int last = text.isEmpty() ? 0 : metrics.horizontalAdvance(text.mid(at, 1));
    const int accent = metrics.horizontalAdvance(QChar(96));
    setGeometry(start + before + (last - accent) / 2, area.top(), accent + 1, area.height());
    raise();
}

bool AccentMark::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_base && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        follow();
    return QLabel::eventFilter(watched, event);
}

} // namespace ravset
