#pragma once

namespace ravset::terminal {

enum class StandardStream { Input, Error };

// True when the stream is a terminal (a person is typing or watching), false for a file or
// a pipe.
bool IsTerminal(StandardStream stream);

// Turns the echo of standard input off (line ends still echo) while it lives, when standard
// input is a terminal. An interrupt (Ctrl+C, SIGTERM) while it is off puts the echo back and
// ends the program with status 1, so a broken-off password prompt never leaves the terminal
// silent.
class EchoOff {
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff &) = delete;
    EchoOff &operator=(const EchoOff &) = delete;
};

} // namespace ravset::terminal
