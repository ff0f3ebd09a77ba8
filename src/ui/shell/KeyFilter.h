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

    bool accepts(QChar c) const;
    // `text` without the characters outside `allowed`.
    QString filtered(const QString &text) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString m_allowed;
};

} // namespace ravset
