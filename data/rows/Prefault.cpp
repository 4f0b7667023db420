#include "data/rows/Prefault.h"

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include <sys/mman.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace Prefault {

namespace {

// One thread for the process, started on first use and left to run: it
// sleeps while there is nothing to fault in.
struct Worker {
    std::mutex lock;
    std::condition_variable more;
    std::deque<std::pair<char *, std::size_t>> ranges;
    bool supported = true;

    Worker()
    {
        std::thread([this] { run(); }).detach();
    }

    void run()
    {
        for (;;) {
            std::pair<char *, std::size_t> range;
            {
                std::unique_lock<std::mutex> guard(lock);
                more.wait(guard, [this] { return !ranges.empty(); });
                range = ranges.front();
                ranges.pop_front();
            }
            // A range freed meanwhile only makes the call fail. An older
            // system does not know the advice: then nothing is done again.
            if (::madvise(range.first, range.second, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
                const std::lock_guard<std::mutex> guard(lock);
                supported = false;
                ranges.clear();
            }
        }
    }
};

Worker &worker()
{
    static Worker *w = new Worker; // never destroyed: its thread outlives main()
    return *w;
}

} // namespace

void ahead(void *from, std::size_t bytes)
{
    Worker &w = worker();
    {
        const std::lock_guard<std::mutex> guard(w.lock);
        if (!w.supported)
            return;
        w.ranges.emplace_back(static_cast<char *>(from), bytes);
    }
    w.more.notify_one();
}

} // namespace Prefault
