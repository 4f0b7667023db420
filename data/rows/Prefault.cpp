#include "data/rows/Prefault.h"

#include <algorithm>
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

// Pages are faulted in a piece at a time, each by whichever helper is free,
// so that a range is cleared on a few cores at once. Where the system
// clears fresh memory slowly (a virtual machine whose host takes back the
// pages its guest freed, and must hand them out again: some 2 ms a
// megabyte on one core), one helper could not keep ahead of the thread
// reading a register; four cleared the same memory in a third of the time.
constexpr std::size_t kPiece = std::size_t(2) << 20;
constexpr unsigned kMostHelpers = 4;

// The helpers of the process, started on first use and left to run: they
// sleep while there is nothing to fault in.
struct Helpers {
    std::mutex lock;
    std::condition_variable more;
    std::deque<std::pair<char *, std::size_t>> pieces;
    bool supported = true;

    Helpers()
    {
        // Two cores at the least are left to the reading and the window.
        const unsigned cores = std::thread::hardware_concurrency();
        const unsigned helpers = std::clamp(cores > 2 ? cores - 2 : 1u, 1u, kMostHelpers);
        for (unsigned i = 0; i < helpers; ++i)
            std::thread([this] { run(); }).detach();
    }

    void run()
    {
        for (;;) {
            std::pair<char *, std::size_t> piece;
            {
                std::unique_lock<std::mutex> guard(lock);
                more.wait(guard, [this] { return !pieces.empty(); });
                piece = pieces.front();
                pieces.pop_front();
            }
            // A range freed meanwhile, or made unusable, only makes the call
            // fail. An older system does not know the advice: then nothing
            // is done again.
            if (::madvise(piece.first, piece.second, MADV_POPULATE_WRITE) != 0 && errno == EINVAL) {
                const std::lock_guard<std::mutex> guard(lock);
                supported = false;
                pieces.clear();
            }
        }
    }
};

Helpers &helpers()
{
    static Helpers *h = new Helpers; // never destroyed: its threads outlive main()
    return *h;
}

} // namespace

void ahead(void *from, std::size_t bytes)
{
    Helpers &h = helpers();
    std::size_t added = 0;
    {
        const std::lock_guard<std::mutex> guard(h.lock);
        if (!h.supported)
            return;
        char *at = static_cast<char *>(from);
        for (std::size_t done = 0; done < bytes; done += kPiece, ++added)
            h.pieces.emplace_back(at + done, std::min(kPiece, bytes - done));
    }
    if (added > 1)
        h.more.notify_all();
    else if (added)
        h.more.notify_one();
}

} // namespace Prefault
