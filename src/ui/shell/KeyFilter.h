#pragma once
#include <QObject>
#include <QString>

class QWidget;

namespace ravset {

// The edits' key filters: a typed character outside `allowed` is swallowed. Backspace and the
// Enter keys (carriage return, line feed) always pass, as do keys that type nothing (arrows,
// Home, Delete...), which only move or edit. Installed on the widget that receives the keys
// (for a spin box, also on its line edit). On a plain line edit, text the user puts in by other
// means (paste, drag and drop) loses the characters outside `allowed` as well; a spin box
// checks such text itself.
class KeyFilter : public QObject {
    Q_OBJECT
public:
    KeyFilter(const QString &allowed, QObject *parent);

    // Installs a filter owned by `widget`.
    static KeyFilter *install(QWidget *widget, const QString &allowed);

    static QString digits() { return QStringLiteral("0123456789"); }
    static QString digitsAndDot() { return QStringLiteral("0123456789."); }
    // Swallows every typed character: for the read-only up-down edits.
    static QString nothing() { return QString(); }
    // The maximum length of an edit whose value has `length` characters: room for more, so
    // that a character too many stays in the edit and the command refuses the value, where
    // an edit of exactly `length` would drop it unseen (the ninth digit of an 8-digit ID
    // dropped gives another valid ID).
    static constexpr int typingRoom(int length) { return 2 * length; }

    bool accepts(QChar c) const;
    // `text` without the characters outside `allowed`.
    QString filtered(const QString &text) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_allowed;
};

} // namespace ravset
