/*
 * Keeps the process's memory private by handing over to Platform::keepMemoryPrivate.
 */
#include "app/CoreDumps.h"

#include "platform/Process.h"

namespace CoreDumps {

void keepOut()
{
    Platform::keepMemoryPrivate();
}

} // namespace CoreDumps
