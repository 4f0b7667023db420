#include "data/rows/Snapshot.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "data/rows/RussianText.h"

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
    TextArena arena;
    PodBuffer<std::uint32_t> rowBlock, blockStart;
    PodBuffer<std::uint16_t> cellEnd;
    bool held = false;
    // Snapshots are made on the thread that reads rows for the window
    // while others are freed on the window's own.
    std::mutex lock;
};

Spare &spare()
{
    static Spare s;
    return s;
}

// A snapshot smaller than this (a search's rows, say) is read again in no
// time: its memory is not worth holding on to.
constexpr std::size_t kWorthKeeping = std::size_t(16) << 20;

// The watcher of the next snapshot made on a thread.
thread_local RowsWatcher *t_watcher = nullptr;
// The snapshot the next one made on a thread is read into.
thread_local Snapshot *t_readInto = nullptr;

} // namespace

void Snapshot::watchNextOnThisThread(RowsWatcher *watcher)
{
    t_watcher = watcher;
}

Snapshot::ReadInto::ReadInto(Snapshot *earlier)
{
    t_readInto = earlier;
}

Snapshot::ReadInto::~ReadInto()
{
    t_readInto = nullptr;
}

Snapshot::Snapshot(std::vector<ColumnInfo> columns) : columns_(std::move(columns))
{
    static std::atomic<std::uint64_t> snapshots{0};
    serial_ = ++snapshots;
    Snapshot *earlier = t_readInto;
    t_readInto = nullptr;
    if (earlier && !t_watcher && !earlier->watcher_ && !earlier->gaveAway_ && earlier->asRead_ &&
        earlier->columns_ == columns_) {
        takeRowsOf(*earlier);
    } else {
        Spare &s = spare();
        const std::lock_guard<std::mutex> guard(s.lock);
        if (s.held) {
            arena_ = std::move(s.arena);
            rowBlock_ = std::move(s.rowBlock);
            blockStart_ = std::move(s.blockStart);
            cellEnd_ = std::move(s.cellEnd);
            arena_.clear();
            rowBlock_.clear();
            blockStart_.clear();
            cellEnd_.clear();
            s.held = false;
        }
    }
    if (RowsWatcher *w = t_watcher) {
        t_watcher = nullptr;
        indexesShared_.store(true, std::memory_order_relaxed);
        watcher_ = w;
        nextPublish_ = kFirstPublished;
        w->started(*this);
    }
}

void Snapshot::publish()
{
    const std::size_t rows = rowBlock_.size();
    published_.store(rows, std::memory_order_release);
    nextPublish_ = rows + kPublishedEvery;
    if (watcher_)
        watcher_->published(rows);
}

void Snapshot::releaseSpare()
{
    Spare &s = spare();
    const std::lock_guard<std::mutex> guard(s.lock);
    s.arena = {};
    s.rowBlock = {};
    s.blockStart = {};
    s.cellEnd = {};
    s.held = false;
}

void Snapshot::makeRoomFor(std::size_t workingBytes)
{
    if (workingBytes >= kWorthKeeping)
        releaseSpare();
}

