// Ordering a snapshot's rows: by number, or by text in Russian order.

#include "data/rows/DistinctValues.h"
#include "data/schema/LongWork.h"
#include "data/rows/Parallel.h"
#include "data/rows/RussianText.h"
#include "data/rows/Snapshot.h"
#include "data/rows/SortKeyStart.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace {

// A row's place in a list of rows, marked as settled.
constexpr std::uint32_t kPlaced = 0x80000000u;

// Rows from which a text column with many values is ordered on every core,
// and how many values among the first rows it has, at most, when it has
// few.
constexpr std::size_t kParallelFrom = 65536;
constexpr std::size_t kSampledRows = 16384;
constexpr std::size_t kFewValues = 2048;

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
        std::memcpy(rowBlock_.data(), kept->second.data(), n * sizeof(std::uint32_t));
        readOrder_ = false;
        return;
    }
    // Many values take long to key and rank: on every core. A few are
    // counted and placed faster in one pass than shared out.
    const int parts = Parallel::workers();
    const bool inParallel = readOrder_ && parts > 1 && n >= kParallelFrom && n * std::size_t(parts) * 4 < kNoValue
                            && valuesAmongFirstRows(col) > kFewValues;
    const std::uint32_t distinct = inParallel ? orderByTextInParallel(col, collator, parts) : orderByText(col, collator);
    if (fromReadOrder && distinct > kKeepOrderFrom) {
        PodBuffer<std::uint32_t> order;
        order.append(rowBlock_.data(), n);
        orders_.emplace(col, std::move(order));
    }
}

namespace {

// The rank of each distinct value in Russian order (1, 2, …; equal keys one
// rank), by the first sixteen bytes of their sort keys, and where those are
// the same, by the next bytes of just those values' keys (rankByKeyStarts),
// so that the keys in memory at any time are few. Returns how many ranks there are, NULL's 0
// included.
template <typename Text>
std::uint32_t rankValues(const DistinctValues<Text> &values, const Text &text, const RussianCollator &collator,
                         PodBuffer<std::uint32_t> &rankOf)
{
    const std::size_t distinct = values.count();
    rankOf.assign(distinct, 0);
    PodBuffer<KeyStart> starts;
    starts.assign(distinct, KeyStart());
    for (std::size_t d = 0; d < distinct; ++d) {
        if ((d & 0xffff) == 0)
            LongWork::tick();
        unsigned char bytes[16] = {};
        collator.sortKeyStart(text(values.firstBlock(std::uint32_t(d))), bytes, 16);
        starts[d] = {bigEndian(bytes), bigEndian(bytes + 8), std::uint32_t(d)};
    }
    std::sort(starts.data(), starts.data() + distinct, [](const KeyStart &a, const KeyStart &b) {
        return a < b || (!(b < a) && a.value < b.value);
    });
    const auto keyStart = [&](std::uint32_t value, unsigned char *out, int size) {
        collator.sortKeyStart(text(values.firstBlock(value)), out, size);
    };
    const auto key = [&](std::uint32_t value, std::string &out) {
        collator.appendSortKey(text(values.firstBlock(value)), out);
    };
    return rankByKeyStarts(starts.data(), 0, distinct, 1, keyStart, key, rankOf.data());
}

// Rows as read (row r holds block r) whose entries hold their values'
// numbers (kNoValue: NULL) are put in order within their own list: each
// entry becomes the place its row goes to (the next free one of its value's
// rank, from start), then, turned inside out, the block each place holds.
void placeByRank(std::uint32_t *place, std::size_t n, const std::uint32_t *rankOf, std::uint32_t *start)
{
    for (std::size_t r = 0; r < n; ++r)
        place[r] = start[place[r] == kNoValue ? 0 : rankOf[place[r]]]++;
    // Row r goes to place[r]; each place is to hold the row that goes
    // there. Cycle by cycle, marking the places done.
    for (std::uint32_t i = 0; i < n; ++i) {
        if ((i & 0xffff) == 0)
            LongWork::tick();
        if (place[i] & kPlaced)
            continue;
        std::uint32_t row = i, to = place[i];
        while (to != i) {
            const std::uint32_t next = place[to];
            place[to] = row | kPlaced;
            row = to;
            to = next;
        }
        place[i] = row | kPlaced;
    }
    for (std::size_t r = 0; r < n; ++r)
        place[r] &= ~kPlaced;
}

} // namespace

