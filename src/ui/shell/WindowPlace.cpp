#include "ui/shell/WindowPlace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace ravset {

void CentreOnScreen(QWidget &window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window.move(frame.topLeft());
}

} // namespace ravset
