#pragma once

#include "data/rows/PodBuffer.h"
#include "data/rows/ReadInto.h"
#include "data/rows/TextArena.h"

#include <QString>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

class RussianCollator;

// What the record view knows of one column of its result.
struct ColumnInfo {
    QString name;
    bool numeric = false;  // shown right-aligned, compared as a number
    bool readOnly = false; // assigned by the database, never typed
    int maxLength = 0;     // characters the column holds; 0: no limit known
    bool operator==(const ColumnInfo &) const = default;
};

// The rows of one opened statement, held on the client. All cell texts live
// in one UTF-8 arena, a row's cells one after the other; a row knows where
// it starts, and each cell where it ends, in two bytes counted from the
// row's start, so a million pupils cost little more than their text. A row
// longer than those two bytes reach keeps its ends aside. A cell is turned
// into a QString only when somebody asks for it.
//
// Its code is cut by job: Snapshot.cpp holds the rows (the arrays, cells,
// rows changed after a write), SnapshotReading.cpp appends rows read on one
// thread and tells the watcher of them, SnapshotParts.cpp (with Part,
// SnapshotPart.h) fills it on a few threads at once, SnapshotAgain.cpp reads
// it again into an earlier snapshot's memory, SnapshotOrder.cpp orders it
// and keeps orders, SnapshotTextOrder.cpp orders it by a text column.
class Snapshot {
public:
    // A snapshot for a reading to fill: told of to into.watcher, read into
    // into.earlier, in the memory into.spare holds (ReadInto.h).
    explicit Snapshot(std::vector<ColumnInfo> columns, const ReadInto &into = {});
    ~Snapshot();
    Snapshot(const Snapshot &) = delete;
    Snapshot &operator=(const Snapshot &) = delete;

    // Whether this snapshot gave its rows to one read into it.
    bool gaveRowsAway() const { return gaveAway_; }

    // The reading ended as it should: the watcher hears nothing more.
    void stopWatching() { watcher_ = nullptr; }
    // How many rows are complete, for a thread other than the reading one.
    std::size_t publishedRows() const { return published_.load(std::memory_order_acquire); }

    // Which snapshot of the process this is: a new read gives a new one.
    std::uint64_t serial() const { return serial_; }

    const std::vector<ColumnInfo> &columns() const { return columns_; }
    int columnCount() const { return int(columns_.size()); }
    int columnIndex(const QString &name) const; // -1 when there is none

    std::size_t rowCount() const { return rowBlock_.size(); }
    bool isNull(std::size_t row, int col) const;
    std::string_view utf8(std::size_t row, int col) const;
    QString text(std::size_t row, int col) const;

    // Reading: a row is begun, then every column given in order. Inline:
    // this runs once for each of ten million cells of a large register.
    void beginRow()
    {
        if (rowBlock_.size() == nextPublish_)
            publish();
        if (again_ && !rowBlock_.empty())
            takeEarlierRow();
        if (rowBlock_.size() == rowBlock_.capacity() || blockStart_.size() == blockStart_.capacity() ||
            cellEnd_.capacity() - cellEnd_.size() < columns_.size())
            growIndexes();
        rowBlock_.push_back(beginBlock());
    }
    void addCell(const char *utf8, std::size_t bytes) // nullptr: NULL
    {
        if (utf8 && bytes) {
            if (bytes > arena_.room())
                moveRowOn(bytes);
            arena_.appendInBlock(utf8, bytes);
        }
        const std::size_t end = arena_.size() - blockBase_;
        if (end <= kNarrowEnd && !blockWide_)
            cellEnd_.push_back(std::uint16_t(end | (utf8 ? 0 : kNarrowNull)));
        else
            addWideCell(end, !utf8);
    }
    void finishReading(); // gives back spare capacity