void Snapshot::orderByNumber(int col)
{
    // NULL before every number, as it sorts before every text.
    const auto key = [&](std::uint32_t block) {
        const Cell c = blockCell(block, col);
        if (c.null)
            return std::numeric_limits<long long>::min();
        long long value = 0;
        std::from_chars(arena_.data() + c.begin, arena_.data() + c.end, value);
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
        heads.push_back({key(rowBlock_[next[run]]), run});
    }
    std::make_heap(heads.begin(), heads.end());
    PodBuffer<std::uint32_t> placed;
    placed.reserve(n);
    while (!heads.empty()) {
        if ((placed.size() & 0xffff) == 0)
            LongWork::tick();
        std::pop_heap(heads.begin(), heads.end());
        Head &h = heads.back();
        placed.push_back(rowBlock_[next[h.run]]);
        if (++next[h.run] < runEnd[h.run]) {
            h.key = key(rowBlock_[next[h.run]]);
            std::push_heap(heads.begin(), heads.end());
        } else {
            heads.pop_back();
        }
    }
    rowBlock_ = std::move(placed);
    readOrder_ = false;
}

std::uint32_t Snapshot::orderByText(int col, const RussianCollator &collator)
{
    // Registers repeat their values (surnames, names, classes, schools,
    // cities): each distinct value gets one sort key and one rank, and the
    // rows are placed by rank, each rank's rows in their order.
    auto text = [this, col](std::uint32_t block) { return blockText(block, col); };
    const auto cellText = [this](const Cell &c) { return std::string_view(arena_.data() + c.begin, c.end - c.begin); };
    const std::size_t n = rowCount();
    DistinctValues<decltype(text)> values(text);

    // While the values are few, each row's value is noted in two bytes as
    // it is found (0 for NULL, else its number + 1), and the rows are
    // placed by it in one pass, in their own list when they are as read
    // (row r holds block r). With more values, rows as read are ordered
    // within their own list still: each row's entry holds its value's
    // number, then the place the row goes to, then, turned inside out, the
    // block each place holds. Other rows have their values looked up again.
    // Either way sorting takes little memory beside the rows.
    const bool inPlace = readOrder_ && n < kPlaced;
    constexpr std::uint32_t kNotedValues = 0xffff;
    PodBuffer<std::uint16_t> noted;
    bool isNoted = true;
    noted.assign(n, 0);
    std::uint32_t nulls = 0;
    for (std::size_t r = 0; r < n; ++r) {
        if ((r & 0xffff) == 0)
            LongWork::tick();
        const std::uint32_t block = rowBlock_[r];
        const Cell c = blockCell(block, col);
        if (c.null) {
            ++nulls;
            if (inPlace)
                rowBlock_[r] = kNoValue;
            continue;
        }
        const std::uint32_t value = values.add(block, cellText(c));
        if (inPlace)
            rowBlock_[r] = value;
        if (isNoted) {
            if (value < kNotedValues) {
                noted[r] = std::uint16_t(value + 1);
            } else {
                isNoted = false;
                noted = PodBuffer<std::uint16_t>();
            }
        }
    }
    // The table is not needed to rank the values, and found again only
    // when a row's value is neither held nor noted.
    values.dropTable();
    PodBuffer<std::uint32_t> rankOf;
    const std::uint32_t rankCount = rankValues(values, text, collator, rankOf);

    // Where each rank's rows begin: after the rows of every rank before it.
    PodBuffer<std::uint32_t> start;
    start.assign(std::size_t(rankCount) + 1, 0);
    start[1] = nulls;
    for (std::uint32_t v = 0; v < values.count(); ++v)
        start[rankOf[v] + 1] += values.rows(v);
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];

    if (inPlace && isNoted) {
        for (std::uint32_t r = 0; r < n; ++r)
            rowBlock_[start[noted[r] ? rankOf[noted[r] - 1u] : 0]++] = r;
    } else if (inPlace) {
        placeByRank(rowBlock_.data(), n, rankOf.data(), start.data());
    } else {
        if (!isNoted)
            values.rebuildTable();
        PodBuffer<std::uint32_t> placed;
        placed.assign(n, 0);
        for (std::size_t r = 0; r < n; ++r) {
            if ((r & 0xffff) == 0)
                LongWork::tick();
            std::uint32_t rank = 0;
            if (isNoted) {
                rank = noted[r] ? rankOf[noted[r] - 1u] : 0;
            } else {
                const Cell c = blockCell(rowBlock_[r], col);
                rank = c.null ? 0 : rankOf[values.find(cellText(c))];
            }
            placed[start[rank]++] = rowBlock_[r];
        }
        rowBlock_ = std::move(placed);
    }
    readOrder_ = false;
    return std::uint32_t(values.count());
}

