#pragma once
#include <QList>
#include <QObject>
#include <QPointer>
#include <utility>

#include "engine/bus/Lock.h"

class QAction;
class QWidget;

namespace ravset {

class BusArbiter;

// Enables the controls bound to a lock from the arbiter's `locked()` alone: each panel binds
// its own widgets and menu actions, and a control is free exactly when nothing locks it.
class LockBinder : public QObject {
    Q_OBJECT
public:
    explicit LockBinder(BusArbiter &arbiter, QObject *parent = nullptr);

    void bind(QWidget *widget, Lock lock);
    void bind(QAction *action, Lock lock);

private:
    void apply();

    BusArbiter &m_arbiter;
    QList<std::pair<QPointer<QWidget>, Lock>> m_widgets;
    QList<std::pair<QPointer<QAction>, Lock>> m_actions;
};

} // namespace ravset
