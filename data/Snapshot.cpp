/*
 * Stores the rows of a query compactly and reads, edits and sorts them through one level of
 * indirection. A row is only a block number; the block gives a start in the shared text arena and
 * the ends of its cells relative to that start. Edits append a new block and point the row at it,
 * and sorting rearranges block numbers, so stored text never moves within the arena. Large buffers
 * pass from a destroyed snapshot to the next one constructed.
 */
#include "data/Snapshot.h"
#include "data/DbError.h"
#include "data/LongWork.h"
#include "data/RussianText.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace {

// The blocks of the last large snapshot freed. Every operation closes the
// view and opens it again at once: the next snapshot fills the same memory
// instead of having the system hand out, and clear, a new one page by page;
// finishing its reading gives back what it does not use.
struct Spare {
    PodBuffer<char> arena;
    PodBuffer<std::uint32_t> rowBlock, blockStart;
    PodBuffer<std::uint16_t> cellEnd;
    // True while the buffers wait to be taken; the constructor clears it and the destructor sets
    // it.
    bool held = false;
};

Spare &spare()
{
    static Spare s;
    return s;
}

// Compared with the arena's capacity in bytes: below 1 MiB the buffers are simply freed.
constexpr std::size_t kWorthKeeping = std::size_t(1) << 20;

} // namespace

Snapshot::Snapshot(std::vector<ColumnInfo> columns) : columns_(std::move(columns))
{
    Spare &s = spare();
    if (!s.held)
        return;
    arena_ = std::move(s.arena);
    rowBlock_ = std::move(s.rowBlock);
    blockStart_ = std::move(s.blockStart);
    cellEnd_ = std::move(s.cellEnd);
    // Clearing resets the sizes but keeps the capacity, which is the point of taking the buffers
    // over.
    arena_.clear();
    rowBlock_.clear();
    blockStart_.clear();
    cellEnd_.clear();
    s.held = false;
}

void Snapshot::releaseSpare()
{
    Spare &s = spare();
    // Assigning an empty Spare frees the four buffers and resets held.
    s = Spare();
}

Snapshot::~Snapshot()
{
    Spare &s = spare();
    // There is room for one set only: if one is already held, this snapshot's buffers are freed
    // with its members.
    if (s.held || arena_.capacity() < kWorthKeeping)
        return;
    s.arena = std::move(arena_);
    s.rowBlock = std::move(rowBlock_);
    s.blockStart = std::move(blockStart_);
    s.cellEnd = std::move(cellEnd_);
    s.held = true;
}

int Snapshot::columnIndex(const QString &name) const
{
    for (int i = 0; i < int(columns_.size()); ++i)
        if (columns_[i].name == name)
            return i;
    return -1;
}

// A cell begins where the previous one ends, and the first at the block's start. In a block
// starting at 1000 with ends 3 and 8, the second cell spans 1003 to 1008. The NULL flag shares the
// stored end, so it is masked off before the end is used.
Snapshot::Cell Snapshot::cell(std::size_t row, int col) const
{
    const std::uint32_t block = rowBlock_[row];
    const std::uint32_t start = blockStart_[block];
    const std::size_t base = start & ~kWideBlock;
    if (start & kWideBlock) {
        // addWideCell() creates this entry when it sets kWideBlock, so a flagged block has one.
        const std::vector<std::uint32_t> &ends = wideEnds_.at(block);
        const std::size_t begin = col ? (ends[std::size_t(col) - 1] & ~kWideNull) : 0;
        const std::uint32_t e = ends[std::size_t(col)];
        return {base + begin, base + (e & ~kWideNull), (e & kWideNull) != 0};
    }
    const std::size_t first = std::size_t(block) * columns_.size();
    const std::size_t begin = col ? (cellEnd_[first + std::size_t(col) - 1] & kNarrowEnd) : 0;
    const std::uint16_t e = cellEnd_[first + std::size_t(col)];
    return {base + begin, base + (e & kNarrowEnd), (e & kNarrowNull) != 0};
}

bool Snapshot::isNull(std::size_t row, int col) const
{
    return cell(row, col).null;
}

// The view points into the arena, so it must not be kept across anything that adds text or shrinks
// the arena, as either may move the memory.
std::string_view Snapshot::utf8(std::size_t row, int col) const
{
    const Cell c = cell(row, col);
    return {arena_.data() + c.begin, c.end - c.begin};
}