std::size_t Snapshot::valuesAmongFirstRows(int col) const
{
    auto text = [this, col](std::uint32_t block) { return blockText(block, col); };
    DistinctValues<decltype(text)> values(text);
    for (std::size_t r = 0; r < std::min(rowCount(), kSampledRows); ++r) {
        const Cell c = blockCell(rowBlock_[r], col);
        if (!c.null)
            values.add(rowBlock_[r], {arena_.data() + c.begin, c.end - c.begin});
    }
    return values.count();
}

std::uint32_t Snapshot::orderByTextInParallel(int col, const RussianCollator &collator, int workers)
{
    // As orderByText does with rows as read, on every core. The distinct
    // values are found in `sets` sets, each set the values whose hash falls
    // to it, numbered so that the sets share one numbering (value d of set
    // t is d * sets + t): the rows, in chunks, are first listed by set, in
    // their order, and each set's values then found in its rows. The sort
    // keys' starts are made set by set, sorted in parts and merged, and the
    // runs of starts alike ranked in parts, each run whole in one part.
    // Every step shares its work out in more pieces than there are cores.
    auto text = [this, col](std::uint32_t block) { return blockText(block, col); };
    using Values = DistinctValues<decltype(text)>;
    const std::size_t n = rowCount();
    const std::size_t sets = std::size_t(workers) * 4;
    const auto setOf = [sets](std::uint64_t hash) { return std::uint32_t(std::uint32_t(hash >> 32) % sets); };
    std::uint32_t *valueOf = rowBlock_.data(); // row r holds block r, and is r again once placed

    // Each row's set (kNoValue: NULL) in its entry, counted by chunk.
    constexpr std::size_t kChunk = 16384;
    const std::size_t chunks = (n + kChunk - 1) / kChunk;
    PodBuffer<std::uint32_t> inChunk; // per chunk and set: rows
    inChunk.assign(chunks * sets, 0);
    LongWork::tick();
    Parallel::forEach(chunks, workers, [&](std::size_t chunk) {
        std::uint32_t *count = inChunk.data() + chunk * sets;
        for (std::size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r) {
            const Cell c = blockCell(std::uint32_t(r), col);
            if (c.null) {
                valueOf[r] = kNoValue;
                continue;
            }
            const std::uint32_t set = setOf(Values::hash({arena_.data() + c.begin, c.end - c.begin}));
            valueOf[r] = set;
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
    const auto nulls = std::uint32_t(n - listed);
    PodBuffer<std::uint32_t> rowsBySet;
    rowsBySet.assign(listed, 0);
    Parallel::forEach(chunks, workers, [&](std::size_t chunk) {
        std::uint32_t *at = inChunk.data() + chunk * sets;
        for (std::size_t r = chunk * kChunk; r < std::min(n, (chunk + 1) * kChunk); ++r)
            if (valueOf[r] != kNoValue)
                rowsBySet[at[valueOf[r]]++] = std::uint32_t(r);
    });
    inChunk = PodBuffer<std::uint32_t>();
    LongWork::tick();
    std::vector<std::unique_ptr<Values>> found(sets);
    Parallel::forEach(sets, workers, [&](std::size_t set) {
        auto values = std::make_unique<Values>(text);
        for (std::size_t i = setBegin[set]; i < setBegin[set + 1]; ++i) {
            const std::uint32_t r = rowsBySet[i];
            valueOf[r] = values->add(r, text(r)) * std::uint32_t(sets) + std::uint32_t(set);
        }
        values->dropTable();
        found[set] = std::move(values);
    });
    rowsBySet = PodBuffer<std::uint32_t>();
    LongWork::tick();

    std::vector<std::size_t> firstStart(sets + 1, 0);
    std::size_t numbers = 0; // the highest value's number + 1
    for (std::size_t set = 0; set < sets; ++set) {
        const std::size_t count = found[set]->count();
        firstStart[set + 1] = firstStart[set] + count;
        if (count)
            numbers = std::max(numbers, (count - 1) * sets + set + 1);
    }
    const std::size_t distinct = firstStart.back();
    const auto firstBlock = [&](std::uint32_t value) {
        return found[value % sets]->firstBlock(std::uint32_t(value / sets));
    };
    PodBuffer<KeyStart> starts;
    starts.assign(distinct, KeyStart());
    Parallel::forEach(sets, workers, [&](std::size_t set) {
        const std::unique_ptr<RussianCollator> own = collator.clone();
        const Values &values = *found[set];
        for (std::uint32_t d = 0; d < values.count(); ++d) {
            unsigned char bytes[16] = {};
            own->sortKeyStart(text(values.firstBlock(d)), bytes, 16);
            starts[firstStart[set] + d] = {bigEndian(bytes), bigEndian(bytes + 8),
                                           d * std::uint32_t(sets) + std::uint32_t(set)};
        }
    });
    LongWork::tick();
    Parallel::sort(starts.data(), distinct, workers, [](const KeyStart &a, const KeyStart &b) {
        return a < b || (!(b < a) && a.value < b.value);
    });
    LongWork::tick();

    // The runs of starts alike are ranked in pieces, each from rank 0 and
    // moved past the ranks of the pieces before it once all are counted;
    // a run is never split.
    struct Piece {
        std::size_t from, to;
    };
    std::vector<Piece> pieces;
    {
        const std::size_t share = std::max<std::size_t>(distinct / sets, 1);
        std::size_t begin = 0;
        for (std::size_t i = 0; i < distinct;) {
            std::size_t j = i + 1;
            while (j < distinct && starts[j].sameStart(starts[i]))
                ++j;
            if (j - begin >= share) {
                pieces.push_back({begin, j});
                begin = j;
            }
            i = j;
        }
        if (begin < distinct)
            pieces.push_back({begin, distinct});
    }
    PodBuffer<std::uint32_t> rankOf;
    rankOf.assign(numbers, 0);
    std::vector<std::uint32_t> ranks(pieces.size(), 0);
    Parallel::forEach(pieces.size(), workers, [&](std::size_t p) {
        const std::unique_ptr<RussianCollator> own = collator.clone();
        const auto keyStart = [&](std::uint32_t value, unsigned char *out, int size) {
            own->sortKeyStart(text(firstBlock(value)), out, size);
        };
        const auto key = [&](std::uint32_t value, std::string &out) { own->appendSortKey(text(firstBlock(value)), out); };
        ranks[p] = rankByKeyStarts(starts.data(), pieces[p].from, pieces[p].to, 0, keyStart, key, rankOf.data());
    });
    std::vector<std::uint32_t> rankBase(pieces.size() + 1, 1); // NULL's rank is 0
    for (std::size_t p = 0; p < pieces.size(); ++p)
        rankBase[p + 1] = rankBase[p] + ranks[p];
    Parallel::forEach(pieces.size(), workers, [&](std::size_t p) {
        for (std::size_t k = pieces[p].from; k < pieces[p].to; ++k)
            rankOf[starts[k].value] += rankBase[p];
    });
    starts = PodBuffer<KeyStart>();
    LongWork::tick();

    // Where each rank's rows begin: after the rows of every rank before it.
    const std::uint32_t rankCount = rankBase.back();
    PodBuffer<std::uint32_t> start;
    start.assign(std::size_t(rankCount) + 1, 0);
    start[1] = nulls;
    for (std::size_t set = 0; set < sets; ++set) {
        const Values &values = *found[set];
        for (std::uint32_t d = 0; d < values.count(); ++d)
            start[rankOf[d * std::uint32_t(sets) + std::uint32_t(set)] + 1] += values.rows(d);
    }
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    // Placed into a list of their own, as fast as one pass goes: the list
    // takes no more than the list of rows by set did.
    PodBuffer<std::uint32_t> placed;
    placed.assign(n, 0);
    for (std::size_t r = 0; r < n; ++r)
        placed[start[valueOf[r] == kNoValue ? 0 : rankOf[valueOf[r]]]++] = std::uint32_t(r);
    rowBlock_ = std::move(placed);
    readOrder_ = false;
    return std::uint32_t(distinct);
}
