#pragma once
#include <QEvent>
#include <QWidget>

namespace ravset {

class LockBinder;
class ShellContext;
struct WindowSettings;

// One part of the main window, built by its subsystem. The program's assembly creates every
// panel with the shared context and the engine objects it uses and places it in the main
// window, which lets each panel load and save its own values of the settings file. A panel
// sets its captions in retranslate(): once built, on every language change (Qt's
// LanguageChange event, sent to every widget when the translation changes) and whenever the
// main window is activated.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(ShellContext &context, QWidget *parent = nullptr) : QWidget(parent), m_context(context) {}

    // Sets the captions of the panel's controls in the language chosen now: tr() gives them,
    // and `context().settings.english` says which language that is.
    virtual void retranslate() {}
    // retranslate(), then `retranslated` for whoever puts a run's caption back over it.
    void applyTexts()
    {
        retranslate();
        Q_EMIT retranslated();
    }
    // The panel's values of the main window's settings, at start-up and when the window closes.
    virtual void loadWindowSettings(const WindowSettings &values) { Q_UNUSED(values); }
    virtual void saveWindowSettings(WindowSettings &values) const { Q_UNUSED(values); }
    // Binds the panel's controls that a run may lock to their `Lock` names.
    virtual void bindLocks(LockBinder &binder) { Q_UNUSED(binder); }

    ShellContext &context() const { return m_context; }

Q_SIGNALS:
    void retranslated();

protected:
    void changeEvent(QEvent *event) override
    {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::LanguageChange)
            applyTexts();
    }

private:
    ShellContext &m_context;
};

} // namespace ravset
