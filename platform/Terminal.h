#pragma once

#include <QByteArray>

// The terminal a command was started from, and its standard input.
namespace Platform::Terminal {

// Whether standard input is a terminal a user types on, and whether
// standard output is shown on one.
bool inputIsTerminal();
bool outputIsTerminal();
// A line typed on the terminal, not shown as it is typed (nor the newline
// that ends it), read past stdio so that no buffer keeps a copy; the
// caller overwrites what it returns when done with it.
QByteArray readUnshownLine();

// Waits up to `milliseconds` for standard input to have something to read;
// false when nothing came (or the wait was interrupted).
bool waitForInput(int milliseconds);
// One byte of standard input; false at its end or on a failure.
bool readInputByte(char &c);

} // namespace Platform::Terminal
