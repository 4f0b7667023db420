#include "data/files/BackgroundThread.h"

#include <sys/resource.h>
#include <unistd.h>

namespace BackgroundThread {

void lowerPriority()
{
    // On Linux a thread has a nice value of its own.
    ::setpriority(PRIO_PROCESS, id_t(::gettid()), 10);
}

} // namespace BackgroundThread