// The text alone does not tell NULL from empty; ask isNull() for that.
QString Snapshot::text(std::size_t row, int col) const
{
    const std::string_view v = utf8(row, col);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// Works on the block begun last, and end is relative to that block's start.
void Snapshot::addWideCell(std::size_t end, bool isNull)
{
    const auto block = std::uint32_t(blockStart_.size() - 1);
    std::vector<std::uint32_t> &ends = wideEnds_[block];
    if (!blockWide_) {
        // The row outgrew two bytes: its ends so far move aside.
        blockWide_ = true;
        blockStart_[block] |= kWideBlock;
        // The cells from here to the end of cellEnd_ belong to the unfinished row. Their ends are
        // copied with the NULL flag moved to its wide position; if the third cell is the first to
        // outgrow, two ends are copied before it is added.
        const std::size_t first = std::size_t(block) * columns_.size();
        for (std::size_t i = first; i < cellEnd_.size(); ++i) {
            const std::uint16_t e = cellEnd_[i];
            ends.push_back((e & kNarrowEnd) | ((e & kNarrowNull) ? kWideNull : 0));
        }
    }
    ends.push_back(std::uint32_t(end) | (isNull ? kWideNull : 0));
    cellEnd_.push_back(0); // keeps every block's cells at the same places
}

void Snapshot::tooLarge()
{
    throw DbError(QStringLiteral("Результат запроса больше 2 ГБ текста и не помещается в памяти программы"));
}

void Snapshot::finishReading()
{
    // A buffer that stayed empty keeps its capacity, because shrinkToFit() leaves size 0 alone.
    arena_.shrinkToFit();
    rowBlock_.shrinkToFit();
    blockStart_.shrinkToFit();
    cellEnd_.shrinkToFit();
}

// Needs a text and a null flag for every column. The new block belongs to no row until the caller
// stores the returned number in rowBlock_.
std::uint32_t Snapshot::appendBlock(const RowValues &values)
{
    const std::uint32_t block = beginBlock();
    for (int c = 0; c < columnCount(); ++c) {
        if (values.nulls[std::size_t(c)]) {
            addCell(nullptr, 0);
        } else {
            // An empty text still gives a non-null pointer, so it is not mistaken for NULL.
            const QByteArray u = values.texts[std::size_t(c)].toUtf8();
            addCell(u.constData(), std::size_t(u.size()));
        }
    }
    return block;
}

void Snapshot::replaceRow(std::size_t row, const RowValues &values)
{
    // The old block and its text stay in the arena unused. If appending throws, the row still
    // points at its old values.
    rowBlock_[row] = appendBlock(values);
}

void Snapshot::insertRow(std::size_t before, const RowValues &values)
{
    // The block is written before rowBlock_ changes; before may equal the row count, which adds
    // the row at the end.
    rowBlock_.insert(before, appendBlock(values));
}

void Snapshot::removeRow(std::size_t row)
{
    // Only the reference goes; the text still counts in memoryBytes().
    rowBlock_.erase(row);
}

Snapshot::RowValues Snapshot::rowValues(std::size_t row) const
{
    RowValues v;
    v.texts.reserve(columns_.size());
    v.nulls.reserve(columns_.size());
    for (int c = 0; c < columnCount(); ++c) {
        v.nulls.push_back(isNull(row, c));
        v.texts.push_back(text(row, c));
    }
    return v;
}

// Counts sizes, not reserved capacity, and leaves out the column list and the map's own overhead.
std::size_t Snapshot::memoryBytes() const
{
    std::size_t wide = 0;
    for (const auto &[block, ends] : wideEnds_)
        wide += ends.size() * sizeof(std::uint32_t);
    return arena_.size() + (rowBlock_.size() + blockStart_.size()) * sizeof(std::uint32_t) +
           cellEnd_.size() * sizeof(std::uint16_t) + wide;
}

// order[i] is the present row that moves to place i: {2, 0, 1} puts row 2 first.
void Snapshot::permute(const std::vector<std::uint32_t> &order)
{
    PodBuffer<std::uint32_t> blocks;
    blocks.reserve(order.size());
    for (std::uint32_t r : order)
        blocks.push_back(rowBlock_[r]);
    rowBlock_ = std::move(blocks);
}

namespace {

// Big-endian first bytes of a key: comparing them as numbers orders as
// comparing the bytes, and settles most comparisons without touching the key.
std::uint64_t prefixOf(std::string_view key)
{
    std::uint64_t p = 0;
    // Short keys are padded with zero bytes, so "AB" gives 0x4142000000000000. Equal prefixes
    // therefore do not prove equal keys.
    for (std::size_t i = 0; i < 8; ++i)
        p = (p << 8) | (i < key.size() ? std::uint8_t(key[i]) : 0);
    return p;
}

} // namespace

// Equal rows keep their present order, so sorting by one column and then another leaves the first
// order inside equal values of the second.
void Snapshot::orderBy(int col, const RussianCollator &collator)
{
    const std::size_t n = rowCount();
    std::vector<std::uint32_t> order(n);

    if (columns_[std::size_t(col)].numeric) {
        // NULL before every number, as it sorts before every text.
        std::vector<std::pair<bool, long long>> keys(n);
        for (std::size_t r = 0; r < n; ++r) {
            order[r] = std::uint32_t(r);
            // The key stays {false, 0}, which compares below any {true, value}.
            if (isNull(r, col))
                continue;
            const std::string_view v = utf8(r, col);
            long long value = 0;
            std::from_chars(v.data(), v.data() + v.size(), value);
            keys[r] = {true, value};
        }
        if (std::is_sorted(keys.begin(), keys.end()))
            return; // the table's own order, as a register by number mostly is
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
        permute(order);
        return;
    }

    // Registers repeat their values (surnames, names, classes, schools,
    // cities): each distinct value gets one sort key and one rank, and the
    // rows are then placed by rank in one pass, keeping their order.
    constexpr std::uint32_t kNone = 0xffffffffu;
    // A power of two lets a mask replace the remainder, and at least twice the rows leaves free
    // buckets, so probing ends; 1000 rows give 2048.
    std::size_t capacity = 16;
    while (capacity < 2 * n)
        capacity *= 2;
    std::vector<std::uint32_t> buckets(capacity, kNone);
    std::vector<std::uint32_t> valueOf(n, kNone); // kNone for NULL
    std::vector<std::uint32_t> representative;
    const std::hash<std::string_view> hash;
    for (std::size_t r = 0; r < n; ++r) {
        if ((r & 0xffff) == 0)
            LongWork::tick();
        if (isNull(r, col))
            continue;
        const std::string_view v = utf8(r, col);
        // On a collision the search steps to the next bucket, wrapping round. Texts are compared
        // byte for byte, so a shared hash does not merge different values.
        std::size_t i = hash(v) & (capacity - 1);
        while (buckets[i] != kNone && utf8(representative[buckets[i]], col) != v)
            i = (i + 1) & (capacity - 1);
        if (buckets[i] == kNone) {
            buckets[i] = std::uint32_t(representative.size());
            // The first row holding a value stands for it, so its text is read from the arena
            // rather than copied.
            representative.push_back(std::uint32_t(r));
        }
        valueOf[r] = buckets[i];
    }
    // Swapping with an empty vector frees the table now, before the sort keys take memory.
    std::vector<std::uint32_t>().swap(buckets);

    const std::size_t distinct = representative.size();
    std::string keys;
    std::vector<std::uint32_t> keyStart(distinct + 1);
    for (std::size_t d = 0; d < distinct; ++d) {
        if ((d & 0xffff) == 0)
            LongWork::tick();
        keyStart[d] = std::uint32_t(keys.size());
        collator.appendSortKey(utf8(representative[d], col), keys);
    }
    // The extra entry closes the last key, as each key ends where the next starts.
    keyStart[distinct] = std::uint32_t(keys.size());
    auto key = [&](std::uint32_t d) {
        return std::string_view(keys.data() + keyStart[d], keyStart[d + 1] - keyStart[d]);
    };
    std::vector<std::pair<std::uint64_t, std::uint32_t>> byKey(distinct);
    for (std::size_t d = 0; d < distinct; ++d)
        byKey[d] = {prefixOf(key(std::uint32_t(d))), std::uint32_t(d)};
    std::sort(byKey.begin(), byKey.end(), [&](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first < b.first;
        const int c = key(a.second).compare(key(b.second));
        // Equal keys fall back to the value's index, giving std::sort a definite order.
        return c < 0 || (c == 0 && a.second < b.second);
    });

    // Rank 0 is NULL, then the values in order; equal keys share a rank.
    std::vector<std::uint32_t> rank(distinct);
    std::uint32_t next = 0;
    for (std::size_t i = 0; i < distinct; ++i) {
        // Different texts may have the same collation key; sharing a rank keeps their rows in
        // present order.
        if (i == 0 || key(byKey[i].second) != key(byKey[i - 1].second))
            ++next;
        rank[byKey[i].second] = next;
    }
    // A counting sort: rank k is counted in start[k + 1], so after summing start[k] is its first
    // place. Rows ranked 2, 0, 1, 2 give counts {0, 1, 1, 2}, sums {0, 1, 2, 4} and the order {1,
    // 2, 0, 3}.
    std::vector<std::uint32_t> start(std::size_t(next) + 2, 0);
    for (std::size_t r = 0; r < n; ++r)
        ++start[(valueOf[r] == kNone ? 0 : rank[valueOf[r]]) + 1];
    for (std::size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    // Going through rows in ascending order, and advancing the place after each, keeps rows of one
    // rank in sequence.
    for (std::size_t r = 0; r < n; ++r)
        order[start[valueOf[r] == kNone ? 0 : rank[valueOf[r]]]++] = std::uint32_t(r);
    permute(order);
}
