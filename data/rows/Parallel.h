#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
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

// Sorts [data, data + n) by less, as std::sort does, on `parts` threads and
// in place: the values are put, on the calling thread, into buckets
// between values taken from a sample, and the buckets are then sorted at
// once. Beside the values it takes a byte for each. Not stable: the
// caller's order breaks ties.
template <typename T, typename Less>
void sort(T *data, std::size_t n, int parts, Less less)
{
    if (parts < 2 || n < std::size_t(parts) * 4096) {
        std::sort(data, data + n, less);
        return;
    }
    // Buckets enough for the threads to share them out evenly.
    const std::size_t buckets = std::min<std::size_t>(std::size_t(parts) * 4, 255);
    const std::size_t samples = buckets * 32;
    std::vector<T> sample;
    sample.reserve(samples);
    std::uint64_t at = 0x9e3779b97f4a7c15u; // places spread over the values, whatever order they are in
    for (std::size_t i = 0; i < samples; ++i) {
        at = at * 6364136223846793005u + 1442695040888963407u;
        sample.push_back(data[(at >> 16) % n]);
    }
    std::sort(sample.begin(), sample.end(), less);
    std::vector<T> splitter;
    for (std::size_t b = 1; b < buckets; ++b)
        splitter.push_back(sample[b * samples / buckets]);

    // Each value's bucket (values equal to a splitter all after it), and
    // how many each bucket gets.
    std::vector<std::uint8_t> bucketOf(n);
    constexpr std::size_t kChunk = 65536;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    std::vector<std::size_t> counted(chunks * buckets, 0);
    forEach(chunks, parts, [&](std::size_t chunk) {
        std::size_t *count = counted.data() + chunk * buckets;
        for (std::size_t i = chunk * kChunk; i < std::min(n, (chunk + 1) * kChunk); ++i) {
            const auto b = std::size_t(std::upper_bound(splitter.begin(), splitter.end(), data[i], less) - splitter.begin());
            bucketOf[i] = std::uint8_t(b);
            ++count[b];
        }
    });
    std::vector<std::size_t> begin(buckets + 1, 0);
    for (std::size_t b = 0; b < buckets; ++b) {
        std::size_t total = 0;
        for (std::size_t chunk = 0; chunk < chunks; ++chunk)
            total += counted[chunk * buckets + b];
        begin[b + 1] = begin[b] + total;
    }

    // Into their buckets: each value out of place goes to the next free
    // place of its bucket, and the value there is looked at in its turn.
    std::vector<std::size_t> next(begin.begin(), begin.end() - 1);
    for (std::size_t b = 0; b < buckets; ++b) {
        while (next[b] < begin[b + 1]) {
            const std::size_t i = next[b];
            const std::uint8_t to = bucketOf[i];
            if (to == b) {
                ++next[b];
                continue;
            }
            const std::size_t j = next[to]++;
            std::swap(data[i], data[j]);
            std::swap(bucketOf[i], bucketOf[j]);
        }
    }
    forEach(buckets, parts, [&](std::size_t b) { std::sort(data + begin[b], data + begin[b + 1], less); });
}

} // namespace Parallel
