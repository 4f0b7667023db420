#include "data/rows/LargeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LargeMemory {

void prepare()
{
#if defined(M_MMAP_THRESHOLD)
    // Fixing the threshold also stops the library raising the point from
    // which it gives the top of its heap back.
    static const bool told = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1;
    (void)told;
#endif
}

} // namespace LargeMemory
