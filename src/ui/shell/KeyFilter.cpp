#include "ui/shell/KeyFilter.h"

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QGuiApplication>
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
    if (qobject_cast<QAbstractSpinBox *>(widget)) {
        if (auto *edit = widget->findChild<QLineEdit *>())
            edit->installEventFilter(filter);
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        // Pasted or dropped text is not typed: strip what the keys could not have entered.
        // Only the user's edits are cleaned; the program's own setText is left alone.
        QObject::connect(edit, &QLineEdit::textEdited, filter, [edit, filter](const QString &text) {
            const QString clean = filter->filtered(text);
            if (clean == text)
                return;
            const int cursor = int(filter->filtered(text.left(edit->cursorPosition())).size());
            edit->setText(clean);
            edit->setCursorPosition(cursor);
        });
    }
    return filter;
}

QString KeyFilter::filtered(const QString &text) const
{
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text)
        if (m_allowed.contains(c))
            kept += c;
    return kept;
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
        // A paste from the keyboard brings in only what could have been typed, before the
        // edit's length limit cuts it.
        auto *edit = qobject_cast<QLineEdit *>(watched);
        if (edit && key->matches(QKeySequence::Paste) && !edit->isReadOnly()
            && !qobject_cast<QAbstractSpinBox *>(edit->parentWidget())) {
            edit->insert(filtered(QGuiApplication::clipboard()->text()));
            return true;
        }
        const QString text = key->text();
        // Shortcuts (Ctrl+V and the like) are not typing; what a paste brings in is cleaned
        // after the edit (see install).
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
