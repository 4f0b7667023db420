/*
 * Works on the bare descriptors, past stdio's buffer, so that the poll and the byte reads see the
 * same waiting input.
 */
#include "platform/Terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Platform::Terminal {

bool inputIsTerminal()
{
    return ::isatty(STDIN_FILENO);
}

bool outputIsTerminal()
{
    return ::isatty(STDOUT_FILENO);
}

QByteArray readUnshownLine()
{
    termios saved{};
    tcgetattr(STDIN_FILENO, &saved);
    termios quiet = saved;
    // Only the echo goes; the terminal still edits the line.
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    QByteArray line;
    char c = 0;
    // The end of the input or a failed read ends the line too.
    while (::read(STDIN_FILENO, &c, 1) == 1 && c != '\n')
        line.append(c);
    c = 0;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

bool waitForInput(int milliseconds)
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    return ::poll(&in, 1, milliseconds) > 0;
}

bool readInputByte(char &c)
{
    return ::read(STDIN_FILENO, &c, 1) > 0;
}

} // namespace Platform::Terminal
