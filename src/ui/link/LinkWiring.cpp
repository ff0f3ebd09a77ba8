#include "ui/link/LinkWiring.h"

#include <QApplication>

#include "engine/link/Channel.h"
#include "ui/shell/TForm11.h"
#include "ui/shell/TSettings.h"

namespace ravset {

void AttachChannelToMainWindow(TForm11 &window, Channel &channel)
{
    QObject::connect(&window, &TForm11::activated, &channel, &Channel::OnMainWindowActivated);
    QObject::connect(&window, &TForm11::closing, &channel, [&channel] {
        if (channel.PortOpen())
            channel.ToggleSerialPort();
    });
    QObject::connect(&channel, &Channel::serialStatusChanged, &window,
                     [&window](const QString &text) { window.setStatusText(0, text); });
    QObject::connect(&channel, &Channel::gatewayAccepted, &window, [&window] {
        window.raise();
        window.activateWindow();
        QApplication::beep();
    });
}

void AttachChannelToSettingsDialog(TSettings &dialog, Channel &channel)
{
    QObject::connect(&dialog, &TSettings::applied, &channel, [&channel](bool listenerChannel) {
        if (listenerChannel)
            channel.OnSettingsApplied();
    });
}

} // namespace ravset
