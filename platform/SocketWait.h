#pragma once

// Waiting on a network socket a library hands out by its number (libpq's
// PQsocket), as the system's poll or WSAPoll does.
namespace Platform {

enum class SocketWait {
    Ready,
    TimedOut, // nothing yet, or the wait was interrupted: ask again
    Failed,
};

enum class SocketReady { ToRead, ToWrite };

SocketWait waitForSocket(int socket, SocketReady ready, int milliseconds);

} // namespace Platform
