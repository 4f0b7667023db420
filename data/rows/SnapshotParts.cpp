// A snapshot filled by a few threads at once: the places its rows take,
// the pieces of its arena each thread writes its rows' text into, and the
// runs of rows brought together once every thread is done.

#include "data/rows/Snapshot.h"
#include "data/schema/DbError.h"

#include <algorithm>
#include <cstring>

namespace {

// A part takes the arena's text a piece at a time: large enough that the
// parts seldom meet at the lock, small enough that what the last piece of
// each part leaves unused is little.
constexpr std::size_t kPiece = std::size_t(256) << 10;

} // namespace

void Snapshot::readyForParts(std::size_t places)
{
    Q_ASSERT(canFillInParts());
    const std::size_t cols = columns_.size();
    // Written from several threads and read from another while they grow:
    // never moved.
    arena_.mapNow();
    rowBlock_.mapNow();
    blockStart_.mapNow();
    cellEnd_.mapNow();
    rowBlock_.reserveFaultedIn(places);
    blockStart_.reserveFaultedIn(places);
    cellEnd_.reserveFaultedIn(places * cols);
    places_ = places;
}

std::size_t Snapshot::claimText(std::size_t bytes)
{
    const std::lock_guard<std::mutex> guard(claimLock_);
    const std::size_t at = arena_.size();
    if (at + bytes >= kWideBlock)
        tooLarge();
    arena_.extend(bytes);
    return at;
}

void Snapshot::endParts(const std::vector<Run> &runs)
{
    const std::size_t cols = columns_.size();
    std::size_t rows = 0;
    for (const Run &run : runs) {
        Q_ASSERT(run.first >= rows && run.first + run.rows <= places_);
        if (run.first != rows && run.rows) {
            // The run's rows follow the runs before it: their starts and
            // ends move down, the text stays where it is.
            std::memmove(blockStart_.data() + rows, blockStart_.data() + run.first,
                         run.rows * sizeof(std::uint32_t));
            std::memmove(cellEnd_.data() + rows * cols, cellEnd_.data() + run.first * cols,
                         run.rows * cols * sizeof(std::uint16_t));
            const std::lock_guard<std::mutex> guard(wideLock_);
            std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> moved;
            for (auto it = wideEnds_.begin(); it != wideEnds_.end();) {
                if (it->first >= run.first && it->first < run.first + run.rows) {
                    moved.emplace_back(std::uint32_t(it->first - (run.first - rows)), std::move(it->second));
                    it = wideEnds_.erase(it);
                } else {
                    ++it;
                }
            }
            for (auto &[block, ends] : moved)
                wideEnds_.emplace(block, std::move(ends));
        }
        rows += run.rows;
    }
    // The rows at place 0 on gave their blocks as they came, some of them
    // read by another thread already; the others get theirs now.
    const std::size_t told = !runs.empty() && runs.front().first == 0 ? runs.front().rows : 0;
    for (std::size_t r = told; r < rows; ++r)
        rowBlock_[r] = std::uint32_t(r);
    rowBlock_.setWrittenSize(rows);
    blockStart_.setWrittenSize(rows);
    cellEnd_.setWrittenSize(rows * cols);
    places_ = 0;
    finishReading();
}

Snapshot::Part::Part(Snapshot &rows, std::size_t first, std::size_t last)
    : rows_(rows), cols_(rows.columns_.size()), first_(first), last_(last), next_(first),
      nextPublish_(first == 0 && rows.watcher_ ? kFirstPublished : std::numeric_limits<std::size_t>::max()),
      arena_(rows.arena_.data()), rowBlock_(rows.rowBlock_.data()), blockStart_(rows.blockStart_.data()),
      cellEnd_(rows.cellEnd_.data())
{
    Q_ASSERT(first <= last && last <= rows.places_);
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
    // The row begun moves whole into the new piece: its cells' ends count
    // from its start.
    const std::size_t begun = at_ - rowStart_;
    const std::size_t size = std::max(kPiece, begun + bytes);
    const std::size_t at = rows_.claimText(size);
    if (begun)
        std::memcpy(arena_ + at, arena_ + rowStart_, begun);
    rowStart_ = at;
    at_ = at + begun;
    pieceEnd_ = at + size;
    blockStart_[row_] = std::uint32_t(at) | (wide_ ? kWideBlock : 0);
}

void Snapshot::Part::addWideCell(std::size_t end, bool isNull)
{
    const std::lock_guard<std::mutex> guard(rows_.wideLock_);
    std::vector<std::uint32_t> &ends = rows_.wideEnds_[std::uint32_t(row_)];
    if (!wide_) {
        // The row outgrew two bytes: its ends so far move aside.
        wide_ = true;
        blockStart_[row_] |= kWideBlock;
        for (int c = 0; c < col_; ++c) {
            const std::uint16_t e = ends_[c];
            ends.push_back((e & kNarrowEnd) | ((e & kNarrowNull) ? kWideNull : 0));
        }
    }
    ends.push_back(std::uint32_t(end) | (isNull ? kWideNull : 0));
    ends_[col_] = 0; // keeps every block's cells at the same places
}
