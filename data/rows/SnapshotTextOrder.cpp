// Ordering a snapshot's rows by a text column, in Russian order.
//
// A text column is ordered in one way, whatever order the rows are in. Its
// distinct values are found first, so that a value is keyed and ranked once
// however many rows hold it (a register repeats its surnames, names,
// classes, schools and cities); a column with many values (addresses) has
// its work shared out over every core, in more pieces than there are
// cores, so that a core the system holds back leaves its share to the
// others:
//
//  1. The rows, in chunks, each get the set their value's hash falls to
//     (or are marked NULL), and are listed by set, each set's in their
//     order.
//  2. Each set's distinct values are found in its rows. The sets share one
//     numbering, value d of set t being d * sets + t, and each row's entry
//     gets its value's number.
//
// A column with few values among its first rows has nothing to gain from
// more cores, its keys taking no time: its values are found row by row on
// the calling thread, as one set. Then, for either:
//
//  3. Each distinct value gets the first sixteen bytes of its ICU sort key;
//     those are sorted and the values ranked (equal keys one rank). Where
//     starts are the same and the keys go on, those values are sorted by
//     the next sixteen bytes, and so on (SortKeyStart.h), each run of
//     starts alike on one core.
//  4. Each row's entry becomes its value's place in the order (NULL first),
//     the rows are counted by it, and placed into a new list in one pass,
//     rows of equal values in the order they were in.
//
// Only the sixteen bytes of key of each value are held, and the whole keys
// of a few values alike for a moment: the sort takes a few bytes per row and
// some thirty per distinct value beside the rows it orders, for as long as
// it runs.

#include "data/rows/DistinctValues.h"
#include "data/rows/Parallel.h"
#include "data/rows/RussianText.h"
#include "data/rows/Snapshot.h"
#include "data/rows/SortKeyStart.h"
#include "data/rows/ValueRanks.h"
#include "data/schema/LongWork.h"
#include "platform/Memory.h"

#include <QtGlobal>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace {

using ValueRanks::Collators;
using ValueRanks::rankInParallel;
using ValueRanks::ranksTakeEach;

// Rows a task takes at once; fewer rows than this are ordered on the
// calling thread alone, as starting threads would cost more.
constexpr std::size_t kChunk = 16384;
// How many rows are looked at to tell a column of few values, and how many
// values among them it has, at most, when it has few.
constexpr std::size_t kSampledRows = 16384;
constexpr std::size_t kFewValues = 2048;

bool startBefore(const KeyStart &a, const KeyStart &b)
{
    return a < b || (!(b < a) && a.value < b.value);
}

// Whether the list holds each of 0 … n - 1 once.
[[maybe_unused]] bool isPermutation(const std::uint32_t *list, std::size_t n)
{
    std::vector<bool> seen(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        if (list[i] >= n || seen[list[i]])
            return false;
        seen[list[i]] = true;
    }
    return true;
}

} // namespace

// The work of one order by a text column, in the steps above, each a
// function of its own; what one step leaves for the next is kept here.
class Snapshot::TextOrder {
public:
    TextOrder(Snapshot &rows, int col, const RussianCollator &collator);
    // Orders the rows; returns how many distinct values the column has.
    std::uint32_t run();

private:
    // A distinct value's text, by the block that holds it.
    struct ColumnText {
        const Snapshot *rows;
        int col;
        std::string_view operator()(std::uint32_t block) const { return rows->blockText(block, col); }
    };
    using Values = DistinctValues<ColumnText>;

    // How many distinct values the first few thousand rows hold.
    std::size_t valuesAmongFirstRows() const;
    std::uint32_t blockOf(std::size_t r) const { return asRead_ ? std::uint32_t(r) : blocks_[r]; }
    // Steps 1 and 2 on this thread, for a column of few values.
    void findValuesHere();
    // Step 1: the rows listed by set; setBegin gets where each set's begin.
    PodBuffer<std::uint32_t> listRowsBySet(std::vector<std::size_t> &setBegin);
    // Step 2: each set's distinct values, and each row's value's number.
    void findValuesBySet(const PodBuffer<std::uint32_t> &rowsBySet, const std::vector<std::size_t> &setBegin);
    // Step 3: the values ranked by their sort keys.
    void rankValues();
    // Step 4: the rows placed in the order of their values' ranks.
    void placeRows();

