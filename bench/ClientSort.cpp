/*
 * Gives a column's row numbers in sorted order: numbers are parsed and stably sorted here, text
 * goes to orderByDistinctKeys.
 */
#include "bench/ClientSort.h"
#include "bench/DistinctKeyOrder.h"
#include "data/rows/RussianText.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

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
        // NULL goes before any number, and two NULLs tie at their 0 and so keep row order: 5,
        // NULL, 3 gives rows 1, 2, 0.
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return bool(values[a]) != bool(values[b]) ? !values[a] : number[a] < number[b];
        });
        return order;
    }
    return orderByDistinctKeys(
        n,
        [&](std::size_t r) -> std::optional<std::string_view> {
            // The views point into values, which stays unchanged for the whole call.
            if (!values[r])
                return std::nullopt;
            return std::string_view(*values[r]);
        },
        collator);
}
