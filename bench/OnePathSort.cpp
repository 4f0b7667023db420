/*
 * Orders a held Snapshot's rows by one column: numbers by a stable sort here, text through
 * orderByDistinctKeys.
 */
#include "bench/OnePathSort.h"
#include "bench/DistinctKeyOrder.h"
#include "data/rows/RussianText.h"
#include "data/rows/Snapshot.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

std::vector<std::uint32_t> orderInOnePath(const Snapshot &rows, int col, const RussianCollator &collator)
{
    const std::size_t n = rows.rowCount();
    std::vector<std::uint32_t> order(n);
    if (rows.columns()[std::size_t(col)].numeric) {
        // NULL keeps the lowest long long, which puts it first with no test in the comparison: 7,
        // NULL, 2 gives rows 1, 2, 0.
        std::vector<long long> number(n, std::numeric_limits<long long>::min());
        for (std::size_t r = 0; r < n; ++r) {
            order[r] = std::uint32_t(r);
            if (!rows.isNull(r, col)) {
                const std::string_view v = rows.utf8(r, col);
                std::from_chars(v.data(), v.data() + v.size(), number[r]);
            }
        }
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return number[a] < number[b]; });
        return order;
    }
    return orderByDistinctKeys(
        n,
        [&](std::size_t r) -> std::optional<std::string_view> {
            // NULL has to become none, since orderByDistinctKeys gives only a missing value rank
            // 0, ahead of an empty string.
            if (rows.isNull(r, col))
                return std::nullopt;
            return rows.utf8(r, col);
        },
        collator);
}
