#pragma once

#include "data/rows/ShortCopy.h"
#include "data/rows/Snapshot.h"

#include <cstdint>
#include <vector>

// One thread's run of a snapshot read in parts: its rows, each begun and
// given every column in order, as Snapshot's own reading does, then
// finish(). The text goes into pieces of the arena of the part's own, a
// row never split between two; a new snapshot's row start and cell ends
// into the row's place. Read into an earlier snapshot, a row is read aside
// first: the same as an earlier one, it takes that row's block; otherwise
// its text goes into the arena and it gets a block of its own.
class Snapshot::Part {
public:
    // The places first … last - 1; the part at place 0 of a new snapshot
    // tells the snapshot's watcher of its rows as they are complete.
    Part(Snapshot &rows, std::size_t first, std::size_t last);
    Part(const Part &) = delete;
    Part &operator=(const Part &) = delete;

    void beginRow()
    {
        if (next_ == last_)
            tooManyRows();
        if (again_) {
            if (next_ != first_)
                endRowAgain();
        } else if (next_ == nextPublish_) {
            publish();
        }
        row_ = next_++;
        if (again_)
            at_ = 0;
        rowStart_ = at_;
        wide_ = false;
        col_ = 0;
        if (!again_) {
            ends_ = cellEnd_ + row_ * cols_;
            rowBlock_[row_] = std::uint32_t(row_);
            blockStart_[row_] = std::uint32_t(pieceStart_ + rowStart_);
        }
    }
    void addCell(const char *utf8, std::size_t bytes) // nullptr: NULL
    {
        if (bytes > pieceEnd_ - at_)
            newPiece(bytes);
        if (utf8)
            ShortCopy::copy(text_ + at_, utf8, bytes);
        at_ += bytes;
        const std::size_t end = at_ - rowStart_;
        if (end <= kNarrowEnd && !wide_)
            ends_[col_] = std::uint16_t(end | (utf8 ? 0 : kNarrowNull));
        else
            addWideCell(end, !utf8);
        ++col_;
    }
    // Ends the last row; returns how many rows the part filled.
    std::size_t finish();

private:
    // A part takes the arena's text a piece at a time: large enough that
    // the parts seldom meet at the lock, small enough that what the last
    // piece of each part leaves unused is little.
    static constexpr std::size_t kPiece = std::size_t(256) << 10;
    // Read again, most rows take earlier ones: the text of the few new
    // ones goes into pieces that start small and grow to kPiece.
    static constexpr std::size_t kFirstAgainPiece = std::size_t(4) << 10;

    [[noreturn]] static void tooManyRows();
    void publish();
    void newPiece(std::size_t bytes);
    void addWideCell(std::size_t end, bool isNull);
    void endRowAgain();
    std::size_t rows() const { return next_ - first_; }

    Snapshot &rows_;
    const std::size_t cols_;
    const std::size_t first_, last_;
    const bool again_;
    std::size_t next_, row_ = 0;
    std::size_t nextPublish_;
    TextArena &arena_;
    char *text_ = nullptr; // where the row is written: the part's piece of the arena, or aside
    std::uint32_t *const rowBlock_;
    std::uint32_t *const blockStart_;
    std::uint16_t *const cellEnd_;
    std::uint16_t *ends_ = nullptr;
    // In the piece (or aside): where the next cell goes, where the piece
    // ends and where the row began; the piece's offset in the arena.
    std::size_t at_ = 0, pieceEnd_ = 0, rowStart_ = 0, pieceStart_ = 0;
    int col_ = 0;
    bool wide_ = false;
    // Read again: the row's text and cell ends until it has its block,
    // where in the arena new rows' text goes, and the earlier row the next
    // one most likely is.
    std::vector<char> againText_;
    std::vector<std::uint16_t> againEnds_;
    std::vector<std::uint32_t> wideEnds_;
    std::size_t textAt_ = 0, textEnd_ = 0, nextPiece_ = 0;
    std::size_t nextEarlier_ = 0;
    bool found_ = false;
};
