// A snapshot read again into the memory of an earlier one: the earlier
// rows taken over, each row read that is the same as an earlier one given
// that row's block instead of a copy, the blocks renumbered at the end,
// and the earlier rows given back when the reading does not end.

#include "data/rows/Snapshot.h"
#include "data/rows/SnapshotPart.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace {

// A row number as the snapshot holds it, in its decimal digits.
std::int64_t numberOf(std::string_view text)
{
    std::int64_t n = 0;
    std::from_chars(text.data(), text.data() + text.size(), n);
    return n;
}

} // namespace

bool Snapshot::mayReadInto(const Snapshot &earlier, const ReadInto &into) const
{
    // Rows somebody watches come whole into memory of their own.
    return !into.watcher && !earlier.watcher_ && !earlier.gaveAway_ && earlier.asRead_ &&
           earlier.columns_ == columns_;
}

void Snapshot::takeRowsFrom(Snapshot &from)
{
    arena_ = std::move(from.arena_);
    rowBlock_ = std::move(from.rowBlock_);
    blockStart_ = std::move(from.blockStart_);
    cellEnd_ = std::move(from.cellEnd_);
    {
        const std::lock_guard<std::mutex> guard(from.wideLock_);
        wideEnds_ = std::move(from.wideEnds_);
        from.wideEnds_.clear();
    }
    orders_ = std::move(from.orders_);
    from.orders_.clear();
}

void Snapshot::takeRowsOf(Snapshot &earlier)
{
    earlier.restoreReadOrder();
    takeRowsFrom(earlier);
    earlier.gaveAway_ = true;
    again_ = &earlier;
    // As read, row r holds block r.
    earlierRows_ = rowBlock_.size();
    earlierText_ = arena_.size();
    nextEarlier_ = 0;
    Q_ASSERT(blockStart_.size() == earlierRows_);
    rowBlock_.clear();
}

void Snapshot::takeEarlierRow()
{
    // The row just read is in the last block; if an earlier row is the same
    // to the byte, cell ends and NULLs included, the row takes that row's
    // block and its own is given up.
    const std::size_t cols = columns_.size();
    const auto block = std::uint32_t(blockStart_.size() - 1);
    if (block < earlierRows_ || cols == 0 || rowBlock_[rowBlock_.size() - 1] != block)
        return;
    const std::uint16_t *ends = cellEnd_.data() + std::size_t(block) * cols;
    const std::vector<std::uint32_t> *wide = nullptr;
    if (blockWide_) {
        const std::lock_guard<std::mutex> guard(wideLock_);
        wide = &wideEnds_.at(block);
    }
    const std::size_t bytes = blockLength(block);
    const char *text = arena_.at(blockBase_);
    const std::size_t last = std::min(earlierRows_, nextEarlier_ + kLookAhead);
    for (std::size_t o = nextEarlier_; o < last; ++o) {
        const std::uint32_t start = blockStart_[o];
        if (bool(start & kWideBlock) != blockWide_)
            continue;
        if (wide) {
            const std::lock_guard<std::mutex> guard(wideLock_);
            if (wideEnds_.at(std::uint32_t(o)) != *wide)
                continue;
        } else if (std::memcmp(cellEnd_.data() + o * cols, ends, cols * sizeof(std::uint16_t)) != 0) {
            continue;
        }
        if (std::memcmp(arena_.at(start & ~kWideBlock), text, bytes) != 0)
            continue;
        if (wide) {
            const std::lock_guard<std::mutex> guard(wideLock_);
            wideEnds_.erase(block);
        }
        arena_.truncate(blockBase_);
        blockStart_.truncate(block);
        cellEnd_.truncate(std::size_t(block) * cols);
        rowBlock_[rowBlock_.size() - 1] = std::uint32_t(o);
        nextEarlier_ = o + 1;
        return;
    }
}

void Snapshot::finishReadingAgain()
{
    if (!rowBlock_.empty() && !inParts_)
        takeEarlierRow();
    again_ = nullptr;
    const std::size_t n = rowBlock_.size();
    bool same = n == earlierRows_ && blockStart_.size() == earlierRows_;
    for (std::size_t r = 0; same && r < n; ++r)
        same = rowBlock_[r] == r;
    if (same)
        return; // every row as it was, in its place: the orders kept hold
    orders_.clear();
    renumberBlocks();
    dropUnusedText();
}

void Snapshot::renumberBlocks()
{
    // Row r gets block r again, as after any reading: a block is only where
    // its text lies and where its cells end, so the blocks' starts and ends
    // move, never the text. Rows mostly take a block at their own place or
    // after it (an earlier row gone before them, a new row's block at the
    // end), so the blocks move down in place; otherwise into new arrays.
    const std::size_t cols = columns_.size();
    const std::size_t n = rowBlock_.size();
    bool down = true;
    for (std::size_t r = 0; down && r < n; ++r)
        down = rowBlock_[r] >= r;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> wide;
    {
        const std::lock_guard<std::mutex> guard(wideLock_);
        for (std::size_t r = 0; r < n && !wideEnds_.empty(); ++r)
            if (blockStart_[rowBlock_[r]] & kWideBlock)
                wide.emplace(std::uint32_t(r), std::move(wideEnds_.at(rowBlock_[r])));
    }
    if (down) {
        for (std::size_t r = 0; r < n; ++r) {
            const std::size_t from = rowBlock_[r];
            if (from == r)
                continue;
            blockStart_[r] = blockStart_[from];
            std::memcpy(cellEnd_.data() + r * cols, cellEnd_.data() + from * cols, cols * sizeof(std::uint16_t));
        }
        blockStart_.truncate(n);
        cellEnd_.truncate(n * cols);
    } else {
        PodBuffer<std::uint32_t> starts;
        PodBuffer<std::uint16_t> ends;
        starts.reserve(n);
        ends.reserve(n * cols);
        for (std::size_t r = 0; r < n; ++r) {
            starts.push_back(blockStart_[rowBlock_[r]]);
            ends.append(cellEnd_.data() + std::size_t(rowBlock_[r]) * cols, cols);
        }
        blockStart_ = std::move(starts);
        cellEnd_ = std::move(ends);
    }
    {
        const std::lock_guard<std::mutex> guard(wideLock_);
        wideEnds_ = std::move(wide);
    }
    for (std::size_t r = 0; r < n; ++r)
        rowBlock_[r] = std::uint32_t(r);
}

