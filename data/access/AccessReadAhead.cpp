/*
 * Rows pass from a reader thread to the caller in batches, so the mutex is taken about once per
 * batch and not once per row. read() fills a batch without the lock, waits for room in ready_ and
 * queues it; next() moves a batch into taking_, which only the caller's side touches. One
 * condition variable serves both directions, and the end or a failure is reported only once the
 * queue is drained.
 */
#include "data/access/AccessReadAhead.h"

#include <utility>

// reader_ is declared last, so the mutex, queue and flags exist before the thread uses them.
AccessReadAhead::AccessReadAhead(AccessFile &file) : file_(file), reader_([this] { read(); })
{
}

AccessReadAhead::~AccessReadAhead()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    reader_.join();
}

bool AccessReadAhead::next(std::vector<AccessCell> &cells)
{
    if (taken_ == taking_.size()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !ready_.empty() || finished_; });
        if (ready_.empty()) {
            // Exchanging it for null makes the failure surface once; later calls return false.
            if (failure_)
                std::rethrow_exception(std::exchange(failure_, nullptr));
            return false;
        }
        taking_ = std::move(ready_.front());
        ready_.pop_front();
        taken_ = 0;
        lock.unlock();
        changed_.notify_all();
        if (taking_.empty())
            return false;
    }
    cells.swap(taking_[taken_++]);
    return true;
}

void AccessReadAhead::read()
{
    std::exception_ptr failure;
    try {
        for (bool more = true; more;) {
            Batch batch;
            batch.reserve(kBatchRows);
            std::vector<AccessCell> cells;
            while (batch.size() < kBatchRows && (more = file_.nextRow(cells)))
                batch.push_back(std::move(cells));
            std::unique_lock lock(mutex_);
            // With four batches of 1024 queued, 4096 rows, the reader holds its next batch here.
            changed_.wait(lock, [this] { return ready_.size() < kBatchesAhead || stopping_; });
            if (stopping_)
                return;
            if (!batch.empty())
                ready_.push_back(std::move(batch));
            lock.unlock();
            changed_.notify_all();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
        failure_ = failure;
    }
    changed_.notify_all();
}
