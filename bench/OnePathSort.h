#pragma once

#include <cstdint>
#include <vector>

class RussianCollator;
class Snapshot;

// The plainest ordering of rows a view holds, to weigh the view's own
// against: each distinct value of the column found through a
// std::unordered_map and given one whole sort key, the keys sorted and
// ranked, then the rows counted by rank and placed into a new list in one
// pass (NULL first, rows of equal values in their order); a number column
// by a stable sort of its values. One thread. Returns the rows in order.
std::vector<std::uint32_t> orderInOnePath(const Snapshot &rows, int col, const RussianCollator &collator);
