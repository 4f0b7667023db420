/*
 * Waits with poll for one socket; an error or hang-up on it also counts as ready, and a signal's
 * interruption as a timeout.
 */
#include "platform/SocketWait.h"

#include <cerrno>

#include <poll.h>

namespace Platform {

SocketWait waitForSocket(int socket, SocketReady ready, int milliseconds)
{
    pollfd fd{socket, short(ready == SocketReady::ToRead ? POLLIN : POLLOUT), 0};
    const int n = ::poll(&fd, 1, milliseconds);
    if (n > 0)
        return SocketWait::Ready;
    if (n < 0 && errno != EINTR)
        return SocketWait::Failed;
    return SocketWait::TimedOut;
}

} // namespace Platform
