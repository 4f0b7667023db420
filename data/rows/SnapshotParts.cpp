// A snapshot filled by a few threads at once: the places its rows take,
// the pieces of its arena each thread writes its rows' text into, and the
// runs of rows brought together once every thread is done. Where a part
// read again finds its earlier rows is SnapshotAgain.cpp's.

#include "data/rows/Snapshot.h"
#include "data/rows/SnapshotPart.h"
#include "data/schema/DbError.h"

#include <algorithm>
#include <cstring>

void Snapshot::readyForParts(std::size_t places, int numberColumn)
{
    Q_ASSERT(canFillInParts());
    const std::size_t cols = columns_.size();
    // Written from several threads, each at places of its own: the
    // indexes do not grow while the parts are read. Read from another
    // thread already (the window): grown with the lock held.
    std::unique_lock<std::shared_mutex> guard(indexLock_, std::defer_lock);
    if (indexesShared_.load(std::memory_order_relaxed))
        guard.lock();
    if (again_) {
        rowBlock_.reserve(places);
        // Blocks only for the rows not read before, one after another.
        blockStart_.reserveUntouched(earlierRows_ + places);
        cellEnd_.reserveUntouched((earlierRows_ + places) * cols);
        blocks_ = earlierRows_;
    } else {
        rowBlock_.reserveUntouched(places);
        blockStart_.reserveUntouched(places);
        cellEnd_.reserveUntouched(places * cols);
    }
    places_ = places;
    numberColumn_ = numberColumn;
    inParts_ = true;
}

std::size_t Snapshot::claimText(std::size_t least, std::size_t most, std::size_t &got)
{
    const std::lock_guard<std::mutex> guard(claimLock_);
    const std::size_t at = arena_.claim(least, most, got);
    if (at + got >= kWideBlock)
        tooLarge();
    return at;
}

std::uint32_t Snapshot::claimBlock()
{
    return std::uint32_t(blocks_.fetch_add(1));
}

void Snapshot::endParts(const std::vector<Run> &runs)
{
    const std::size_t cols = columns_.size();
    std::size_t rows = 0;
    for (const Run &run : runs) {
        Q_ASSERT(run.first >= rows && run.first + run.rows <= places_);
        // The run's rows follow the runs before it. Read again, they name
        // their blocks; new, their blocks move down with them.
        if (run.first != rows && run.rows) {
            if (again_)
                std::memmove(rowBlock_.data() + rows, rowBlock_.data() + run.first, run.rows * sizeof(std::uint32_t));
            else
                moveBlocks(run.first, run.rows, rows);
        }
        rows += run.rows;
    }
    if (again_) {
        blockStart_.setWrittenSize(blocks_);
        cellEnd_.setWrittenSize(blocks_ * cols);
    } else {
        // The rows at place 0 on gave their blocks as they came, some of
        // them read by another thread already; the others get theirs now.
        const std::size_t told = !runs.empty() && runs.front().first == 0 ? runs.front().rows : 0;
        for (std::size_t r = told; r < rows; ++r)
            rowBlock_[r] = std::uint32_t(r);
        blockStart_.setWrittenSize(rows);
        cellEnd_.setWrittenSize(rows * cols);
    }
    rowBlock_.setWrittenSize(rows);
    places_ = 0;
    finishReading();
    inParts_ = false;
}

void Snapshot::moveBlocks(std::size_t from, std::size_t count, std::size_t to)
{
    // Their starts and ends move, and the ends kept aside for long rows;
    // the text stays where it is.
    const std::size_t cols = columns_.size();
    std::memmove(blockStart_.data() + to, blockStart_.data() + from, count * sizeof(std::uint32_t));
    std::memmove(cellEnd_.data() + to * cols, cellEnd_.data() + from * cols, count * cols * sizeof(std::uint16_t));
    const std::lock_guard<std::mutex> guard(wideLock_);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> moved;
    for (auto it = wideEnds_.begin(); it != wideEnds_.end();) {
        if (it->first >= from && it->first < from + count) {
            moved.emplace_back(std::uint32_t(it->first - from + to), std::move(it->second));
            it = wideEnds_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto &[block, ends] : moved)
        wideEnds_.emplace(block, std::move(ends));
}

Snapshot::Part::Part(Snapshot &rows, std::size_t first, std::size_t last)
    : rows_(rows), cols_(rows.columns_.size()), first_(first), last_(last), again_(rows.again_ != nullptr),
      next_(first),
      nextPublish_(first == 0 && rows.watcher_ ? kFirstPublished : std::numeric_limits<std::size_t>::max()),
      arena_(rows.arena_), rowBlock_(rows.rowBlock_.data()),
      blockStart_(rows.blockStart_.data()), cellEnd_(rows.cellEnd_.data())
{
    Q_ASSERT(first <= last && last <= rows.places_);
    if (again_) {
        againEnds_.resize(cols_);
        ends_ = againEnds_.data();
        againText_.resize(kFirstAgainPiece);
        text_ = againText_.data();
        pieceEnd_ = againText_.size();
        nextPiece_ = kFirstAgainPiece;
    }
}

std::size_t Snapshot::Part::finish()
{
    if (again_ && next_ != first_)
        endRowAgain();
    return rows();
}

void Snapshot::Part::tooManyRows()
{
    throw DbError(QStringLiteral("Учеников с номерами из части реестра пришло больше, чем номеров в ней: "
                                 "реестр изменился во время чтения"));
}

void Snapshot::Part::publish()
{
    rows_.published_.store(next_, std::memory_order_release);
    nextPublish_ = next_ + kPublishedEvery;
    if (rows_.watcher_)
        rows_.watcher_->published(next_);
}

void Snapshot::Part::newPiece(std::size_t bytes)
{
    if (again_) {
        // The row is read aside, from its start: room for more of it.
        againText_.resize(std::max(2 * againText_.size(), at_ + bytes));
        text_ = againText_.data();
        pieceEnd_ = againText_.size();
        return;
    }
    // The row begun moves whole into the new piece: its cells' ends count
    // from its start.
    const std::size_t begun = at_ - rowStart_;
    std::size_t size = 0;
    const std::size_t at = rows_.claimText(begun + bytes, std::max(kPiece, begun + bytes), size);
    char *piece = arena_.at(at);
    if (begun)
        std::memcpy(piece, text_ + rowStart_, begun);
    text_ = piece;
    pieceStart_ = at;
    rowStart_ = 0;
    at_ = begun;
    pieceEnd_ = size;
    blockStart_[row_] = std::uint32_t(at) | (wide_ ? kWideBlock : 0);
}

void Snapshot::Part::addWideCell(std::size_t end, bool isNull)
{
    // The row outgrew two bytes: its ends so far move aside.
    std::unique_lock<std::mutex> guard(rows_.wideLock_, std::defer_lock);
    if (!again_)
        guard.lock();
    std::vector<std::uint32_t> &ends = again_ ? wideEnds_ : rows_.wideEnds_[std::uint32_t(row_)];
    if (!wide_) {
        wide_ = true;
        if (!again_)
            blockStart_[row_] |= kWideBlock;
        ends.clear();
        for (int c = 0; c < col_; ++c) {
            const std::uint16_t e = ends_[c];
            ends.push_back((e & kNarrowEnd) | ((e & kNarrowNull) ? kWideNull : 0));
        }
    }
    ends.push_back(std::uint32_t(end) | (isNull ? kWideNull : 0));
    ends_[col_] = 0; // keeps every block's cells at the same places
}