Snapshot::~Snapshot()
{
    if (watcher_)
        watcher_->abandoned(*this);
    if (again_) {
        giveRowsBack();
        return;
    }
    Spare &s = spare();
    const std::lock_guard<std::mutex> guard(s.lock);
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

Snapshot::Cell Snapshot::cell(std::size_t row, int col) const
{
    return blockCell(rowBlock_[row], col);
}

Snapshot::Cell Snapshot::blockCell(std::uint32_t block, int col) const
{
    const std::uint32_t start = blockStart_[block];
    const std::size_t base = start & ~kWideBlock;
    if (start & kWideBlock) {
        const std::lock_guard<std::mutex> guard(wideLock_);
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

std::size_t Snapshot::blockLength(std::uint32_t block) const
{
    if (columns_.empty())
        return 0;
    const Cell last = blockCell(block, columnCount() - 1);
    return last.end - (blockStart_[block] & ~kWideBlock);
}

Snapshot::Cell Snapshot::sharedCell(std::size_t row, int col) const
{
    if (indexesShared_.load(std::memory_order_acquire)) {
        const std::shared_lock<std::shared_mutex> guard(indexLock_);
        return cell(row, col);
    }
    return cell(row, col);
}

bool Snapshot::isNull(std::size_t row, int col) const
{
    return sharedCell(row, col).null;
}

std::string_view Snapshot::utf8(std::size_t row, int col) const
{
    const Cell c = sharedCell(row, col);
    return {arena_.at(c.begin), c.end - c.begin};
}

void Snapshot::moveRowOn(std::size_t bytes)
{
    blockBase_ = arena_.moveToFreshBlock(blockBase_, bytes);
    if (blockBase_ >= kWideBlock)
        tooLarge();
    std::uint32_t &start = blockStart_[blockStart_.size() - 1];
    start = std::uint32_t(blockBase_) | (start & kWideBlock);
}

void Snapshot::growIndexes()
{
    std::unique_lock<std::shared_mutex> guard(indexLock_, std::defer_lock);
    if (indexesShared_.load(std::memory_order_relaxed))
        guard.lock();
    const std::size_t cols = columns_.size();
    rowBlock_.reserve(std::max<std::size_t>(64, 2 * rowBlock_.size() + 1));
    blockStart_.reserve(std::max<std::size_t>(64, 2 * blockStart_.size() + 1));
    cellEnd_.reserve(std::max<std::size_t>(64 * cols, 2 * cellEnd_.size() + cols));
}

QString Snapshot::text(std::size_t row, int col) const
{
    const std::string_view v = utf8(row, col);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

void Snapshot::addWideCell(std::size_t end, bool isNull)
{
    const auto block = std::uint32_t(blockStart_.size() - 1);
    const std::lock_guard<std::mutex> guard(wideLock_);
    std::vector<std::uint32_t> &ends = wideEnds_[block];
    if (!blockWide_) {
        // The row outgrew two bytes: its ends so far move aside.
        blockWide_ = true;
        blockStart_[block] |= kWideBlock;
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
    if (again_)
        finishReadingAgain();
    published_.store(rowBlock_.size(), std::memory_order_release);
    if (watcher_)
        watcher_->published(rowBlock_.size());
    arena_.shrinkToFit();
    std::unique_lock<std::shared_mutex> guard(indexLock_, std::defer_lock);
    if (indexesShared_.load(std::memory_order_relaxed))
        guard.lock();
    rowBlock_.shrinkToFit();
    blockStart_.shrinkToFit();
    cellEnd_.shrinkToFit();
    // The indexes never grow on another thread again.
    indexesShared_.store(false, std::memory_order_release);
}

void Snapshot::takeRowsFrom(Snapshot &from)
{
    arena_ = std::move(from.arena_);
    rowBlock_ = std::move(from.rowBlock_);
    blockStart_ = std::move(from.blockStart_);
    cellEnd_ = std::move(from.cellEnd_);
    {
        const std::lock_guard<std::mutex> guard(from.wideLock_);
        wideEnds_ = std::move(from.wideEnds_);
        from.wideEnds_.clear();
    }
    orders_ = std::move(from.orders_);
    from.orders_.clear();
}

void Snapshot::takeRowsOf(Snapshot &earlier)
{
    earlier.restoreReadOrder();
    takeRowsFrom(earlier);
    earlier.gaveAway_ = true;
    again_ = &earlier;
    // As read, row r holds block r.
    earlierRows_ = rowBlock_.size();
    earlierText_ = arena_.size();
    nextEarlier_ = 0;
    Q_ASSERT(blockStart_.size() == earlierRows_);
    rowBlock_.clear();
}

void Snapshot::takeEarlierRow()
{
    // The row just read is in the last block; if an earlier row is the same
    // to the byte, cell ends and NULLs included, the row takes that row's
    // block and its own is given up.
    const std::size_t cols = columns_.size();
    const auto block = std::uint32_t(blockStart_.size() - 1);
    if (block < earlierRows_ || cols == 0 || rowBlock_[rowBlock_.size() - 1] != block)
        return;
    const std::uint16_t *ends = cellEnd_.data() + std::size_t(block) * cols;
    const std::vector<std::uint32_t> *wide = nullptr;
    if (blockWide_) {
        const std::lock_guard<std::mutex> guard(wideLock_);
        wide = &wideEnds_.at(block);
    }
    const std::size_t bytes = blockLength(block);
    const char *text = arena_.at(blockBase_);
    const std::size_t last = std::min(earlierRows_, nextEarlier_ + kLookAhead);
    for (std::size_t o = nextEarlier_; o < last; ++o) {
        const std::uint32_t start = blockStart_[o];
        if (bool(start & kWideBlock) != blockWide_)
            continue;
        if (wide) {
            const std::lock_guard<std::mutex> guard(wideLock_);
            if (wideEnds_.at(std::uint32_t(o)) != *wide)
                continue;
        } else if (std::memcmp(cellEnd_.data() + o * cols, ends, cols * sizeof(std::uint16_t)) != 0) {
            continue;
        }
        if (std::memcmp(arena_.at(start & ~kWideBlock), text, bytes) != 0)
            continue;
        if (wide) {
            const std::lock_guard<std::mutex> guard(wideLock_);
            wideEnds_.erase(block);
        }
        arena_.truncate(blockBase_);
        blockStart_.truncate(block);
        cellEnd_.truncate(std::size_t(block) * cols);
        rowBlock_[rowBlock_.size() - 1] = std::uint32_t(o);
        nextEarlier_ = o + 1;
        return;
    }
}

void Snapshot::finishReadingAgain()
{
    if (!rowBlock_.empty() && !inParts_)
        takeEarlierRow();
    again_ = nullptr;
    const std::size_t n = rowBlock_.size();
    bool same = n == earlierRows_ && blockStart_.size() == earlierRows_;
    for (std::size_t r = 0; same && r < n; ++r)
        same = rowBlock_[r] == r;
    if (same)
        return; // every row as it was, in its place: the orders kept hold
    orders_.clear();
    renumberBlocks();
    dropUnusedText();
}

void Snapshot::renumberBlocks()
{
    // Row r gets block r again, as after any reading: a block is only where
    // its text lies and where its cells end, so the blocks' starts and ends
    // move, never the text. Rows mostly take a block at their own place or
    // after it (an earlier row gone before them, a new row's block at the
    // end), so the blocks move down in place; otherwise into new arrays.
    const std::size_t cols = columns_.size();
    const std::size_t n = rowBlock_.size();
    bool down = true;
    for (std::size_t r = 0; down && r < n; ++r)
        down = rowBlock_[r] >= r;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> wide;
    {
        const std::lock_guard<std::mutex> guard(wideLock_);
        for (std::size_t r = 0; r < n && !wideEnds_.empty(); ++r)
            if (blockStart_[rowBlock_[r]] & kWideBlock)
                wide.emplace(std::uint32_t(r), std::move(wideEnds_.at(rowBlock_[r])));
    }
    if (down) {
        for (std::size_t r = 0; r < n; ++r) {
            const std::size_t from = rowBlock_[r];
            if (from == r)
                continue;
            blockStart_[r] = blockStart_[from];
            std::memcpy(cellEnd_.data() + r * cols, cellEnd_.data() + from * cols, cols * sizeof(std::uint16_t));
        }
        blockStart_.truncate(n);
        cellEnd_.truncate(n * cols);
    } else {
        PodBuffer<std::uint32_t> starts;
        PodBuffer<std::uint16_t> ends;
        starts.reserve(n);
        ends.reserve(n * cols);
        for (std::size_t r = 0; r < n; ++r) {
            starts.push_back(blockStart_[rowBlock_[r]]);
            ends.append(cellEnd_.data() + std::size_t(rowBlock_[r]) * cols, cols);
        }
        blockStart_ = std::move(starts);
        cellEnd_ = std::move(ends);
    }
    {
        const std::lock_guard<std::mutex> guard(wideLock_);
        wideEnds_ = std::move(wide);
    }
    for (std::size_t r = 0; r < n; ++r)
        rowBlock_[r] = std::uint32_t(r);
}

void Snapshot::dropUnusedText()
{
    // The text of earlier rows no row took any more stays in the arena
    // until it is more than a quarter of it (another program changed many
    // rows); then the rows' text is copied into an arena of its own.
    const std::size_t n = rowBlock_.size();
    std::size_t used = 0;
    for (std::size_t b = 0; b < n; ++b)
        used += blockLength(std::uint32_t(b));
    if (arena_.size() - used <= arena_.size() / 4)
        return;
    TextArena text;
    for (std::size_t b = 0; b < n; ++b) {
        const std::uint32_t start = blockStart_[b];
        const std::size_t length = blockLength(std::uint32_t(b));
        std::size_t got = 0;
        const std::size_t at = text.claim(length, length, got);
        if (length)
            std::memcpy(text.at(at), arena_.at(start & ~kWideBlock), length);
        blockStart_[b] = std::uint32_t(at) | (start & kWideBlock);
    }
    arena_ = std::move(text);
}

void Snapshot::giveRowsBack()
{
    // The reading did not end: the earlier snapshot's rows as they were.
    Snapshot &earlier = *again_;
    again_ = nullptr;
    const std::size_t cols = columns_.size();
    arena_.truncate(earlierText_);
    blockStart_.truncate(earlierRows_);
    cellEnd_.truncate(earlierRows_ * cols);
    {
        const std::lock_guard<std::mutex> guard(wideLock_);
        std::erase_if(wideEnds_, [&](const auto &wide) { return wide.first >= earlierRows_; });
    }
    rowBlock_.clear();
    rowBlock_.reserve(earlierRows_);
    for (std::size_t r = 0; r < earlierRows_; ++r)
        rowBlock_.push_back(std::uint32_t(r));
    earlier.takeRowsFrom(*this);
    earlier.readOrder_ = true;
    earlier.gaveAway_ = false;
}

std::uint32_t Snapshot::appendBlock(const RowValues &values)
{
    const std::uint32_t block = beginBlock();
    for (int c = 0; c < columnCount(); ++c) {
        if (values.nulls[std::size_t(c)]) {
            addCell(nullptr, 0);
        } else {
            const QByteArray u = values.texts[std::size_t(c)].toUtf8();
            addCell(u.constData(), std::size_t(u.size()));
        }
    }
    return block;
}

void Snapshot::replaceRow(std::size_t row, const RowValues &values)
{
    asRead_ = readOrder_ = false;
    orders_.clear();
    rowBlock_[row] = appendBlock(values);
}

void Snapshot::insertRow(std::size_t before, const RowValues &values)
{
    asRead_ = readOrder_ = false;
    orders_.clear();
    rowBlock_.insert(before, appendBlock(values));
}

void Snapshot::removeRow(std::size_t row)
{
    asRead_ = readOrder_ = false;
    orders_.clear();
    rowBlock_.erase(row);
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

std::size_t Snapshot::memoryBytes() const
{
    std::size_t wide = 0;
    for (const auto &[block, ends] : wideEnds_)
        wide += ends.size() * sizeof(std::uint32_t);
    return arena_.size() + (rowBlock_.size() + blockStart_.size()) * sizeof(std::uint32_t) +
           cellEnd_.size() * sizeof(std::uint16_t) + wide;
}

