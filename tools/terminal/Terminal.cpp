#include "Terminal.h"

#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace ravset::terminal {

namespace {

// The terminal's settings while echo is off, put back if the user breaks off.
termios g_savedTerminal {};
volatile std::sig_atomic_t g_echoOff = 0;

void RestoreTerminal()
{
    if (g_echoOff) {
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
        g_echoOff = 0;
    }
}

extern "C" void OnBreak(int)
{
    RestoreTerminal();
    _exit(1);
}

} // namespace

bool IsTerminal(StandardStream stream)
{
    return ::isatty(stream == StandardStream::Input ? STDIN_FILENO : STDERR_FILENO) == 1;
}

EchoOff::EchoOff()
{
    if (!IsTerminal(StandardStream::Input) || tcgetattr(STDIN_FILENO, &g_savedTerminal) != 0)
        return;
    std::signal(SIGINT, OnBreak);
    std::signal(SIGTERM, OnBreak);
    termios quiet = g_savedTerminal;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    g_echoOff = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
}

EchoOff::~EchoOff()
{
    RestoreTerminal();
}

} // namespace ravset::terminal
