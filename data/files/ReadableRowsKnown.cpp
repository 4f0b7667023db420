/*
 * Keeps closed ranges of row numbers in known_, keyed by each range's first number and holding its
 * last. account takes in whatever a new range overlaps or touches, so a lookup needs only the
 * range starting at or before a number, and those after it. knownAround and unknownWithin read
 * known_, while apart works on its arguments alone.
 */
#include "data/files/ReadableRows.h"

#include <algorithm>
#include <iterator>
#include <limits>

// The numbers a recovery has already walked, as ranges kept apart and
// merged as they grow: what is left to look into, and what is known.

namespace {
constexpr qint64 kHighest = std::numeric_limits<qint64>::max();
} // namespace

std::optional<std::pair<qint64, qint64>> ReadableRows::knownAround(qint64 number) const
{
    auto next = known_.upper_bound(number);
    if (next == known_.begin())
        return std::nullopt;
    --next;
    if (next->second < number)
        return std::nullopt;
    return *next;
}

void ReadableRows::account(qint64 first, qint64 last)
{
    auto next = known_.upper_bound(first);
    if (next != known_.begin()) {
        const auto previous = std::prev(next);
        // The test for kHighest comes first because adding 1 to it would overflow. With 1 to 5 and
        // 9 to 12 known, adding 6 to 8 joins the first here (5 + 1 >= 6) and the second below (9
        // <= 8 + 1), leaving 1 to 12.
        if (previous->second == kHighest || previous->second + 1 >= first) {
            first = previous->first;
            last = std::max(last, previous->second);
            known_.erase(previous);
        }
    }
    while (next != known_.end() && (last == kHighest || next->first <= last + 1)) {
        last = std::max(last, next->second);
        next = known_.erase(next);
    }
    known_.emplace(first, last);
}

std::vector<std::pair<qint64, qint64>> ReadableRows::unknownWithin(qint64 first, qint64 last) const
{
    std::vector<std::pair<qint64, qint64>> unknown;
    qint64 at = first;
    auto next = known_.upper_bound(first);
    if (next != known_.begin()) {
        const auto previous = std::prev(next);
        if (previous->second >= last)
            return unknown;
        // With 3 to 5 and 8 to 9 known, asking for 4 to 12 starts at 6 and gives 6 to 7 and 10 to
        // 12.
        if (previous->second >= first)
            at = previous->second + 1;
    }
    for (; next != known_.end() && next->first <= last; ++next) {
        if (next->first > at)
            unknown.emplace_back(at, next->first - 1);
        if (next->second >= last)
            return unknown;
        // No overflow here: a range ending at or past last has already returned.
        at = next->second + 1;
    }
    unknown.emplace_back(at, last);
    return unknown;
}

std::vector<std::pair<qint64, qint64>> ReadableRows::apart(std::vector<std::pair<qint64, qint64>> ranges,
                                                          const std::vector<qint64> &points)
{
    for (const qint64 point : points) {
        std::vector<std::pair<qint64, qint64>> split;
        for (const auto &[first, last] : ranges) {
            if (point < first || point > last) {
                split.emplace_back(first, last);
                continue;
            }
            // Points 4 and 5 cut 1 to 10 into 1 to 3 and 6 to 10; a range that is only the point
            // disappears.
            if (point > first)
                split.emplace_back(first, point - 1);
            if (point < last)
                split.emplace_back(point + 1, last);
        }
        ranges = std::move(split);
    }
    return ranges;
}
