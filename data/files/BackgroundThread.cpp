/*
 * Passes the request to the platform layer, for the calling thread.
 */
#include "data/files/BackgroundThread.h"

#include "platform/Process.h"

namespace BackgroundThread {

void lowerPriority()
{
    Platform::lowerThreadPriority();
}

} // namespace BackgroundThread
