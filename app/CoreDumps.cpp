#include "app/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace CoreDumps {

void keepOut()
{
    // The hard limit as well, so that nothing the program runs raises it.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    // Not dumpable: no core even where a crash reporter takes them through
    // a pipe, which the limit does not stop, and no ptrace or
    // /proc/<pid>/mem for other processes of the same user.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

} // namespace CoreDumps
