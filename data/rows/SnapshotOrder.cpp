// Ordering a snapshot's rows: by number, or by text in Russian order.
//
// A number column comes from the engines mostly in order already, in a few
// runs in order: the runs are found and merged.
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
#include "data/schema/LongWork.h"

#include <QtGlobal>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// Rows a task takes at once; fewer rows than this are ordered on the
// calling thread alone, as starting threads would cost more.
constexpr std::size_t kChunk = 16384;
// How many rows are looked at to tell a column of few values, and how many
// values among them it has, at most, when it has few.
constexpr std::size_t kSampledRows = 16384;
constexpr std::size_t kFewValues = 2048;

// The order of a column with more distinct values than this is kept: making
// their sort keys is what takes long, and only they pay for the memory.
constexpr std::uint32_t kKeepOrderFrom = 4096;

// Gives the system back what the C library holds freed. A sort on every
// core makes and frees a few megabytes of small arrays (the sets' values
// and their tables, the ranks), and the heap keeps them: they stayed
// counted beside the new list of the rows, and a sort of a million pupils
// by address rose 8 MB above the rows it held. Given back before the list,
// under 5 MB; after every earlier step as well, half a megabyte less
// again, not worth the calls. A sort of few values, on one thread, frees
// next to nothing.
void giveBackFreed()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

bool startBefore(const KeyStart &a, const KeyStart &b)
{
    return a < b || (!(b < a) && a.value < b.value);
}

// One collator for each thread a step runs on: the caller's for the first,
// which runs on the caller's thread.
class Collators {
public:
    Collators(const RussianCollator &callers, int workers)
    {
        own_.reserve(std::size_t(workers));
        at_.push_back(&callers);
        for (int w = 1; w < workers; ++w) {
            own_.push_back(callers.clone());
            at_.push_back(own_.back().get());
        }
    }
    int workers() const { return int(at_.size()); }
    const RussianCollator &operator[](int worker) const { return *at_[std::size_t(worker)]; }

private:
    std::vector<std::unique_ptr<RussianCollator>> own_;
    std::vector<const RussianCollator *> at_;
};

// Ranks the values of starts[from, to), sorted by their key starts, from
// rank 0 (equal keys one rank); returns how many ranks they take. The runs
// of starts alike are ranked in pieces at once, a run never split: each
// piece from rank 0, moved past the ranks of the pieces before it once all
// are counted. textOf(value) is a distinct value's text. (Keying the next
// bytes of a long run, a street's addresses, on every core and sorting it
// there took longer than leaving each run to one core: the waits for the
// slowest core at every step outweighed the work shared.)
template <typename TextOf>
std::uint32_t rankInParallel(KeyStart *starts, std::size_t from, std::size_t to, const TextOf &textOf,
                             const Collators &collators, std::uint32_t *rankOf)
{
    const int workers = collators.workers();
    struct Piece {
        std::size_t from, to;
    };
    std::vector<Piece> pieces;
    const std::size_t share = std::max<std::size_t>((to - from) / (std::size_t(workers) * 4), 1);
    std::size_t begin = from;
    for (std::size_t i = from; i < to;) {
        std::size_t j = i + 1;
        while (j < to && starts[j].sameStart(starts[i]))
            ++j;
        if (j - begin >= share) {
            pieces.push_back({begin, j});
            begin = j;
        }
        i = j;
    }
    if (begin < to)
        pieces.push_back({begin, to});

    std::vector<std::uint32_t> ranks(pieces.size(), 0);
    Parallel::forEachOn(pieces.size(), workers, [&](std::size_t p, int worker) {
        const RussianCollator &collator = collators[worker];
        const auto keyStart = [&](std::uint32_t value, unsigned char *out, int size) {
            collator.sortKeyStart(textOf(value), out, size);
        };
        const auto key = [&](std::uint32_t value, std::string &out) { collator.appendSortKey(textOf(value), out); };
        ranks[p] = rankByKeyStarts(starts, pieces[p].from, pieces[p].to, 0, keyStart, key, rankOf);
    });

    std::vector<std::uint32_t> base(pieces.size() + 1, 0);
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        Q_ASSERT(ranks[p] >= 1 && ranks[p] <= pieces[p].to - pieces[p].from); // a piece's values take its ranks
        base[p + 1] = base[p] + ranks[p];
    }
    Parallel::forEach(pieces.size(), workers, [&](std::size_t p) {
        for (std::size_t k = pieces[p].from; k < pieces[p].to; ++k)
            rankOf[starts[k].value] += base[p];
    });
    return base.back();
}

