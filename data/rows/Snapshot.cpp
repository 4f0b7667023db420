// The rows of a snapshot as they are stored: the arrays its rows live in,
// where a cell's text lies, and the rows changed after a write.

#include "data/rows/Snapshot.h"
#include "data/rows/SpareRows.h"
#include "data/schema/DbError.h"

#include <atomic>

// The earlier rows or the spare memory are taken before the watcher is told of anything. A reading
// with a watcher never takes earlier rows, as mayReadInto refuses it.
Snapshot::Snapshot(std::vector<ColumnInfo> columns, const ReadInto &into)
    : columns_(std::move(columns)), spare_(into.spare)
{
    // Atomic, so snapshots made on several threads get different numbers; the first is 1.
    static std::atomic<std::uint64_t> snapshots{0};
    serial_ = ++snapshots;
    if (into.earlier && mayReadInto(*into.earlier, into))
        takeRowsOf(*into.earlier);
    else
        takeSpare();
    if (into.watcher)
        startWatching(*into.watcher);
}

// The watcher hears first, while the rows are still here. again_ is still set only when a reading
// into an earlier snapshot did not finish; the arrays then return to that snapshot, which must
// still be alive, and not to the spare.
Snapshot::~Snapshot()
{
    if (watcher_)
        watcher_->abandoned(*this);
    if (again_) {
        giveRowsBack();
        return;
    }
    if (spare_)
        spare_->keep(arena_, rowBlock_, blockStart_, cellEnd_);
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

// A cell begins where the one before it ends, so that end must lose its NULL bit too. With ends
// 0x0008 and 0x8008, column 0 is bytes 0 to 8 and column 1 is an empty range at 8, marked NULL.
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

// Cells lie without gaps, so the last cell's end is the whole length.
std::size_t Snapshot::blockLength(std::uint32_t block) const
{
    if (columns_.empty())
        return 0;
    const Cell last = blockCell(block, columnCount() - 1);
    return last.end - (blockStart_[block] & ~kWideBlock);
}

// The lock is needed only while the index arrays may move under another thread's growIndexes.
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

// The lock is gone when the view is returned; that holds because growing the indexes never moves
// text. The view lasts no longer than the arena's text.
std::string_view Snapshot::utf8(std::size_t row, int col) const
{
    const Cell c = sharedCell(row, col);
    return {arena_.at(c.begin), c.end - c.begin};
}

QString Snapshot::text(std::size_t row, int col) const
{
    const std::string_view v = utf8(row, col);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

// Offsets have 31 bits, since the top bit of a block's start marks a wide row.
void Snapshot::tooLarge()
{
    throw DbError(QStringLiteral("Результат запроса больше 2 ГБ текста и не помещается в памяти программы"));
}

std::uint32_t Snapshot::appendBlock(const RowValues &values)
{
    const std::uint32_t block = beginBlock();
    for (int c = 0; c < columnCount(); ++c) {
        if (values.nulls[std::size_t(c)]) {
            addCell(nullptr, 0);
        } else {
            // An empty text still has a non-null pointer here, so it is stored as empty and not as
            // NULL.
            const QByteArray u = values.texts[std::size_t(c)].toUtf8();
            addCell(u.constData(), std::size_t(u.size()));
        }
    }
    return block;
}

// The new version goes to the end of the arena and the row points to it; the old block stays,
// unused. Kept orders list blocks as read, so they are dropped.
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
    // Only the row's entry goes; its block and text stay.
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

// Counts entries in use, blocks of replaced rows included, but not spare capacity or kept orders.
std::size_t Snapshot::memoryBytes() const
{
    std::size_t wide = 0;
    for (const auto &[block, ends] : wideEnds_)
        wide += ends.size() * sizeof(std::uint32_t);
    return arena_.size() + (rowBlock_.size() + blockStart_.size()) * sizeof(std::uint32_t) +
           cellEnd_.size() * sizeof(std::uint16_t) + wide;
}
