#pragma once

#include "data/rows/PodBuffer.h"
#include "data/rows/TextArena.h"

#include <cstdint>
#include <mutex>

// The arrays of the last large snapshot a reader (the record view) freed.
// Every operation closes the view and opens it again at once: the next
// snapshot fills the same memory instead of having the system hand out,
// and clear, a new one page by page; finishing its reading gives back what
// it does not use. Snapshots are made on the thread that reads rows for
// the window while others are freed on the window's own: every call is
// safe from any thread.
class SpareRows {
public:
    // A snapshot smaller than this (a search's rows, say) is read again in
    // no time: its memory is not worth holding on to.
    static constexpr std::size_t kWorthKeeping = std::size_t(16) << 20;

    // Moves the spare arrays, emptied, into the given ones, which must be
    // empty; false, nothing moved, when none are held.
    bool takeInto(TextArena &arena, PodBuffer<std::uint32_t> &rowBlock, PodBuffer<std::uint32_t> &blockStart,
                  PodBuffer<std::uint16_t> &cellEnd);
    // Keeps the arrays of a snapshot being destroyed, when they are worth
    // it and no others are held; otherwise leaves them as they are.
    void keep(TextArena &arena, PodBuffer<std::uint32_t> &rowBlock, PodBuffer<std::uint32_t> &blockStart,
              PodBuffer<std::uint16_t> &cellEnd);
    // Frees what is held.
    void release();
    // Frees what is held before work that needs `workingBytes` as well:
    // when the spare is worth as much, the work would otherwise have fresh
    // memory beside it, at the process's peak.
    void makeRoomFor(std::size_t workingBytes);

private:
    TextArena arena_;
    PodBuffer<std::uint32_t> rowBlock_, blockStart_;
    PodBuffer<std::uint16_t> cellEnd_;
    bool held_ = false;
    std::mutex lock_;
};