// Whether the values' ranks are 0 … count - 1, each some value's: what
// ranking is to give.
[[maybe_unused]] bool ranksTakeEach(const KeyStart *starts, std::size_t distinct, const std::uint32_t *rankOf,
                                    std::uint32_t count)
{
    std::vector<bool> taken(count, false);
    for (std::size_t k = 0; k < distinct; ++k) {
        if (rankOf[starts[k].value] >= count)
            return false;
        taken[rankOf[starts[k].value]] = true;
    }
    return std::find(taken.begin(), taken.end(), false) == taken.end();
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

std::uint32_t Snapshot::orderByText(int col, const RussianCollator &collator)
{
    auto text = [this, col](std::uint32_t block) { return blockText(block, col); };
    using Values = DistinctValues<decltype(text)>;
    const std::size_t n = rowCount();
    Q_ASSERT(n < kNoValue);
    if (n == 0)
        return 0;
    // A column of few values is keyed and ranked in no time: finding each
    // row's value is all its work, done faster in one pass on this thread
    // than shared out and gathered again.
    const bool fewValues = valuesAmongFirstRows(col) <= kFewValues;
    const int workers = fewValues ? 1 : int(std::clamp<std::size_t>(n / kChunk, 1, std::size_t(Parallel::workers())));
    const std::size_t sets = workers == 1 ? 1 : std::size_t(workers) * 4;
    const auto setOf = [sets](std::uint64_t hash) { return std::uint32_t(std::uint32_t(hash >> 32) % sets); };

    // Each row's entry holds what is known of its row as the work goes on:
    // its set, then its value's number, then its value's place. The rows'
    // blocks are kept aside for it, unless the rows are as read, when row r
    // holds block r.
    const bool asRead = readOrder_;
    PodBuffer<std::uint32_t> blocks;
    if (!asRead)
        blocks.append(rowBlock_.data(), n);
    const auto blockOf = [&](std::size_t r) { return asRead ? std::uint32_t(r) : blocks[r]; };
    std::uint32_t *entry = rowBlock_.data();

    std::vector<std::unique_ptr<Values>> found(sets);
    std::uint32_t nulls = 0;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    if (sets == 1) {
        // 1-2. On this thread: each row's value found as it comes.
        auto values = std::make_unique<Values>(text);
        for (std::size_t r = 0; r < n; ++r) {
            if ((r & 0xffff) == 0)
                LongWork::tick();
            const std::uint32_t block = blockOf(r);
            const Cell c = blockCell(block, col);
            if (c.null) {
                entry[r] = kNoValue;
                ++nulls;
            } else {
                entry[r] = values->add(block, {arena_.at(c.begin), c.end - c.begin});
            }
        }
        values->dropTable();
        found[0] = std::move(values);
    } else {
        // 1. Each row's set (kNoValue: NULL), counted by chunk.
        PodBuffer<std::uint32_t> inChunk; // per chunk and set: rows
        inChunk.assign(chunks * sets, 0);
        LongWork::tick();
        Parallel::forEach(chunks, workers, [&](std::size_t chunk) {
            std::uint32_t *count = inChunk.data() + chunk * sets;
            for (std::size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r) {
                const Cell c = blockCell(blockOf(r), col);
                if (c.null) {
                    entry[r] = kNoValue;
                    continue;
                }
                const std::uint32_t set = setOf(Values::hash({arena_.at(c.begin), c.end - c.begin}));
                entry[r] = set;
                ++count[set];
            }
        });
        // Where each set's rows of each chunk go in the list of rows by set.
        std::vector<std::size_t> setBegin(sets + 1, 0);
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
        nulls = std::uint32_t(n - listed);
        PodBuffer<std::uint32_t> rowsBySet;
        rowsBySet.assign(listed, 0);
        Parallel::forEach(chunks, workers, [&](std::size_t chunk) {
            std::uint32_t *at = inChunk.data() + chunk * sets;
            for (std::size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r)
                if (entry[r] != kNoValue)
                    rowsBySet[at[entry[r]]++] = std::uint32_t(r);
        });
        Q_ASSERT(inChunk[(chunks - 1) * sets + sets - 1] == setBegin[sets]); // every row listed
        inChunk = PodBuffer<std::uint32_t>();

        // 2. The distinct values, set by set.
        LongWork::tick();
        // Made on this thread, the sets' arrays grow in its heap, which the
        // C library gives back to the system once they are freed; in the
        // heaps of the threads they grew in, some 270 KB each stayed with
        // the process after every sort.
        for (std::size_t set = 0; set < sets; ++set) {
            found[set] = std::make_unique<Values>(text);
            found[set]->reserve(256);
        }
        Parallel::forEach(sets, workers, [&](std::size_t set) {
            Values *values = found[set].get();
            for (std::size_t i = setBegin[set]; i < setBegin[set + 1]; ++i) {
                const std::uint32_t r = rowsBySet[i];
                const std::uint32_t block = blockOf(r);
                entry[r] = values->add(block, text(block)) * std::uint32_t(sets) + std::uint32_t(set);
            }
            values->dropTable();
        });
        rowsBySet = PodBuffer<std::uint32_t>();
    }

    std::vector<std::size_t> firstStart(sets + 1, 0);
    std::size_t numbers = 0; // the highest value's number + 1
    for (std::size_t set = 0; set < sets; ++set) {
        const std::size_t count = found[set]->count();
        firstStart[set + 1] = firstStart[set] + count;
        if (count)
            numbers = std::max(numbers, (count - 1) * sets + set + 1);
    }
    const std::size_t distinct = firstStart.back();
    Q_ASSERT(distinct + nulls <= n && numbers >= distinct);
    const auto textOf = [&](std::uint32_t value) {
        return text(found[value % sets]->firstBlock(std::uint32_t(value / sets)));
    };

    // 3. The values' key starts, sorted, and their ranks.
    LongWork::tick();
    const Collators collators(collator, workers);
    PodBuffer<KeyStart> starts;
    starts.assign(distinct, KeyStart());
    Parallel::forEachOn(sets, workers, [&](std::size_t set, int worker) {
        const Values &values = *found[set];
        for (std::uint32_t d = 0; d < values.count(); ++d) {
            unsigned char bytes[16] = {};
            collators[worker].sortKeyStart(text(values.firstBlock(d)), bytes, 16);
            starts[firstStart[set] + d] = {bigEndian(bytes), bigEndian(bytes + 8),
                                           d * std::uint32_t(sets) + std::uint32_t(set)};
        }
    });
    LongWork::tick();
    Parallel::sort(starts.data(), distinct, workers, startBefore);
    LongWork::tick();
    PodBuffer<std::uint32_t> rankOf;
    rankOf.assign(numbers, 0);
    const std::uint32_t ranks = rankInParallel(starts.data(), 0, distinct, textOf, collators, rankOf.data());
    Q_ASSERT(ranksTakeEach(starts.data(), distinct, rankOf.data(), ranks));
    starts = PodBuffer<KeyStart>();

    // 4. Each row's place (0: NULL, else its rank + 1), counted and taken.
    LongWork::tick();
    Parallel::forEach(chunks, workers, [&](std::size_t chunk) {
        for (std::size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r) {
            Q_ASSERT(entry[r] == kNoValue || entry[r] < numbers);
            entry[r] = entry[r] == kNoValue ? 0 : rankOf[entry[r]] + 1;
        }
    });
    PodBuffer<std::uint32_t> start; // where each place's rows begin
    start.assign(std::size_t(ranks) + 2, 0);
    start[1] = nulls;
    for (std::size_t set = 0; set < sets; ++set) {
        const Values &values = *found[set];
        for (std::uint32_t d = 0; d < values.count(); ++d)
            start[rankOf[d * std::uint32_t(sets) + std::uint32_t(set)] + 2] += values.rows(d);
    }
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    Q_ASSERT(start[start.size() - 1] == n);
    rankOf = PodBuffer<std::uint32_t>();
    found.clear();
    // The threads' work is over: what they and the steps freed goes back
    // once, before the new list. Done in a sort, it costs the searches and
    // reopens nothing, where fixing the C library's thresholds low would
    // have each of them pay for fresh pages.
    if (workers > 1)
        giveBackFreed();
    PodBuffer<std::uint32_t> placed;
    placed.assign(n, 0);
    for (std::size_t r = 0; r < n; ++r)
        placed[start[entry[r]]++] = blockOf(r);
    // Each place filled up to where the next begins.
    Q_ASSERT(start[start.size() - 2] == n);
    Q_ASSERT(!asRead || isPermutation(placed.data(), n));
    rowBlock_ = std::move(placed);
    readOrder_ = false;
    return std::uint32_t(distinct);
}

std::size_t Snapshot::valuesAmongFirstRows(int col) const
{
    auto text = [this, col](std::uint32_t block) { return blockText(block, col); };
    DistinctValues<decltype(text)> values(text);
    for (std::size_t r = 0; r < std::min(rowCount(), kSampledRows); ++r) {
        const Cell c = blockCell(rowBlock_[r], col);
        if (!c.null)
            values.add(rowBlock_[r], {arena_.at(c.begin), c.end - c.begin});
    }
    return values.count();
}