    // Reading in parts: a large register's rows read by a few threads at
    // once, each a run of rows that follow one another, whose places are
    // known before they come (a run of row numbers read in their order).
    // readyForParts makes room for `places` rows; each thread fills its
    // run's places in order through a Part of its own; endParts then gives
    // every row the place it has among all, runs in order, and ends the
    // reading as finishReading does. Only a snapshot that holds no row yet
    // can be filled so (canFillInParts). Read into an earlier snapshot
    // (ReadInto::earlier), each part looks for its rows among the earlier ones from
    // the earlier row whose `numberColumn` (rows read in its order) is its
    // first row's. The run at place 0 of a new snapshot may be told of
    // while it is filled, as rows read on one thread are; the others come
    // at endParts.
    bool canFillInParts() const
    {
        return rowBlock_.empty() && blockStart_.size() == (again_ ? earlierRows_ : 0) && !inParts_;
    }
    void readyForParts(std::size_t places, int numberColumn);
    class Part;
    struct Run {
        std::size_t first = 0; // its first place
        std::size_t rows = 0;  // rows filled from there
    };
    void endParts(const std::vector<Run> &runs);

    // Changing rows after a write was accepted by the database. Values are
    // given for every column (std::nullopt-like: isNull flags).
    struct RowValues {
        std::vector<QString> texts;
        std::vector<bool> nulls;
    };
    void replaceRow(std::size_t row, const RowValues &values);
    void insertRow(std::size_t before, const RowValues &values);
    void removeRow(std::size_t row);
    RowValues rowValues(std::size_t row) const;

    // Orders the rows by one column, ascending: a number column by value,
    // text by the collator, on every core; NULL first; rows with equal
    // values keep their order. The order by a column with many distinct
    // values, whose sort keys take long to make, worked out from the rows
    // as read, is kept for the next order by it.
    void orderBy(int col, const RussianCollator &collator);

    // Whether the rows are still exactly as they were read: no row
    // replaced, inserted or removed since.
    bool isAsRead() const { return asRead_; }
    // Puts the rows of a snapshot as read back in the order they came.
    void restoreReadOrder();
    // Bytes held for orders already worked out.
    std::size_t keptOrderBytes() const;

    std::size_t textBytes() const { return arena_.size(); }
    std::size_t memoryBytes() const;

private:
    // The first rows are told of soon, for the window to show them: after
    // a few hundredths of a second, so that a register of a few thousand
    // pupils (most of them) still comes whole at once. The others come in
    // parts, each a small share of the reading's time.
    static constexpr std::size_t kFirstPublished = 10000;
    static constexpr std::size_t kPublishedEvery = 8192;
    // How many earlier rows on from the one expected a row read again is
    // looked for among: enough to pass a few rows another program deleted,
    // or a server wrote elsewhere when they changed, at a cost of little
    // more than a comparison of their first bytes each.
    static constexpr std::size_t kLookAhead = 8;
    static constexpr std::size_t kNarrowEnd = 0x7fff;
    static constexpr std::uint16_t kNarrowNull = 0x8000;
    static constexpr std::uint32_t kWideBlock = 0x80000000u; // in blockStart_
    static constexpr std::uint32_t kWideNull = 0x80000000u;  // in a wide end

    // --- Storage (Snapshot.cpp): the arrays, a row's blocks and cells.
    std::vector<ColumnInfo> columns_;
    std::uint64_t serial_;
    TextArena arena_;
    PodBuffer<std::uint32_t> rowBlock_;   // per row: its block
    PodBuffer<std::uint32_t> blockStart_; // per block: arena offset, top bit = wide
    PodBuffer<std::uint16_t> cellEnd_;    // per block and column: end from the start, top bit = NULL
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> wideEnds_; // for the few long rows
    // Guards wideEnds_, which the reading thread adds to while another
    // reads rows already complete.
    mutable std::mutex wideLock_;
    std::size_t blockBase_ = 0;
    bool blockWide_ = false;
    bool asRead_ = true;
    // Whose memory the arrays go back to when the snapshot is destroyed.
    std::shared_ptr<SpareRows> spare_;

