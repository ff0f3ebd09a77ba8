#pragma once
#include <QWidget>

namespace ravset {

class LockBinder;
class ShellContext;
struct WindowSettings;

// Picks the English or the Italian form of a text.
inline QString Caption(bool english, const char *en, const char *it)
{
    return QString::fromUtf8(english ? en : it);
}

// One part of the main window, built by its subsystem. The program's assembly creates every
// panel with the shared context and the engine objects it uses and places it in the main
// window, which calls applyTexts on every language change and activation and lets each panel
// load and save its own values of the settings file.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(ShellContext &context, QWidget *parent = nullptr) : QWidget(parent), m_context(context) {}

    // Sets the captions of the panel's controls in the given language.
    virtual void applyTexts(bool english) { Q_UNUSED(english); }
    // The panel's values of the main window's settings, at start-up and when the window closes.
    virtual void loadWindowSettings(const WindowSettings &values) { Q_UNUSED(values); }
    virtual void saveWindowSettings(WindowSettings &values) const { Q_UNUSED(values); }
    // Binds the panel's controls that a run may lock to their `Lock` names.
    virtual void bindLocks(LockBinder &binder) { Q_UNUSED(binder); }

    ShellContext &context() const { return m_context; }

private:
    ShellContext &m_context;
};

} // namespace ravset
