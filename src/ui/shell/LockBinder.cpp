#include "ui/shell/LockBinder.h"

#include <QAction>
#include <QWidget>

#include "engine/bus/BusArbiter.h"

namespace ravset {

LockBinder::LockBinder(BusArbiter &arbiter, QObject *parent) : QObject(parent), m_arbiter(arbiter)
{
    connect(&arbiter, &BusArbiter::locksChanged, this, &LockBinder::apply);
}

void LockBinder::bind(QWidget *widget, Lock lock)
{
    m_widgets.append({widget, lock});
    widget->setEnabled(!m_arbiter.locked().contains(lock));
}

void LockBinder::bind(QAction *action, Lock lock)
{
    m_actions.append({action, lock});
    action->setEnabled(!m_arbiter.locked().contains(lock));
}

void LockBinder::apply()
{
    const LockSet locked = m_arbiter.locked();
    for (const auto &[widget, lock] : std::as_const(m_widgets))
        if (widget)
            widget->setEnabled(!locked.contains(lock));
    for (const auto &[action, lock] : std::as_const(m_actions))
        if (action)
            action->setEnabled(!locked.contains(lock));
}

} // namespace ravset
