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
        // NULL before every number, as it sorts before every text.
        const auto key = [&](std::size_t r) {
            if (isNull(r, col))
                return std::numeric_limits<long long>::min();
            const std::string_view v = utf8(r, col);
            long long value = 0;
            std::from_chars(v.data(), v.data() + v.size(), value);
            return value;
        };
        // The table's own order, as a register by number mostly is, needs
        // nothing to be held.
        bool sorted = true;
        for (std::size_t r = 1; r < n && sorted; ++r)
            sorted = key(r - 1) <= key(r);
        if (sorted)
            return;
        std::vector<long long> keys(n);
        for (std::size_t r = 0; r < n; ++r)
            keys[r] = key(r);
        std::vector<std::uint32_t> order(n);
        for (std::size_t r = 0; r < n; ++r)
            order[r] = std::uint32_t(r);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        PodBuffer<std::uint32_t> blocks;
        blocks.reserve(n);
        for (std::uint32_t r : order)
            blocks.push_back(rowBlock_[r]);
        rowBlock_ = std::move(blocks);
        readOrder_ = false;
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
// each by the block that first holds it, through a table that grows with
// the values found.
template <typename Text>
class DistinctValues {
public:
    explicit DistinctValues(Text text) : text_(std::move(text))
    {
        buckets_.assign(1024, kNone);
    }

    std::size_t count() const { return firstBlock_.size(); }
    std::uint32_t firstBlock(std::uint32_t value) const { return firstBlock_[value]; }

    // The number of the value block holds; a new one the first time.
    std::uint32_t add(std::uint32_t block, std::string_view v)
    {
        std::size_t i = slot(v);
        if (buckets_[i] != kNone)
            return buckets_[i];
        const auto value = std::uint32_t(firstBlock_.size());
        buckets_[i] = value;
        firstBlock_.push_back(block);
        if (4 * firstBlock_.size() > 3 * buckets_.size())
            rebuildTable(); // three quarters full: twice the room
        return value;
    }

    // The number of a value added before.
    std::uint32_t find(std::string_view v) const { return buckets_[slot(v)]; }

    // Frees the table; the values stay numbered, and can be found again
    // once it is built again.
    void dropTable() { buckets_ = PodBuffer<std::uint32_t>(); }
    void rebuildTable()
    {
        std::size_t size = 1024;
        while (4 * firstBlock_.size() > 3 * size)
            size *= 2;
        buckets_.assign(size, kNone);
        for (std::uint32_t d = 0; d < firstBlock_.size(); ++d)
            buckets_[slot(text_(firstBlock_[d]))] = d;
    }

private:
    std::size_t slot(std::string_view v) const
    {
        const std::size_t mask = buckets_.size() - 1;
        std::size_t i = hash_(v) & mask;
        while (buckets_[i] != kNone && text_(firstBlock_[buckets_[i]]) != v)
            i = (i + 1) & mask;
        return i;
    }

    Text text_;
    std::hash<std::string_view> hash_;
    PodBuffer<std::uint32_t> buckets_;
    PodBuffer<std::uint32_t> firstBlock_;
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
    // it is found (0 for NULL, else its number + 1), and the rows are placed
    // by it. A column with more values has its rows' values looked up again
    // instead, so that sorting it takes little memory beside the rows.
    constexpr std::uint32_t kNotedValues = 0xffff;
    PodBuffer<std::uint16_t> noted;
    noted.assign(n, 0);
    bool isNoted = true;
    for (std::size_t r = 0; r < n; ++r) {
        if ((r & 0xffff) == 0)
            LongWork::tick();
        const std::uint32_t block = rowBlock_[r];
        const Cell c = blockCell(block, col);
        if (c.null)
            continue;
        const std::uint32_t value = values.add(block, cellText(c));
        if (!isNoted)
            continue;
        if (value < kNotedValues) {
            noted[r] = std::uint16_t(value + 1);
        } else {
            isNoted = false;
            noted = PodBuffer<std::uint16_t>();
        }
    }
    // The table is not needed to rank the values; when the rows' values
    // are noted, not at all.
    values.dropTable();
    PodBuffer<std::uint32_t> rankOf;
    const std::uint32_t rankCount = rankValues(values, text, collator, rankOf);
    if (!isNoted)
        values.rebuildTable();

    const auto rankOfRow = [&](std::size_t r) -> std::uint32_t {
        if (isNoted)
            return noted[r] ? rankOf[noted[r] - 1u] : 0;
        const Cell c = blockCell(rowBlock_[r], col);
        return c.null ? 0 : rankOf[values.find(cellText(c))];
    };
    PodBuffer<std::uint32_t> start;
    start.assign(std::size_t(rankCount) + 1, 0);
    for (std::size_t r = 0; r < n; ++r) {
        if ((r & 0xffff) == 0)
            LongWork::tick();
        ++start[rankOfRow(r) + 1];
    }
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    if (readOrder_ && isNoted) {
        // Row r holds block r, and its rank is known without reading it:
        // the rows are placed where they lie.
        for (std::uint32_t r = 0; r < n; ++r)
            rowBlock_[start[rankOfRow(r)]++] = r;
    } else if (readOrder_) {
        // The same, each row's value read from its block, which is its
        // number, not from the rows being written.
        for (std::uint32_t block = 0; block < n; ++block) {
            const Cell c = blockCell(block, col);
            rowBlock_[start[c.null ? 0 : rankOf[values.find(cellText(c))]]++] = block;
        }
    } else {
        PodBuffer<std::uint32_t> placed;
        placed.assign(n, 0);
        for (std::size_t r = 0; r < n; ++r)
            placed[start[rankOfRow(r)]++] = rowBlock_[r];
        rowBlock_ = std::move(placed);
    }
    readOrder_ = false;
    return std::uint32_t(values.count());
}
