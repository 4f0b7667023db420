// A snapshot read row by row on one thread: the memory it fills first,
// the rows appended as they come, and the watcher told of every part of
// them that is complete.

#include "data/rows/Snapshot.h"
#include "data/rows/SpareRows.h"

#include <algorithm>

void Snapshot::takeSpare()
{
    if (spare_)
        spare_->takeInto(arena_, rowBlock_, blockStart_, cellEnd_);
}

void Snapshot::startWatching(RowsWatcher &watcher)
{
    indexesShared_.store(true, std::memory_order_relaxed);
    watcher_ = &watcher;
    nextPublish_ = kFirstPublished;
    watcher.started(*this);
}

void Snapshot::publish()
{
    const std::size_t rows = rowBlock_.size();
    published_.store(rows, std::memory_order_release);
    nextPublish_ = rows + kPublishedEvery;
    if (watcher_)
        watcher_->published(rows);
}

void Snapshot::moveRowOn(std::size_t bytes)
{
    blockBase_ = arena_.moveToFreshBlock(blockBase_, bytes);
    if (blockBase_ >= kWideBlock)
        tooLarge();
    std::uint32_t &start = blockStart_[blockStart_.size() - 1];
    start = std::uint32_t(blockBase_) | (start & kWideBlock);
}

void Snapshot::growIndexes()
{
    std::unique_lock<std::shared_mutex> guard(indexLock_, std::defer_lock);
    if (indexesShared_.load(std::memory_order_relaxed))
        guard.lock();
    const std::size_t cols = columns_.size();
    rowBlock_.reserve(std::max<std::size_t>(64, 2 * rowBlock_.size() + 1));
    blockStart_.reserve(std::max<std::size_t>(64, 2 * blockStart_.size() + 1));
    cellEnd_.reserve(std::max<std::size_t>(64 * cols, 2 * cellEnd_.size() + cols));
}

void Snapshot::addWideCell(std::size_t end, bool isNull)
{
    const auto block = std::uint32_t(blockStart_.size() - 1);
    const std::lock_guard<std::mutex> guard(wideLock_);
    std::vector<std::uint32_t> &ends = wideEnds_[block];
    if (!blockWide_) {
        // The row outgrew two bytes: its ends so far move aside.
        blockWide_ = true;
        blockStart_[block] |= kWideBlock;
        const std::size_t first = std::size_t(block) * columns_.size();
        for (std::size_t i = first; i < cellEnd_.size(); ++i) {
            const std::uint16_t e = cellEnd_[i];
            ends.push_back((e & kNarrowEnd) | ((e & kNarrowNull) ? kWideNull : 0));
        }
    }
    ends.push_back(std::uint32_t(end) | (isNull ? kWideNull : 0));
    cellEnd_.push_back(0); // keeps every block's cells at the same places
}

void Snapshot::finishReading()
{
    if (again_)
        finishReadingAgain();
    published_.store(rowBlock_.size(), std::memory_order_release);
    if (watcher_)
        watcher_->published(rowBlock_.size());
    arena_.shrinkToFit();
    std::unique_lock<std::shared_mutex> guard(indexLock_, std::defer_lock);
    if (indexesShared_.load(std::memory_order_relaxed))
        guard.lock();
    rowBlock_.shrinkToFit();
    blockStart_.shrinkToFit();
    cellEnd_.shrinkToFit();
    // The indexes never grow on another thread again.
    indexesShared_.store(false, std::memory_order_release);
}
