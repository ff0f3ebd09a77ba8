#pragma once
#include <QObject>
#include "protocol/shell/DialogSettings.h"

namespace ravset {

// The settings every run reads at the moment it needs them. The Settings dialog writes
// each control's value here as soon as the control changes (by the user or by loading),
// so the rest of the program sees exactly what the dialog shows, applied or not.
// `english` mirrors the tick on the main menu's Language > English item.
class LiveSettings : public QObject {
    Q_OBJECT
public:
    explicit LiveSettings(QObject *parent = nullptr) : QObject(parent) {}

    DialogSettings values;
    bool english = true;
    // Whether the dialog's port controls are editable; the serial channel disables them
    // while the port is open.
    bool portControlsEnabled = true;

    void setPortControlsEnabled(bool enabled)
    {
        if (portControlsEnabled == enabled)
            return;
        portControlsEnabled = enabled;
        Q_EMIT portControlsEnabledChanged(enabled);
    }

Q_SIGNALS:
    void portControlsEnabledChanged(bool enabled);
};

} // namespace ravset