void Snapshot::dropUnusedText()
{
    // The text of earlier rows no row took any more stays in the arena
    // until it is more than a quarter of it (another program changed many
    // rows); then the rows' text is copied into an arena of its own.
    const std::size_t n = rowBlock_.size();
    std::size_t used = 0;
    for (std::size_t b = 0; b < n; ++b)
        used += blockLength(std::uint32_t(b));
    if (arena_.size() - used <= arena_.size() / 4)
        return;
    TextArena text;
    for (std::size_t b = 0; b < n; ++b) {
        const std::uint32_t start = blockStart_[b];
        const std::size_t length = blockLength(std::uint32_t(b));
        std::size_t got = 0;
        const std::size_t at = text.claim(length, length, got);
        if (length)
            std::memcpy(text.at(at), arena_.at(start & ~kWideBlock), length);
        blockStart_[b] = std::uint32_t(at) | (start & kWideBlock);
    }
    arena_ = std::move(text);
}

void Snapshot::giveRowsBack()
{
    // The reading did not end: the earlier snapshot's rows as they were.
    Snapshot &earlier = *again_;
    again_ = nullptr;
    const std::size_t cols = columns_.size();
    arena_.truncate(earlierText_);
    blockStart_.truncate(earlierRows_);
    cellEnd_.truncate(earlierRows_ * cols);
    {
        const std::lock_guard<std::mutex> guard(wideLock_);
        std::erase_if(wideEnds_, [&](const auto &wide) { return wide.first >= earlierRows_; });
    }
    rowBlock_.clear();
    rowBlock_.reserve(earlierRows_);
    for (std::size_t r = 0; r < earlierRows_; ++r)
        rowBlock_.push_back(std::uint32_t(r));
    earlier.takeRowsFrom(*this);
    earlier.readOrder_ = true;
    earlier.gaveAway_ = false;
}

std::size_t Snapshot::earlierRowNumbered(std::string_view number) const
{
    // The earlier rows, as read, come in the order of their numbers.
    const std::int64_t wanted = numberOf(number);
    std::size_t lo = 0, hi = earlierRows_;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (numberOf(blockText(std::uint32_t(mid), numberColumn_)) < wanted)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

void Snapshot::Part::endRowAgain()
{
    // The row just read, where an earlier row is the same to the byte, cell
    // ends and NULLs included, takes that row's block and gives its text
    // up; otherwise it gets a block of its own.
    Snapshot &s = rows_;
    const char *text = text_;
    const std::size_t bytes = at_;
    if (!found_) {
        // The part's first row: the earlier rows are looked for from the one
        // of its number on.
        found_ = true;
        const int n = s.numberColumn_;
        if (n >= 0 && std::size_t(n) < cols_) {
            const auto endOf = [&](int c) -> std::size_t {
                return wide_ ? (wideEnds_[std::size_t(c)] & ~kWideNull) : (ends_[c] & kNarrowEnd);
            };
            const std::size_t begin = n ? endOf(n - 1) : 0;
            nextEarlier_ = s.earlierRowNumbered({text + begin, endOf(n) - begin});
        }
    }
    const std::size_t last = std::min(s.earlierRows_, nextEarlier_ + kLookAhead);
    for (std::size_t o = nextEarlier_; o < last; ++o) {
        const std::uint32_t start = blockStart_[o];
        if (bool(start & kWideBlock) != wide_)
            continue;
        if (wide_) {
            const std::lock_guard<std::mutex> guard(s.wideLock_);
            if (s.wideEnds_.at(std::uint32_t(o)) != wideEnds_)
                continue;
        } else if (std::memcmp(cellEnd_ + o * cols_, ends_, cols_ * sizeof(std::uint16_t)) != 0) {
            continue;
        }
        if (std::memcmp(arena_.at(start & ~kWideBlock), text, bytes) != 0)
            continue;
        rowBlock_[row_] = std::uint32_t(o);
        nextEarlier_ = o + 1;
        return;
    }
    if (bytes > textEnd_ - textAt_) {
        std::size_t size = 0;
        textAt_ = s.claimText(bytes, std::max(nextPiece_, bytes), size);
        textEnd_ = textAt_ + size;
        nextPiece_ = std::min(2 * nextPiece_, kPiece);
    }
    if (bytes)
        std::memcpy(arena_.at(textAt_), text, bytes);
    const std::uint32_t block = s.claimBlock();
    blockStart_[block] = std::uint32_t(textAt_) | (wide_ ? kWideBlock : 0);
    textAt_ += bytes;
    std::memcpy(cellEnd_ + std::size_t(block) * cols_, ends_, cols_ * sizeof(std::uint16_t));
    if (wide_) {
        const std::lock_guard<std::mutex> guard(s.wideLock_);
        s.wideEnds_[block] = std::move(wideEnds_);
        wideEnds_ = {};
    }
    rowBlock_[row_] = block;
}
