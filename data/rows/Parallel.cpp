/*
 * Spreads numbered tasks over threads. forEach() passes through forEachOn(), which has run() start
 * the workers; they draw item numbers from one shared atomic counter until it passes the end.
 */
#include "data/rows/Parallel.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

namespace Parallel {

int workers()
{
    // Every core, as the caller waits for the result; beyond sixteen the
    // work is too short to gain.
    const unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency() may return 0 when the number is unknown; the clamp makes that 1.
    return int(std::clamp(cores, 1u, 16u));
}

void run(int count, const std::function<void(int)> &task)
{
    std::exception_ptr failure;
    std::mutex failureMutex;
    // An exception leaving a std::thread would end the program, so each task's is caught here and
    // the first one kept.
    auto guarded = [&](int i) {
        try {
            task(i);
        } catch (...) {
            const std::lock_guard lock(failureMutex);
            if (!failure)
                failure = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(std::size_t(std::max(count - 1, 0)));
    try {
        for (int i = 1; i < count; ++i)
            threads.emplace_back(guarded, i);
    } catch (...) {
        // No thread to be had: the rest run here.
        for (int i = int(threads.size()) + 1; i < count; ++i)
            guarded(i);
    }
    if (count > 0)
        guarded(0);
    // Joined before the rethrow, because the threads still use failure and its mutex on this
    // stack.
    for (std::thread &t : threads)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
}

void forEach(std::size_t items, int workers, const std::function<void(std::size_t)> &item)
{
    forEachOn(items, workers, [&](std::size_t i, int) { item(i); });
}

void forEachOn(std::size_t items, int workers, const std::function<void(std::size_t, int)> &item)
{
    std::atomic<std::size_t> next{0};
    // Never more workers than items: 3 items and 8 workers give 3 tasks, no items none.
    run(int(std::min<std::size_t>(std::size_t(std::max(workers, 1)), items)), [&](int worker) {
        for (std::size_t i = next++; i < items; i = next++)
            item(i, worker);
    });
}

} // namespace Parallel
