#pragma once

namespace ravset {

class Channel;
class TForm11;
class TSettings;

// Binds the channel to the main window: every activation parses the network number or
// opens the listener, closing the window closes an open serial port, status panel 0 shows
// the serial port, an accepted gateway brings the window to the front with a beep.
void AttachChannelToMainWindow(TForm11 &window, Channel &channel);

// "Apply" with the listener channel ticked drops the gateway and closes the listener.
void AttachChannelToSettingsDialog(TSettings &dialog, Channel &channel);

} // namespace ravset
