#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>
#include <vector>

// Work that the data layer spreads over the processor's cores while the
// caller waits: the tasks run at once, one of them on the calling thread,
// and run() returns when all have ended. A task touches only what no other
// task writes; it never reports long work (LongWork is the calling thread's).
namespace Parallel {

// How many tasks are worth running at once on this machine.
int workers();

// Runs task(0) … task(count - 1), each on a thread of its own but the first
// on the caller's; rethrows the first exception a task threw once all ended.
void run(int count, const std::function<void(int)> &task);

// Runs item(0) … item(items - 1) on up to `workers` threads, each taking
// the next item not yet taken, so that a thread the system holds back
// leaves its share to the others.
void forEach(std::size_t items, int workers, const std::function<void(std::size_t)> &item);
// The same, telling each item which of the threads, 0 … workers - 1, runs
// it: for what each thread needs of its own (a collator).
void forEachOn(std::size_t items, int workers, const std::function<void(std::size_t item, int worker)> &item);

// Sorts [data, data + n) by less, as std::sort does, in `parts` pieces at
// once that are then merged, two by two, also at once. Not stable: the
// caller's order breaks ties.
template <typename T, typename Less>
void sort(T *data, std::size_t n, int parts, Less less)
{
    if (parts < 2 || n < std::size_t(parts) * 4096) {
        std::sort(data, data + n, less);
        return;
    }
    std::vector<std::size_t> bound(std::size_t(parts) + 1);
    for (int p = 0; p <= parts; ++p)
        bound[std::size_t(p)] = n * std::size_t(p) / std::size_t(parts);
    run(parts, [&](int p) { std::sort(data + bound[std::size_t(p)], data + bound[std::size_t(p) + 1], less); });
    std::vector<T> spare(n);
    T *from = data, *to = spare.data();
    while (bound.size() > 2) {
        std::vector<std::size_t> merged;
        for (std::size_t i = 0; i < bound.size(); i += 2)
            merged.push_back(bound[i]);
        if (merged.back() != n)
            merged.push_back(n);
        const int pairs = int(bound.size() - 1 + 1) / 2;
        run(pairs, [&](int p) {
            const std::size_t a = bound[2 * std::size_t(p)];
            const std::size_t mid = bound[std::min(2 * std::size_t(p) + 1, bound.size() - 1)];
            const std::size_t b = bound[std::min(2 * std::size_t(p) + 2, bound.size() - 1)];
            std::merge(from + a, from + mid, from + mid, from + b, to + a, less);
        });
        std::swap(from, to);
        bound = std::move(merged);
    }
    if (from != data)
        std::copy(from, from + n, data);
}

} // namespace Parallel
