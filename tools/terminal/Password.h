#pragma once
#include <QString>

namespace ravset::terminal {

// A password for the command-line tools, never an argument nor a variable of the
// environment, where other users of the machine could see it: asked on the terminal with
// the echo off (twice when `confirm`, and both must match), or one line of standard input
// when that is not a terminal. False with the reason in `why`; the read buffer is wiped.
bool ReadPassword(const QString &prompt, bool confirm, QString &password, QString &why);

} // namespace ravset::terminal