    Snapshot &rows_;
    const int col_;
    const ColumnText text_;
    const RussianCollator &collator_;
    const std::size_t n_;
    int workers_ = 1;
    std::size_t sets_ = 1;
    std::size_t chunks_ = 0;
    // Each row's entry holds what is known of its row as the work goes on:
    // its set, then its value's number, then its value's place. The rows'
    // blocks are kept aside for it, unless the rows are as read, when row r
    // holds block r.
    const bool asRead_;
    PodBuffer<std::uint32_t> blocks_;
    std::uint32_t *entry_ = nullptr;
    std::vector<std::unique_ptr<Values>> found_;
    std::uint32_t nulls_ = 0;
    std::size_t distinct_ = 0;
    std::size_t numbers_ = 0; // the highest value's number + 1
    PodBuffer<std::uint32_t> rankOf_;
    std::uint32_t ranks_ = 0;
};

Snapshot::TextOrder::TextOrder(Snapshot &rows, int col, const RussianCollator &collator)
    : rows_(rows), col_(col), text_{&rows, col}, collator_(collator), n_(rows.rowCount()), asRead_(rows.readOrder_)
{
    blocks_.preferLargePages();
    rankOf_.preferLargePages();
}

std::uint32_t Snapshot::orderByText(int col, const RussianCollator &collator)
{
    return TextOrder(*this, col, collator).run();
}

std::uint32_t Snapshot::TextOrder::run()
{
    Q_ASSERT(n_ < kNoValue);
    if (n_ == 0)
        return 0;
    // A column of few values is keyed and ranked in no time: finding each
    // row's value is all its work, done faster in one pass on this thread
    // than shared out and gathered again.
    const bool fewValues = valuesAmongFirstRows() <= kFewValues;
    workers_ = fewValues ? 1 : int(std::clamp<std::size_t>(n_ / kChunk, 1, std::size_t(Parallel::workers())));
    sets_ = workers_ == 1 ? 1 : std::size_t(workers_) * 4;
    chunks_ = (n_ + kChunk - 1) / kChunk;
    if (!asRead_)
        blocks_.append(rows_.rowBlock_.data(), n_);
    entry_ = rows_.rowBlock_.data();
    found_.resize(sets_);
    if (sets_ == 1) {
        findValuesHere();
    } else {
        std::vector<std::size_t> setBegin;
        const PodBuffer<std::uint32_t> rowsBySet = listRowsBySet(setBegin);
        findValuesBySet(rowsBySet, setBegin);
    }
    rankValues();
    placeRows();
    return std::uint32_t(distinct_);
}

void Snapshot::TextOrder::findValuesHere()
{
    // 1-2. On this thread: each row's value found as it comes.
    auto values = std::make_unique<Values>(text_);
    std::uint32_t *const entry = entry_;
    const TextArena &arena = rows_.arena_;
    std::uint32_t nulls = 0;
    for (std::size_t r = 0; r < n_; ++r) {
        if ((r & 0xffff) == 0)
            LongWork::tick();
        const std::uint32_t block = blockOf(r);
        const Cell c = rows_.blockCell(block, col_);
        if (c.null) {
            entry[r] = kNoValue;
            ++nulls;
        } else {
            entry[r] = values->add(block, {arena.at(c.begin), c.end - c.begin});
        }
    }
    nulls_ = nulls;
    values->dropTable();
    found_[0] = std::move(values);
}

