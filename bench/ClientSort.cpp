#include "bench/ClientSort.h"
#include "data/rows/RussianText.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <unordered_map>

std::vector<std::uint32_t> sortOnClient(const RawClient::Column &values, bool numeric, const RussianCollator &collator)
{
    const std::size_t n = values.size();
    std::vector<std::uint32_t> order(n);
    for (std::size_t r = 0; r < n; ++r)
        order[r] = std::uint32_t(r);
    if (numeric) {
        std::vector<long long> number(n, 0);
        for (std::size_t r = 0; r < n; ++r)
            if (values[r])
                std::from_chars(values[r]->data(), values[r]->data() + values[r]->size(), number[r]);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return bool(values[a]) != bool(values[b]) ? !values[a] : number[a] < number[b];
        });
        return order;
    }
    // Each distinct value keyed once, as a register repeats its values; the
    // keys sorted and ranked, and the rows placed by their values' ranks,
    // in their order within a rank (NULL first).
    std::unordered_map<std::string_view, std::uint32_t> distinct;
    std::vector<std::string> keys;
    std::vector<std::uint32_t> valueOf(n, 0); // 0: NULL, else value + 1
    for (std::size_t r = 0; r < n; ++r) {
        if (!values[r])
            continue;
        const auto [at, added] = distinct.try_emplace(*values[r], std::uint32_t(keys.size()));
        if (added) {
            keys.emplace_back();
            collator.appendSortKey(*values[r], keys.back());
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
