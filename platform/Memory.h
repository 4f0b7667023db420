#pragma once

#include <cstddef>

// How the C library hands out the memory of large blocks.
namespace Platform::Memory {

// As the process starts, the C library is told to have every allocation
// of a megabyte or more come from the system on its own and go back to it
// when freed, and to give the top of its heap back from its own 128 KB on.
// Left to itself, the GNU C library raises its threshold to the size of
// the largest block freed (32 MB at most) and keeps blocks below it in its
// heap: the working arrays of sorts that come and go then stay at the
// process's peak. Nothing where the C library has no such setting.

// Gives the system back what the C library holds freed in its heaps.
void giveBackFreed();

// Asks for the whole large pages within `bytes` at `at` (memory just
// allocated, not yet written) to be large pages where the system has
// them; nothing where it has none, or for less than one.
// Nothing while large pages are not to be used (useLargePages(false)).
void adviseLargePages(void *at, std::size_t bytes);

// Whether adviseLargePages asks for large pages from now on: yes unless
// told otherwise, or unless PUPIL_SMALL_PAGES is set in the environment
// as the process starts. What they buy is measured by turning them off.
void useLargePages(bool use);

} // namespace Platform::Memory