PodBuffer<std::uint32_t> Snapshot::TextOrder::listRowsBySet(std::vector<std::size_t> &setBegin)
{
    // 1. Each row's set (kNoValue: NULL), counted by chunk.
    const std::size_t n = n_, sets = sets_, chunks = chunks_;
    const auto setOf = [sets](std::uint64_t hash) { return std::uint32_t(std::uint32_t(hash >> 32) % sets); };
    std::uint32_t *const entry = entry_;
    const TextArena &arena = rows_.arena_;
    PodBuffer<std::uint32_t> inChunk; // per chunk and set: rows
    inChunk.assign(chunks * sets, 0);
    LongWork::tick();
    Parallel::forEach(chunks, workers_, [&](std::size_t chunk) {
        std::uint32_t *count = inChunk.data() + chunk * sets;
        for (std::size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r) {
            const Cell c = rows_.blockCell(blockOf(r), col_);
            if (c.null) {
                entry[r] = kNoValue;
                continue;
            }
            const std::uint32_t set = setOf(Values::hash({arena.at(c.begin), c.end - c.begin}));
            entry[r] = set;
            ++count[set];
        }
    });
    // Where each set's rows of each chunk go in the list of rows by set.
    setBegin.assign(sets + 1, 0);
    std::size_t listed = 0;
    for (std::size_t set = 0; set < sets; ++set) {
        setBegin[set] = listed;
        for (std::size_t chunk = 0; chunk < chunks; ++chunk) {
            const std::uint32_t count = inChunk[chunk * sets + set];
            inChunk[chunk * sets + set] = std::uint32_t(listed);
            listed += count;
        }
    }
    setBegin[sets] = listed;
    nulls_ = std::uint32_t(n - listed);
    PodBuffer<std::uint32_t> rowsBySet;
    rowsBySet.preferLargePages();
    rowsBySet.assign(listed, 0);
    Parallel::forEach(chunks, workers_, [&](std::size_t chunk) {
        std::uint32_t *at = inChunk.data() + chunk * sets;
        for (std::size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r)
            if (entry[r] != kNoValue)
                rowsBySet[at[entry[r]]++] = std::uint32_t(r);
    });
    Q_ASSERT(inChunk[(chunks - 1) * sets + sets - 1] == setBegin[sets]); // every row listed
    return rowsBySet;
}

void Snapshot::TextOrder::findValuesBySet(const PodBuffer<std::uint32_t> &rowsBySet,
                                          const std::vector<std::size_t> &setBegin)
{
    // 2. The distinct values, set by set.
    LongWork::tick();
    const std::size_t sets = sets_;
    std::uint32_t *const entry = entry_;
    // Made on this thread, the sets' arrays grow in its heap, which the
    // C library gives back to the system once they are freed; in the
    // heaps of the threads they grew in, some 270 KB each stayed with
    // the process after every sort.
    for (std::size_t set = 0; set < sets; ++set) {
        found_[set] = std::make_unique<Values>(text_);
        found_[set]->reserve(256);
    }
    Parallel::forEach(sets, workers_, [&](std::size_t set) {
        Values *values = found_[set].get();
        for (std::size_t i = setBegin[set]; i < setBegin[set + 1]; ++i) {
            const std::uint32_t r = rowsBySet[i];
            const std::uint32_t block = blockOf(r);
            entry[r] = values->add(block, text_(block)) * std::uint32_t(sets) + std::uint32_t(set);
        }
        values->dropTable();
    });
}

