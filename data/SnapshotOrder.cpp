// Ordering a snapshot's rows: by number, or by text in Russian order.

#include "data/LongWork.h"
#include "data/RussianText.h"
#include "data/Snapshot.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

namespace {

constexpr std::uint32_t kNone = 0xffffffffu;

// The order of a column with more distinct values than this is kept: making
// their sort keys is what takes long, and only they pay for the memory.
constexpr std::uint32_t kKeepOrderFrom = 4096;

// The first sixteen bytes of a sort key, as two numbers that compare as the
// bytes do. Sort keys hold no zero byte, so a shorter key, padded with
// zeros, comes first, as it should. Packed: there is one for every distinct
// value of a column.
#pragma pack(push, 4)
struct KeyStart {
    std::uint64_t high = 0, low = 0;
    std::uint32_t value = 0; // the distinct value it is the key of

    // The key ended within the sixteen bytes: nothing more to compare.
    bool complete() const { return (low & 0xff) == 0; }
    bool sameStart(const KeyStart &o) const { return high == o.high && low == o.low; }
    bool operator<(const KeyStart &o) const { return high != o.high ? high < o.high : low < o.low; }
};
#pragma pack(pop)

std::uint64_t bigEndian(const unsigned char *b)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | b[i];
    return v;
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
        std::memcpy(rowBlock_.data(), kept->second.data(), n * sizeof(std::uint32_t));
        readOrder_ = false;
        return;
    }
    const std::uint32_t distinct = orderByText(col, collator);
    if (fromReadOrder && distinct > kKeepOrderFrom) {
        PodBuffer<std::uint32_t> order;
        order.append(rowBlock_.data(), n);
        orders_.emplace(col, std::move(order));
    }
}

namespace {

// The distinct values of a column, numbered 0, 1, … in the order first met,
// each by the block that first holds it and with the count of rows holding
// it, through a table that grows with the values found. While no two
// values share a hash, a value added before is found by its hash alone,
// without reading the text it is compared with.
template <typename Text>
class DistinctValues {
public:
    explicit DistinctValues(Text text) : text_(std::move(text))
    {
        buckets_.assign(1024, kNone);
    }

    std::size_t count() const { return firstBlock_.size(); }
    std::uint32_t firstBlock(std::uint32_t value) const { return firstBlock_[value]; }
    std::uint32_t rows(std::uint32_t value) const { return rows_[value]; }

    // The number of the value block holds; a new one the first time.
    std::uint32_t add(std::uint32_t block, std::string_view v)
    {
        const std::uint64_t h = hash_(v);
        const std::size_t mask = buckets_.size() - 1;
        std::size_t i = h & mask;
        for (; buckets_[i] != kNone; i = (i + 1) & mask) {
            const std::uint32_t d = buckets_[i];
            if (hashes_[d] != h)
                continue;
            if (text_(firstBlock_[d]) == v) {
                ++rows_[d];
                return d;
            }
            hashTells_ = false;
        }
        const auto value = std::uint32_t(firstBlock_.size());
        buckets_[i] = value;
        firstBlock_.push_back(block);
        hashes_.push_back(h);
        rows_.push_back(1);
        if (4 * firstBlock_.size() > 3 * buckets_.size())
            placeAll(); // three quarters full: twice the room
        return value;
    }

    // The number of a value added before.
    std::uint32_t find(std::string_view v) const
    {
        const std::uint64_t h = hash_(v);
        const std::size_t mask = buckets_.size() - 1;
        for (std::size_t i = h & mask;; i = (i + 1) & mask) {
            const std::uint32_t d = buckets_[i];
            if (d == kNone || (hashes_[d] == h && (hashTells_ || text_(firstBlock_[d]) == v)))
                return d;
        }
    }

    // Frees the table while it is not needed; the values stay numbered,
    // and can be found again once it is built again.
    void dropTable()
    {
        buckets_ = PodBuffer<std::uint32_t>();
        hashes_ = PodBuffer<std::uint64_t>();
    }
    void rebuildTable()
    {
        hashes_.reserve(firstBlock_.size());
        for (std::uint32_t d = 0; d < firstBlock_.size(); ++d)
            hashes_.push_back(hash_(text_(firstBlock_[d])));
        placeAll();
    }

private:
    void placeAll()
    {
        std::size_t size = 1024;
        while (4 * firstBlock_.size() > 3 * size)
            size *= 2;
        buckets_.assign(size, kNone);
        const std::size_t mask = size - 1;
        for (std::uint32_t d = 0; d < firstBlock_.size(); ++d) {
            std::size_t i = hashes_[d] & mask;
            while (buckets_[i] != kNone)
                i = (i + 1) & mask;
            buckets_[i] = d;
        }
    }

    Text text_;
    std::hash<std::string_view> hash_;
    bool hashTells_ = true;
    PodBuffer<std::uint32_t> buckets_;
    PodBuffer<std::uint32_t> firstBlock_;
    PodBuffer<std::uint64_t> hashes_;
    PodBuffer<std::uint32_t> rows_;
};

// The rank of each distinct value in Russian order (1, 2, …; equal keys one
// rank), by the first sixteen bytes of their sort keys, and where those are
// the same, by the whole keys of just those values, so that the keys in
// memory at any time are few. Returns how many ranks there are, NULL's 0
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
    std::uint32_t next = 0;
    std::string keys;
    std::vector<std::uint32_t> keyEnd, group;
    for (std::size_t i = 0; i < distinct;) {
        std::size_t j = i + 1;
        while (j < distinct && starts[j].sameStart(starts[i]))
            ++j;
        if (j - i == 1 || starts[i].complete()) {
            // One value, or keys complete within sixteen bytes and the
            // same: one rank.
            ++next;
            for (std::size_t k = i; k < j; ++k)
                rankOf[starts[k].value] = next;
        } else {
            keys.clear();
            keyEnd.clear();
            group.clear();
            for (std::size_t k = i; k < j; ++k) {
                collator.appendSortKey(text(values.firstBlock(starts[k].value)), keys);
                keyEnd.push_back(std::uint32_t(keys.size()));
                group.push_back(std::uint32_t(k - i));
            }
            auto keyOf = [&](std::uint32_t g) {
                const std::uint32_t from = g ? keyEnd[g - 1] : 0;
                return std::string_view(keys.data() + from, keyEnd[g] - from);
            };
            std::sort(group.begin(), group.end(), [&](std::uint32_t a, std::uint32_t b) {
                const int c = keyOf(a).compare(keyOf(b));
                return c < 0 || (c == 0 && a < b);
            });
            for (std::size_t g = 0; g < group.size(); ++g) {
                if (g == 0 || keyOf(group[g]) != keyOf(group[g - 1]))
                    ++next;
                rankOf[starts[i + group[g]].value] = next;
            }
        }
        i = j;
    }
    return next + 1;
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
    constexpr std::uint32_t kPlaced = 0x80000000u;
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
                rowBlock_[r] = kNone;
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
        std::uint32_t *place = rowBlock_.data();
        for (std::size_t r = 0; r < n; ++r)
            place[r] = start[place[r] == kNone ? 0 : rankOf[place[r]]]++;
        rankOf = PodBuffer<std::uint32_t>();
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
