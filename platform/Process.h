#pragma once

#include <QObject>

#include <functional>

// What the program asks of the system for its own process.
namespace Platform {

// Arranges that a request to stop (SIGTERM or SIGINT; on Windows Ctrl+C or
// the console closing) first calls `atOnce`, which may do only what a
// signal handler may (set an atomic flag), and then `inLoop` from the
// event loop of `context`'s thread. The first request of each kind is
// caught; the next one ends the process as the system does. False when
// stop requests are watched already or cannot be.
bool watchStopRequests(QObject *context, void (*atOnce)(), std::function<void()> inLoop);

// No core dump of this process, by any means the system has (a crash
// reporter fed through a pipe included), and its memory kept from other
// processes of the same user (debuggers, /proc/<pid>/mem): a process that
// has held a password or a register's pupils leaves them nowhere.
void keepMemoryPrivate();

// Lowers the priority of the calling thread only, below the window's, for
// work in the background.
void lowerThreadPriority();

} // namespace Platform
