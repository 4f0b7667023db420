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

// Ranks of a column with more distinct values than this are kept: making
// their sort keys is what takes long, and only they pay for the memory.
constexpr std::uint32_t kKeepRanksFrom = 4096;

// The first sixteen bytes of a sort key, as two numbers that compare as the
// bytes do. Sort keys hold no zero byte, so a shorter key, padded with
// zeros, comes first, as it should.
struct KeyStart {
    std::uint64_t high = 0, low = 0;
    std::uint32_t value = 0; // the distinct value it is the key of
    std::uint8_t length = 0; // bytes of the key there are, up to 16

    bool sameStart(const KeyStart &o) const { return high == o.high && low == o.low; }
    bool operator<(const KeyStart &o) const { return high != o.high ? high < o.high : low < o.low; }
};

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
        std::vector<std::pair<bool, long long>> keys(n);
        for (std::size_t r = 0; r < n; ++r) {
            if (isNull(r, col))
                continue;
            const std::string_view v = utf8(r, col);
            long long value = 0;
            std::from_chars(v.data(), v.data() + v.size(), value);
            keys[r] = {true, value};
        }
        if (std::is_sorted(keys.begin(), keys.end()))
            return; // the table's own order, as a register by number mostly is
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

    if (const auto kept = ranks_.find(col); kept != ranks_.end()) {
        const auto &ranks = kept->second;
        const std::uint32_t rankCount = ranks.empty() ? 1 : *std::max_element(ranks.data(), ranks.data() + ranks.size()) + 1;
        placeByRank(ranks, rankCount);
        return;
    }
    // Two bytes a rank where the column's values are few, as they mostly
    // are; four where they are not, and then the ranks are kept.
    {
        PodBuffer<std::uint16_t> ranks;
        std::uint32_t rankCount = 0;
        if (rankBlocks(col, collator, ranks, rankCount)) {
            placeByRank(ranks, rankCount);
            return;
        }
    }
    PodBuffer<std::uint32_t> ranks;
    std::uint32_t rankCount = 0;
    rankBlocks(col, collator, ranks, rankCount);
    placeByRank(ranks, rankCount);
    if (asRead_ && rankCount > kKeepRanksFrom)
        ranks_.emplace(col, std::move(ranks));
}

template <typename Rank>
bool Snapshot::rankBlocks(int col, const RussianCollator &collator, PodBuffer<Rank> &ranks, std::uint32_t &rankCount) const
{
    constexpr std::size_t kMostValues = std::numeric_limits<Rank>::max() - 1;
    // Registers repeat their values (surnames, names, classes, schools,
    // cities): each distinct value gets one sort key and one rank. First
    // every block gets its value's number (0 for NULL, then 1, 2, … in the
    // order first met), through a table that grows with the values found.
    const std::size_t n = rowCount();
    ranks.assign(blockStart_.size(), 0);
    std::vector<std::uint32_t> firstBlock; // per distinct value
    {
        PodBuffer<std::uint32_t> buckets;
        buckets.assign(1024, kNone);
        const std::hash<std::string_view> hash;
        for (std::size_t r = 0; r < n; ++r) {
            if ((r & 0xffff) == 0)
                LongWork::tick();
            const std::uint32_t block = rowBlock_[r];
            const Cell c = blockCell(block, col);
            if (c.null)
                continue;
            const std::string_view v(arena_.data() + c.begin, c.end - c.begin);
            std::size_t mask = buckets.size() - 1;
            std::size_t i = hash(v) & mask;
            while (buckets[i] != kNone && blockText(firstBlock[buckets[i]], col) != v)
                i = (i + 1) & mask;
            if (buckets[i] == kNone) {
                if (firstBlock.size() == kMostValues)
                    return false;
                buckets[i] = std::uint32_t(firstBlock.size());
                firstBlock.push_back(block);
                if (2 * firstBlock.size() > buckets.size()) {
                    // Half full: twice the room, every value placed again.
                    buckets.assign(buckets.size() * 2, kNone);
                    mask = buckets.size() - 1;
                    for (std::uint32_t d = 0; d < firstBlock.size(); ++d) {
                        std::size_t j = hash(blockText(firstBlock[d], col)) & mask;
                        while (buckets[j] != kNone)
                            j = (j + 1) & mask;
                        buckets[j] = d;
                    }
                }
                ranks[block] = std::uint32_t(firstBlock.size());
                continue;
            }
            ranks[block] = buckets[i] + 1;
        }
    }

    // The distinct values in Russian order: by the first sixteen bytes of
    // their sort keys, and where those are the same, by the whole keys of
    // just those values, so that the keys in memory at any time are few.
    const std::size_t distinct = firstBlock.size();
    std::vector<KeyStart> starts(distinct);
    for (std::size_t d = 0; d < distinct; ++d) {
        if ((d & 0xffff) == 0)
            LongWork::tick();
        unsigned char bytes[16] = {};
        const int got = collator.sortKeyStart(blockText(firstBlock[d], col), bytes, 16);
        starts[d] = {bigEndian(bytes), bigEndian(bytes + 8), std::uint32_t(d), std::uint8_t(got)};
    }
    std::sort(starts.begin(), starts.end(), [](const KeyStart &a, const KeyStart &b) {
        return a < b || (!(b < a) && a.value < b.value);
    });
    std::vector<std::uint32_t> rankOf(distinct + 1, 0); // rank 0 is NULL's
    std::uint32_t next = 0;
    std::string keys;
    std::vector<std::uint32_t> keyEnd;
    std::vector<std::uint32_t> group;
    for (std::size_t i = 0; i < distinct;) {
        std::size_t j = i + 1;
        while (j < distinct && starts[j].sameStart(starts[i]))
            ++j;
        if (j - i == 1 || starts[i].length < 16) {
            // One value, or keys complete within sixteen bytes and the
            // same: one rank.
            ++next;
            for (std::size_t k = i; k < j; ++k)
                rankOf[starts[k].value + 1] = next;
        } else {
            keys.clear();
            keyEnd.clear();
            group.clear();
            for (std::size_t k = i; k < j; ++k) {
                collator.appendSortKey(blockText(firstBlock[starts[k].value], col), keys);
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
                rankOf[starts[i + group[g]].value + 1] = next;
            }
        }
        i = j;
    }
    for (std::size_t b = 0; b < ranks.size(); ++b)
        ranks[b] = Rank(rankOf[ranks[b]]);
    rankCount = next + 1;
    return true;
}

template <typename Rank>
void Snapshot::placeByRank(const PodBuffer<Rank> &ranks, std::uint32_t rankCount)
{
    // Rows placed by rank in one pass, each rank's rows in their order.
    const std::size_t n = rowCount();
    std::vector<std::uint32_t> start(std::size_t(rankCount) + 1, 0);
    for (std::size_t r = 0; r < n; ++r)
        ++start[ranks[rowBlock_[r]] + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    if (readOrder_) {
        // Row r holds block r: the rows' blocks need not be read while they
        // are written, so they are placed where they lie.
        for (std::uint32_t block = 0; block < n; ++block)
            rowBlock_[start[ranks[block]]++] = block;
    } else {
        PodBuffer<std::uint32_t> placed;
        placed.assign(n, 0);
        for (std::size_t r = 0; r < n; ++r) {
            const std::uint32_t block = rowBlock_[r];
            placed[start[ranks[block]]++] = block;
        }
        rowBlock_ = std::move(placed);
    }
    readOrder_ = false;
}
