// Ordering a snapshot's rows: the order asked for, the orders kept for the
// next time, and the order by a number column. A number column comes from
// the engines mostly in order already, in a few runs in order: the runs
// are found and merged. The order by a text column is
// SnapshotTextOrder.cpp's.

#include "data/rows/RussianText.h"
#include "data/rows/Snapshot.h"
#include "data/rows/SpareRows.h"
#include "data/schema/LongWork.h"

#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

// The order of a column with more distinct values than this is kept: making
// their sort keys is what takes long, and only they pay for the memory.
constexpr std::uint32_t kKeepOrderFrom = 4096;

} // namespace

void Snapshot::orderBy(int col, const RussianCollator &collator)
{
    const std::size_t n = rowCount();
    if (columns_[std::size_t(col)].numeric) {
        orderByNumber(col);
        return;
    }

    // The order of a column with many values, worked out before from the
    // rows as read, comes back as it was: making their sort keys is what
    // takes long. From any other order, equal values keep that order, so
    // it is worked out afresh.
    const bool fromReadOrder = asRead_ && readOrder_;
    if (const auto kept = orders_.find(col); kept != orders_.end() && fromReadOrder) {
        Q_ASSERT(kept->second.size() == n);
        std::memcpy(rowBlock_.data(), kept->second.data(), n * sizeof(std::uint32_t));
        readOrder_ = false;
        return;
    }
    // The sort takes a new list of the rows at the least.
    makeRoomFor(n * sizeof(std::uint32_t));
    const std::uint32_t distinct = orderByText(col, collator);
    if (fromReadOrder && distinct > kKeepOrderFrom) {
        PodBuffer<std::uint32_t> order;
        order.append(rowBlock_.data(), n);
        orders_.emplace(col, std::move(order));
    }
}

void Snapshot::orderByNumber(int col)
{
    // NULL before every number, as it sorts before every text.
    const auto key = [&](std::uint32_t block) {
        const Cell c = blockCell(block, col);
        if (c.null)
            return std::numeric_limits<long long>::min();
        long long value = 0;
        const char *text = arena_.at(c.begin);
        std::from_chars(text, text + (c.end - c.begin), value);
        return value;
    };
    // A register comes by number mostly in order already: in a few runs
    // in order (a server may start its scan part way through the table,
    // and writes a changed row elsewhere). The runs are merged, a row of
    // an earlier run first among equal numbers, as it came first.
    const std::size_t n = rowCount();
    std::vector<std::uint32_t> runEnd;
    long long last = std::numeric_limits<long long>::min();
    for (std::size_t r = 0; r < n; ++r) {
        if ((r & 0xffff) == 0)
            LongWork::tick();
        const long long k = key(rowBlock_[r]);
        if (k < last)
            runEnd.push_back(std::uint32_t(r));
        last = k;
    }
    if (runEnd.empty())
        return; // in order as they are
    runEnd.push_back(std::uint32_t(n));

    struct Head {
        long long key;
        std::uint32_t run;
        // The heap's top is the least: the smallest number, the earliest run.
        bool operator<(const Head &o) const { return key != o.key ? key > o.key : run > o.run; }
    };
    std::vector<std::uint32_t> next(runEnd.size());
    std::vector<Head> heads;
    heads.reserve(runEnd.size());
    for (std::uint32_t run = 0; run < runEnd.size(); ++run) {
        next[run] = run ? runEnd[run - 1] : 0;
        Q_ASSERT(next[run] < runEnd[run]); // no run is empty
        heads.push_back({key(rowBlock_[next[run]]), run});
    }
    std::make_heap(heads.begin(), heads.end());
    makeRoomFor(n * sizeof(std::uint32_t));
    PodBuffer<std::uint32_t> placed;
    placed.preferLargePages();
    placed.reserve(n);
    while (!heads.empty()) {
        if ((placed.size() & 0xffff) == 0)
            LongWork::tick();
        std::pop_heap(heads.begin(), heads.end());
        Head &h = heads.back();
        Q_ASSERT(placed.empty() || key(placed[placed.size() - 1]) <= h.key); // the merge gives numbers in order
        placed.push_back(rowBlock_[next[h.run]]);
        if (++next[h.run] < runEnd[h.run]) {
            h.key = key(rowBlock_[next[h.run]]);
            std::push_heap(heads.begin(), heads.end());
        } else {
            heads.pop_back();
        }
    }
    Q_ASSERT(placed.size() == n);
    rowBlock_ = std::move(placed);
    readOrder_ = false;
}

void Snapshot::restoreReadOrder()
{
    // Read in order, each row got the next block.
    if (!asRead_ || readOrder_)
        return;
    for (std::size_t r = 0; r < rowBlock_.size(); ++r)
        rowBlock_[r] = std::uint32_t(r);
    readOrder_ = true;
}

std::size_t Snapshot::keptOrderBytes() const
{
    std::size_t bytes = 0;
    for (const auto &[col, order] : orders_)
        bytes += order.capacity() * sizeof(std::uint32_t);
    return bytes;
}

void Snapshot::makeRoomFor(std::size_t workingBytes)
{
    if (spare_)
        spare_->makeRoomFor(workingBytes);
}
