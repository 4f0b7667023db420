#include "platform/Memory.h"

#include <QtGlobal>
#include <atomic>

// Any header of the C library's says which library it is: without one
// before the test, __GLIBC__ is never defined and the setting never made.
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdint>
#include <sys/mman.h>

namespace Platform::Memory {

namespace {

bool keepLargeBlocksApart()
{
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
    // Fixing the threshold stops the library raising it again; the point
    // from which it gives the top of its heap back, raised with it by
    // whatever large block was freed before, goes back to the library's
    // own.
    return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 128 << 10) == 1;
#else
    return false;
#endif
}

} // namespace

void giveBackFreed()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

namespace {
std::atomic<bool> g_largePages{qEnvironmentVariableIsEmpty("PUPIL_SMALL_PAGES")};
} // namespace

void useLargePages(bool use)
{
    g_largePages.store(use, std::memory_order_relaxed);
}

void adviseLargePages(void *at, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    if (!g_largePages.load(std::memory_order_relaxed))
        return;
    constexpr std::uintptr_t kLargePage = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(at) + kLargePage - 1) & ~(kLargePage - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(at) + bytes) & ~(kLargePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)at;
    (void)bytes;
#endif
}

// As the process starts, before the blocks of anything else: told only
// when the first array came, the library kept in its heap what others had
// freed before.
namespace {
[[maybe_unused]] const bool g_toldAtStart = keepLargeBlocksApart();
} // namespace

} // namespace Platform::Memory
