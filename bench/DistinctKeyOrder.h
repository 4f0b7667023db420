#pragma once

#include "data/rows/RussianText.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Rows of a text column in Russian order, the plain way: each distinct value
// keyed once by ICU (a register repeats its values), the keys sorted and
// ranked, and the rows counted by rank and placed into a new list in one
// pass, in their order within a rank (NULL first). One thread. `valueAt(r)`
// gives row r's value, or none for NULL; the values must stay where they
// are until the order is made.
template <class ValueAt>
std::vector<std::uint32_t> orderByDistinctKeys(std::size_t n, ValueAt valueAt, const RussianCollator &collator)
{
    std::unordered_map<std::string_view, std::uint32_t> distinct;
    std::vector<std::string> keys;
    std::vector<std::uint32_t> valueOf(n, 0); // 0: NULL, else value + 1
    for (std::size_t r = 0; r < n; ++r) {
        const std::optional<std::string_view> v = valueAt(r);
        if (!v)
            continue;
        const auto [at, added] = distinct.try_emplace(*v, std::uint32_t(keys.size()));
        if (added) {
            keys.emplace_back();
            collator.appendSortKey(*v, keys.back());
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
    std::vector<std::uint32_t> order(n);
    for (std::size_t r = 0; r < n; ++r)
        order[start[rankOf[valueOf[r]]]++] = std::uint32_t(r);
    return order;
}
