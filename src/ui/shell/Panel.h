#pragma once
#include <QWidget>

namespace ravset {

class AppContext;

// Picks the English or the Italian form of a text.
inline QString Caption(bool english, const char *en, const char *it)
{
    return QString::fromUtf8(english ? en : it);
}

// One part of the main window, built by its subsystem. The main window creates every panel
// with the shared context and calls applyTexts on every language change and activation.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(AppContext &context, QWidget *parent = nullptr) : QWidget(parent), m_context(context) {}

    // Sets the captions of the panel's controls in the given language.
    virtual void applyTexts(bool english) { Q_UNUSED(english); }

    AppContext &context() const { return m_context; }

private:
    AppContext &m_context;
};

} // namespace ravset
