#include "ui/shell/KeyFilter.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace ravset {

KeyFilter::KeyFilter(const QString &allowed, QObject *parent) : QObject(parent), m_allowed(allowed) {}

KeyFilter *KeyFilter::install(QWidget *widget, const QString &allowed)
{
    auto *filter = new KeyFilter(allowed, widget);
    widget->installEventFilter(filter);
    // A spin box hands its keys to its inner line edit.
    if (qobject_cast<QAbstractSpinBox *>(widget))
        if (auto *edit = widget->findChild<QLineEdit *>())
            edit->installEventFilter(filter);
    return filter;
}

bool KeyFilter::accepts(QChar c) const
{
    if (c == QLatin1Char('\b') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
        return true;
    return m_allowed.contains(c);
}

bool KeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Shortcuts (Ctrl+V and the like) are not typing; a paste is checked by the validator
        // of the edit where one matters.
        const bool typing = !text.isEmpty() && text.at(0).isPrint()
            && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
        if (typing) {
            for (const QChar c : text)
                if (!accepts(c))
                    return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ravset
