#include "bench/OnePathSort.h"
#include "data/rows/RussianText.h"
#include "data/rows/Snapshot.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>

std::vector<std::uint32_t> orderInOnePath(const Snapshot &rows, int col, const RussianCollator &collator)
{
    const std::size_t n = rows.rowCount();
    std::vector<std::uint32_t> order(n);
    if (rows.columns()[std::size_t(col)].numeric) {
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
    std::unordered_map<std::string_view, std::uint32_t> distinct;
    std::vector<std::string> keys;
    std::vector<std::uint32_t> valueOf(n, 0); // 0: NULL, else value + 1
    for (std::size_t r = 0; r < n; ++r) {
        if (rows.isNull(r, col))
            continue;
        const std::string_view v = rows.utf8(r, col);
        const auto [at, added] = distinct.try_emplace(v, std::uint32_t(keys.size()));
        if (added) {
            keys.emplace_back();
            collator.appendSortKey(v, keys.back());
        }
        valueOf[r] = at->second + 1;
    }
    std::vector<std::uint32_t> byKey(keys.size());
    for (std::uint32_t v = 0; v < byKey.size(); ++v)
        byKey[v] = v;
    std::sort(byKey.begin(), byKey.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    std::vector<std::uint32_t> rankOf(keys.size() + 1, 0);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < byKey.size(); ++i) {
        if (i == 0 || keys[byKey[i]] != keys[byKey[i - 1]])
            ++rank;
        rankOf[byKey[i] + 1] = rank;
    }
    std::vector<std::uint32_t> start(std::size_t(rank) + 2, 0);
    for (std::size_t r = 0; r < n; ++r)
        ++start[rankOf[valueOf[r]] + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    for (std::size_t r = 0; r < n; ++r)
        order[start[rankOf[valueOf[r]]]++] = std::uint32_t(r);
    return order;
}
