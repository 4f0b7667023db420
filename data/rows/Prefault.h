#pragma once

#include <cstddef>

// Memory made usable for a growing array, its pages faulted in (and so
// zeroed by the system) on a few threads of their own, ahead of the thread
// that fills them: filling a million pupils' rows waits for no page the
// system has to clear. What the pages hold is never changed.
namespace Prefault {

// Has the range's pages faulted in, soon, where the system can (Linux
// 5.14 on); returns at once.
void ahead(void *from, std::size_t bytes);

} // namespace Prefault