void Snapshot::TextOrder::rankValues()
{
    const std::size_t sets = sets_;
    std::vector<std::size_t> firstStart(sets + 1, 0);
    std::size_t numbers = 0;
    for (std::size_t set = 0; set < sets; ++set) {
        const std::size_t count = found_[set]->count();
        firstStart[set + 1] = firstStart[set] + count;
        if (count)
            numbers = std::max(numbers, (count - 1) * sets + set + 1);
    }
    const std::size_t distinct = firstStart.back();
    Q_ASSERT(distinct + nulls_ <= n_ && numbers >= distinct);
    distinct_ = distinct;
    numbers_ = numbers;
    const auto textOf = [&](std::uint32_t value) {
        return text_(found_[value % sets]->firstBlock(std::uint32_t(value / sets)));
    };

    // 3. The values' key starts, sorted, and their ranks.
    LongWork::tick();
    const Collators collators(collator_, workers_);
    PodBuffer<KeyStart> starts;
    starts.preferLargePages();
    starts.assign(distinct, KeyStart());
    Parallel::forEachOn(sets, workers_, [&](std::size_t set, int worker) {
        const Values &values = *found_[set];
        for (std::uint32_t d = 0; d < values.count(); ++d) {
            unsigned char bytes[16] = {};
            collators[worker].sortKeyStart(text_(values.firstBlock(d)), bytes, 16);
            starts[firstStart[set] + d] = {bigEndian(bytes), bigEndian(bytes + 8),
                                           d * std::uint32_t(sets) + std::uint32_t(set)};
        }
    });
    LongWork::tick();
    Parallel::sort(starts.data(), distinct, workers_, startBefore);
    LongWork::tick();
    rankOf_.assign(numbers, 0);
    ranks_ = rankInParallel(starts.data(), 0, distinct, textOf, collators, rankOf_.data());
    Q_ASSERT(ranksTakeEach(starts.data(), distinct, rankOf_.data(), ranks_));
}

void Snapshot::TextOrder::placeRows()
{
    // 4. Each row's place (0: NULL, else its rank + 1), counted and taken.
    LongWork::tick();
    const std::size_t n = n_, sets = sets_;
    std::uint32_t *const entry = entry_;
    const std::uint32_t *const rankOf = rankOf_.data();
    [[maybe_unused]] const std::size_t numbers = numbers_;
    Parallel::forEach(chunks_, workers_, [&](std::size_t chunk) {
        for (std::size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r) {
            Q_ASSERT(entry[r] == kNoValue || entry[r] < numbers);
            entry[r] = entry[r] == kNoValue ? 0 : rankOf[entry[r]] + 1;
        }
    });
    PodBuffer<std::uint32_t> start; // where each place's rows begin
    start.assign(std::size_t(ranks_) + 2, 0);
    start[1] = nulls_;
    for (std::size_t set = 0; set < sets; ++set) {
        const Values &values = *found_[set];
        for (std::uint32_t d = 0; d < values.count(); ++d)
            start[rankOf[d * std::uint32_t(sets) + std::uint32_t(set)] + 2] += values.rows(d);
    }
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    Q_ASSERT(start[start.size() - 1] == n);
    rankOf_ = PodBuffer<std::uint32_t>();
    found_.clear();
    // The threads' work is over: what they and the steps freed goes back
    // once, before the new list. A sort on every core makes and frees a
    // few megabytes of small arrays (the sets' values and their tables, the
    // ranks), which the heap keeps: counted beside the new list, a sort of
    // a million pupils by address rose 8 MB above the rows it held; given
    // back here, under 5 MB (after every earlier step as well, half a
    // megabyte less again, not worth the calls). A sort of few values, on
    // one thread, frees next to nothing.
    if (workers_ > 1)
        Platform::Memory::giveBackFreed();
    PodBuffer<std::uint32_t> placed;
    placed.preferLargePages();
    placed.assign(n, 0);
    for (std::size_t r = 0; r < n; ++r)
        placed[start[entry[r]]++] = blockOf(r);
    // Each place filled up to where the next begins.
    Q_ASSERT(start[start.size() - 2] == n);
    Q_ASSERT(!asRead_ || isPermutation(placed.data(), n));
    rows_.rowBlock_ = std::move(placed);
    rows_.readOrder_ = false;
}

std::size_t Snapshot::TextOrder::valuesAmongFirstRows() const
{
    Values values(text_);
    const TextArena &arena = rows_.arena_;
    for (std::size_t r = 0; r < std::min(n_, kSampledRows); ++r) {
        const std::uint32_t block = rows_.rowBlock_[r];
        const Cell c = rows_.blockCell(block, col_);
        if (!c.null)
            values.add(block, {arena.at(c.begin), c.end - c.begin});
    }
    return values.count();
}
