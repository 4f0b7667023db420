#include "data/rows/LargeMemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace LargeMemory {

void prepare()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Fixing the threshold stops the library raising it again; the point
    // from which it gives the top of its heap back, raised with it by
    // whatever large block was freed before, goes back to the library's
    // own 128 KB.
    static const bool told = mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 128 << 10) == 1;
    (void)told;
#endif
}

// As the process starts, before the blocks of anything else: told only
// when the first array came, the library kept in its heap what others had
// freed before (after ten sorts of a million pupils, 15% more at the peak).
namespace {
[[maybe_unused]] const bool g_toldAtStart = (prepare(), true);
} // namespace

} // namespace LargeMemory
