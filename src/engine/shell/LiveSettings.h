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
    // The main window's response timeout `UD_timeout` in ms, kept here for the engines.
    int responseTimeoutMs = 500;

    void setPortControlsEnabled(bool enabled)
    {
        if (portControlsEnabled == enabled)
            return;
        portControlsEnabled = enabled;
        Q_EMIT portControlsEnabledChanged(enabled);
    }

    // Called by the dialog after it changed `values`.
    void setValues(const DialogSettings &v)
    {
        if (values == v)
            return;
        values = v;
        Q_EMIT valuesChanged();
    }

    void setEnglish(bool on)
    {
        if (english == on)
            return;
        english = on;
        Q_EMIT englishChanged(on);
    }

    void setResponseTimeoutMs(int ms)
    {
        if (responseTimeoutMs == ms)
            return;
        responseTimeoutMs = ms;
        Q_EMIT responseTimeoutChanged(ms);
    }

Q_SIGNALS:
    void portControlsEnabledChanged(bool enabled);
    void valuesChanged();
    void englishChanged(bool english);
    void responseTimeoutChanged(int ms);
};

} // namespace ravset