    // A block is one version of a row: its start and its cells' ends.
    std::uint32_t beginBlock()
    {
        if (arena_.size() >= kWideBlock)
            tooLarge();
        const auto block = std::uint32_t(blockStart_.size());
        blockBase_ = arena_.size();
        blockWide_ = false;
        blockStart_.push_back(std::uint32_t(blockBase_));
        return block;
    }
    [[noreturn]] static void tooLarge();
    std::uint32_t appendBlock(const RowValues &values);
    // Where a cell's text lies in the arena.
    struct Cell {
        std::size_t begin, end;
        bool null;
    };
    Cell cell(std::size_t row, int col) const;
    // Where a cell lies, for any thread: the rows published may be read
    // while the reading thread goes on.
    Cell sharedCell(std::size_t row, int col) const;
    Cell blockCell(std::uint32_t block, int col) const;
    // Bytes of text a block's cells take, from its start.
    std::size_t blockLength(std::uint32_t block) const;
    std::string_view blockText(std::uint32_t block, int col) const
    {
        const Cell c = blockCell(block, col);
        return {arena_.at(c.begin), c.end - c.begin};
    }

    // --- Reading row by row (SnapshotReading.cpp). Who shows the rows
    // while they are read, how many are complete, and after which row it
    // hears next.
    RowsWatcher *watcher_ = nullptr;
    std::atomic<std::size_t> published_{0};
    std::size_t nextPublish_ = std::numeric_limits<std::size_t>::max();
    // The memory a new snapshot fills: the spare's, or none yet.
    void takeSpare();
    // Tells `watcher` of the rows from now on.
    void startWatching(RowsWatcher &watcher);
    void publish();
    void addWideCell(std::size_t end, bool isNull);
    // The row being read moves on to a block of the arena with room for
    // `bytes` more: a row's text is never split between two.
    void moveRowOn(std::size_t bytes);
    // Room for one more row in the indexes. While another thread may read
    // the rows (a snapshot watched while it is read), they grow with
    // indexLock_ held: growing may move them, the text never.
    void growIndexes();
    mutable std::shared_mutex indexLock_;
    std::atomic<bool> indexesShared_{false};

    // --- Filling in parts (SnapshotParts.cpp).
    // Text for a part's next rows, where no other part writes, in one
    // block of the arena: at least `least` bytes, at most `most`, `got` of
    // them; returns where it begins.
    std::size_t claimText(std::size_t least, std::size_t most, std::size_t &got);
    // Read again in parts: a block for a row that is not an earlier one.
    std::uint32_t claimBlock();
    // A new snapshot read in parts: blocks from … from + count - 1 become
    // to … (to <= from).
    void moveBlocks(std::size_t from, std::size_t count, std::size_t to);
    std::mutex claimLock_;
    std::size_t places_ = 0;
    std::atomic<std::size_t> blocks_{0}; // read again in parts: blocks made so far
    int numberColumn_ = -1;
    bool inParts_ = false;

    // --- Reading again into an earlier snapshot (SnapshotAgain.cpp): the
    // one it came from, how many rows it held (its blocks 0 … earlierRows_
    // - 1, row r block r), how much of each array was its, and the earlier
    // row the next one read most likely is.
    Snapshot *again_ = nullptr;
    bool gaveAway_ = false;
    std::size_t earlierRows_ = 0;
    std::size_t earlierText_ = 0;
    std::size_t nextEarlier_ = 0;
    // Whether the rows of `earlier` may be read into by this snapshot.
    bool mayReadInto(const Snapshot &earlier, const ReadInto &into) const;
    // Moves another snapshot's rows, their text and their kept orders here.
    void takeRowsFrom(Snapshot &from);
    void takeRowsOf(Snapshot &earlier);
    void takeEarlierRow();
    void finishReadingAgain();
    void giveRowsBack();
    void renumberBlocks();
    void dropUnusedText();
    // The earlier row whose number is `number`, or the first after it.
    std::size_t earlierRowNumbered(std::string_view number) const;

    // --- Ordering (SnapshotOrder.cpp, and SnapshotTextOrder.cpp for a
    // text column). Per column: the rows' blocks in the column's order, as
    // worked out from the order the rows were read in.
    std::unordered_map<int, PodBuffer<std::uint32_t>> orders_;
    // Whether row r holds block r, as after reading.
    bool readOrder_ = true;
    // Frees the spare before work on the rows that needs as much memory
    // as a spare is worth (SpareRows::makeRoomFor).
    void makeRoomFor(std::size_t workingBytes);
    void orderByNumber(int col);
    // Orders the rows by a text column; returns how many distinct values
    // it has.
    class TextOrder;
    std::uint32_t orderByText(int col, const RussianCollator &collator);
};
