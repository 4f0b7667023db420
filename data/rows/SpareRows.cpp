/*
 * Passes the memory of one freed snapshot on to the next: keep parks its four arrays in the
 * members, takeInto moves them out again, and held_, read and changed only under the lock, says
 * whether there is anything to take.
 */
#include "data/rows/SpareRows.h"

bool SpareRows::takeInto(TextArena &arena, PodBuffer<std::uint32_t> &rowBlock,
                         PodBuffer<std::uint32_t> &blockStart, PodBuffer<std::uint16_t> &cellEnd)
{
    const std::lock_guard<std::mutex> guard(lock_);
    if (!held_)
        return false;
    arena = std::move(arena_);
    rowBlock = std::move(rowBlock_);
    blockStart = std::move(blockStart_);
    cellEnd = std::move(cellEnd_);
    arena.clear();
    rowBlock.clear();
    blockStart.clear();
    cellEnd.clear();
    held_ = false;
    return true;
}

void SpareRows::keep(TextArena &arena, PodBuffer<std::uint32_t> &rowBlock, PodBuffer<std::uint32_t> &blockStart,
                     PodBuffer<std::uint16_t> &cellEnd)
{
    const std::lock_guard<std::mutex> guard(lock_);
    // The first spare stays until it is taken or released. Four arena blocks of 4 MB reach
    // kWorthKeeping exactly and are kept; three, 12 MB, stay with the caller.
    if (held_ || arena.capacity() < kWorthKeeping)
        return;
    arena_ = std::move(arena);
    rowBlock_ = std::move(rowBlock);
    blockStart_ = std::move(blockStart);
    cellEnd_ = std::move(cellEnd);
    held_ = true;
}

void SpareRows::release()
{
    const std::lock_guard<std::mutex> guard(lock_);
    arena_ = TextArena();
    rowBlock_ = {};
    blockStart_ = {};
    cellEnd_ = {};
    held_ = false;
}

void SpareRows::makeRoomFor(std::size_t workingBytes)
{
    if (workingBytes >= kWorthKeeping)
        release();
}
