// The memory a snapshot's rows live in: the text arena, whose pieces never
// move and never straddle two blocks, the plain arrays beside it, and a
// snapshot read on one thread while another reads the rows it was told of,
// as the window does, on one connection and in parts.

#include "data/rows/PodBuffer.h"
#include "data/rows/Snapshot.h"
#include "data/rows/SnapshotPart.h"
#include "data/rows/TextArena.h"

#include <QTest>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlock = TextArena::kBlock;

// Bytes that tell a piece and the place in it apart.
char byteOf(std::size_t piece, std::size_t i)
{
    // Neighbouring pieces start seven letters apart, so a piece shifted or overwritten by the next
    // one shows. Piece 3 begins with 'v' (21) and its sixth byte wraps round to 'a' (26 % 26).
    return char('a' + (piece * 7 + i) % 26);
}

struct Piece {
    std::size_t offset, length;
    const char *at;
};

// The address is compared before the bytes, so a piece copied elsewhere fails even when its text
// is intact.
bool holdsItsBytes(const TextArena &arena, const Piece &p, std::size_t piece)
{
    if (arena.at(p.offset) != p.at)
        return false;
    for (std::size_t i = 0; i < p.length; ++i)
        if (p.at[i] != byteOf(piece, i))
            return false;
    return true;
}

// The text of a row's cells, made from its number alone. A few rows are
// long: past two bytes of cell ends, and one past a block of the arena.
std::string cellText(std::size_t row, int col)
{
    if (col == 0)
        return std::to_string(row);
    // Among the 200,000 rows of the watched read these are 7, 40007, 80007, 120007 and 160007, so
    // each of four equal parts meets at least one long row.
    if (col == 2 && row % 40000 == 7)
        return std::string(row == 80007 ? kBlock + 1000 : 70000, char('A' + row % 26));
    // Lengths run from 0 to 89. Row 83, column 1 gives 1080 % 90 = 0, an empty text that must
    // still come back as not null.
    return std::string((row * 13 + std::size_t(col)) % 90, char('a' + (row + std::size_t(col)) % 26));
}

std::vector<ColumnInfo> columns()
{
    return {{QStringLiteral("№"), true, true, 0},
            {QStringLiteral("Фамилия"), false, false, 0},
            {QStringLiteral("Адрес"), false, false, 0}};
}

bool rowAsMade(const Snapshot &rows, std::size_t r)
{
    for (int c = 0; c < 3; ++c) {
        const std::string want = cellText(r, c);
        if (rows.isNull(r, c) || rows.utf8(r, c) != want)
            return false;
    }
    return true;
}

// Reads the rows the snapshot was told of, on a thread of its own, while
// they are read, and again some of those read before, until told to stop.
class ShownRows : public RowsWatcher {
public:
    // The thread has to be joined before the members go: destroying a std::thread that is still
    // joinable ends the program.
    ~ShownRows() override { stop(); }
    // The pointer is set before the thread starts, so watch() never sees it null. The snapshot
    // must stay alive until stop() has joined the thread.
    void started(Snapshot &rows) override
    {
        rows_ = &rows;
        thread_ = std::thread([this] { watch(); });
    }
    // Nothing to do here, because watch() asks the snapshot for publishedRows() itself, over and
    // over.
    void published(std::size_t) override {}
    void abandoned(Snapshot &) override { stop(); }

    // May be called more than once, and before any thread was started: the joinable check makes
    // the later calls do nothing but set the flag.
    void stop()
    {
        done_.store(true);
        if (thread_.joinable())
            thread_.join();
    }
    // This count and wrong_ are plain numbers written by the watching thread, so they may be read
    // only after stop() has joined it.
    std::size_t checked() const { return checked_; }
    std::size_t wrong() const { return wrong_; }

private:
    // Each turn compares the rows published since the last one, then a few older ones. With seen
    // at 10 it goes on from row 10, then reads rows 0, 5 and 9 again.
    void watch()
    {
        std::size_t seen = 0;
        for (;;) {
            // Once more after the reading ended: every row is published.
            const bool last = done_.load();
            // The count is taken after the flag. Taken the other way round, rows published between
            // the two would be left out of the last turn.
            const std::size_t told = rows_->publishedRows();
            for (std::size_t r = seen; r < told; ++r)
                wrong_ += !rowAsMade(*rows_, r);
            checked_ += told - seen;
            // Rows read before are where they were.
            for (const std::size_t r : {std::size_t(0), seen / 2, seen ? seen - 1 : 0})
                if (r < told)
                    wrong_ += !rowAsMade(*rows_, r);
            seen = told;
            if (last)
                return;
        }
    }

    Snapshot *rows_ = nullptr;
    std::thread thread_;
    std::atomic<bool> done_{false};
    std::size_t checked_ = 0, wrong_ = 0;
};

void addRow(Snapshot &rows, std::size_t r)
{
    rows.beginRow();
    for (int c = 0; c < 3; ++c) {
        const std::string t = cellText(r, c);
        rows.addCell(t.data(), t.size());
    }
}

void addRow(Snapshot::Part &part, std::size_t r)
{
    part.beginRow();
    for (int c = 0; c < 3; ++c) {
        const std::string t = cellText(r, c);
        part.addCell(t.data(), t.size());
    }
}

} // namespace

class RowStorageTest : public QObject {
    Q_OBJECT

private slots:
    void arena_piecesStayWholeWhereTheyWere_data();
    void arena_piecesStayWholeWhereTheyWere();
    void arena_rowMovedOn_keptWholeInItsNewBlock();
    void arena_cleared_reusesItsBlocksAndShrinkFreesThem();
    void arena_moved_keepsItsText();
    void buffer_growShrinkMove_keepValues();
    void watchedRead_rowsToldOfReadWhileTheRestCome_data();
    void watchedRead_rowsToldOfReadWhileTheRestCome();
};

void RowStorageTest::arena_piecesStayWholeWhereTheyWere_data()
{
    QTest::addColumn<std::vector<std::size_t>>("lengths"); // least bytes of each piece, repeated
    QTest::addColumn<int>("pieces");
    QTest::newRow("small pieces over many blocks") << std::vector<std::size_t>{1, 700, 33, 4096} << 9000;
    // At their least lengths a third, a half and 100 bytes leave under a sixth of a block, too
    // little for the next third.
    QTest::newRow("pieces that leave a block's end unused")
        << std::vector<std::size_t>{kBlock / 3, kBlock / 2, 100} << 12;
    QTest::newRow("a piece longer than a block among others")
        << std::vector<std::size_t>{5000, 2 * kBlock + 17, 5000, kBlock} << 8;
}

void RowStorageTest::arena_piecesStayWholeWhereTheyWere()
{
    QFETCH(std::vector<std::size_t>, lengths);
    QFETCH(int, pieces);
    TextArena arena;
    std::vector<Piece> written;
    for (int k = 0; k < pieces; ++k) {
        const std::size_t least = lengths[std::size_t(k) % lengths.size()];
        std::size_t got = 0;
        // The arena may give anything from least to half as much again, 700 to 1050 bytes for 700,
        // and reports it in got. That whole length is then filled and checked.
        const std::size_t offset = arena.claim(least, least + least / 2, got);
        QVERIFY(got >= least && got <= least + least / 2);
        QVERIFY(offset + got <= arena.size());
        char *at = arena.at(offset);
        for (std::size_t i = 0; i < got; ++i)
            at[i] = byteOf(std::size_t(k), i);
        // In one run of memory: its last byte is where its offset says.
        QCOMPARE(static_cast<const void *>(arena.at(offset + got - 1)), static_cast<const void *>(at + got - 1));
        written.push_back({offset, got, at});
    }
    // Checked only once all pieces are written, so that a later claim that moved or overwrote an
    // earlier piece is caught.
    for (std::size_t k = 0; k < written.size(); ++k)
        QVERIFY2(holdsItsBytes(arena, written[k], k), qPrintable(QString::number(k)));
}

void RowStorageTest::arena_rowMovedOn_keptWholeInItsNewBlock()
{
    TextArena arena;
    std::size_t got = 0;
    // Leaves ten bytes in the block; the eight of the row's beginning then leave the two checked
    // below.
    arena.claim(kBlock - 10, kBlock - 10, got);
    const std::size_t rowStart = arena.size();
    arena.appendInBlock("abcdefgh", 8);
    QCOMPARE(arena.room(), std::size_t(2));
    // The eight bytes already written go along to the start of a new block, with room for 100
    // more, and the returned offset replaces rowStart.
    const std::size_t moved = arena.moveToFreshBlock(rowStart, 100);
    QCOMPARE(moved % kBlock, std::size_t(0));
    QCOMPARE(arena.size(), moved + 8);
    QVERIFY(arena.room() >= 100);
    arena.appendInBlock("ijkl", 4);
    QCOMPARE(std::string(arena.at(moved), 12), std::string("abcdefghijkl"));
    // A row longer than a block moves to a block as long as it.
    const std::size_t longer = arena.moveToFreshBlock(moved, 3 * kBlock);
    QVERIFY(arena.room() >= 3 * kBlock);
    // Written straight into the free room without changing the arena's size. The row is 12 bytes
    // by now, so the last 'z' stands at 12 + 3 * kBlock - 1.
    std::memset(arena.at(arena.size()), 'z', 3 * kBlock);
    QCOMPARE(std::string(arena.at(longer), 12), std::string("abcdefghijkl"));
    QCOMPARE(arena.at(longer)[12 + 3 * kBlock - 1], 'z');
}

void RowStorageTest::arena_cleared_reusesItsBlocksAndShrinkFreesThem()
{
    TextArena arena;
    std::size_t got = 0;
    for (int k = 0; k < 10; ++k)
        arena.claim(kBlock, kBlock, got);
    const std::size_t held = arena.capacity();
    QCOMPARE(held, 10 * kBlock);
    const char *first = arena.at(0);
    arena.clear();
    // Three claims fit in the ten blocks kept by clear(), so the capacity stays and the first
    // block is the same memory.
    for (int k = 0; k < 3; ++k)
        arena.claim(kBlock, kBlock, got);
    QCOMPARE(arena.capacity(), held);
    QCOMPARE(static_cast<const void *>(arena.at(0)), static_cast<const void *>(first));
    // Five bytes reach into the second block, so shrinking has to keep two blocks and not one.
    arena.truncate(kBlock + 5);
    arena.shrinkToFit();
    QCOMPARE(arena.capacity(), 2 * kBlock);
    QCOMPARE(static_cast<const void *>(arena.at(0)), static_cast<const void *>(first));
    arena.clear();
    arena.shrinkToFit();
    QCOMPARE(arena.capacity(), std::size_t(0));
    // Text past the end of the table is refused, not written anywhere.
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, arena.claim(TextArena::kMostBytes + 1, TextArena::kMostBytes + 1, got));
}

void RowStorageTest::arena_moved_keepsItsText()
{
    const std::string word = "Ёжик";
    TextArena arena;
    std::size_t got = 0;
    const std::size_t offset = arena.claim(word.size(), word.size(), got);
    std::memcpy(arena.at(offset), word.data(), word.size());
    const char *at = arena.at(offset);
    TextArena other(std::move(arena));
    // The emptied arena is looked at on purpose: a move must leave it with size 0, while the text
    // keeps its address in the new owner.
    QCOMPARE(arena.size(), std::size_t(0));
    QCOMPARE(static_cast<const void *>(other.at(offset)), static_cast<const void *>(at));
    TextArena third;
    third = std::move(other);
    QCOMPARE(std::string(third.at(offset), word.size()), word);
}

void RowStorageTest::buffer_growShrinkMove_keepValues()
{
    PodBuffer<std::uint32_t> b;
    for (std::uint32_t i = 0; i < 3'000'000; ++i)
        b.push_back(i);
    // The insert shifts every value after the first and the erase shifts them back, so value i
    // must be at index i again.
    b.insert(1, 77);
    b.erase(1);
    b.truncate(1'000'000);
    b.shrinkToFit();
    QCOMPARE(b.capacity(), std::size_t(1'000'000));
    b.reserveUntouched(2'000'000);
    // Adds three places at the end for the caller to fill, at indexes 1,000,000 to 1,000,002.
    std::uint32_t *more = b.extend(3);
    more[0] = more[1] = more[2] = 9;
    PodBuffer<std::uint32_t> moved(std::move(b));
    QCOMPARE(b.size(), std::size_t(0));
    QCOMPARE(moved.size(), std::size_t(1'000'003));
    bool same = true;
    for (std::uint32_t i = 0; i < 1'000'000; ++i)
        same = same && moved[i] == i;
    QVERIFY(same);
    QCOMPARE(moved[1'000'002], 9u);
    // An array that was moved from must be able to take values again.
    b = std::move(moved);
    QCOMPARE(b.size(), std::size_t(1'000'003));
    b.clear();
    b.shrinkToFit(); // an empty array keeps its memory for the next values
    QVERIFY(b.capacity() >= 1'000'003);
}

void RowStorageTest::watchedRead_rowsToldOfReadWhileTheRestCome_data()
{
    QTest::addColumn<int>("parts"); // 0: on one connection
    QTest::newRow("on one connection") << 0;
    QTest::newRow("in four parts") << 4;
}

void RowStorageTest::watchedRead_rowsToldOfReadWhileTheRestCome()
{
    QFETCH(int, parts);
    constexpr std::size_t kRows = 200'000;
    // Declared before the snapshot, which holds a pointer to it, and so destroyed after it.
    ShownRows shown;
    Snapshot rows(columns(), ReadInto{&shown, nullptr, nullptr});
    if (parts == 0) {
        for (std::size_t r = 0; r < kRows; ++r)
            addRow(rows, r);
        rows.finishReading();
    } else {
        rows.readyForParts(kRows, 0);
        std::vector<Snapshot::Run> runs;
        std::vector<std::thread> threads;
        for (int p = 0; p < parts; ++p) {
            // Multiplying before dividing makes each part end where the next begins, with no row
            // lost or doubled: part 1 of 4 takes rows 50,000 to 99,999.
            const std::size_t first = kRows * std::size_t(p) / std::size_t(parts);
            const std::size_t last = kRows * std::size_t(p + 1) / std::size_t(parts);
            // Noted here as first row and count, in row order, whichever thread finishes first.
            runs.push_back({first, last - first});
            // The bounds are captured by value because they end with this turn of the loop; the
            // snapshot outlives the threads, which are joined below.
            threads.emplace_back([&rows, first, last] {
                Snapshot::Part part(rows, first, last);
                for (std::size_t r = first; r < last; ++r)
                    addRow(part, r);
                part.finish();
            });
        }
        // All parts must be finished before endParts() is given their runs.
        for (std::thread &t : threads)
            t.join();
        rows.endParts(runs);
    }
    rows.stopWatching();
    shown.stop();
    QCOMPARE(shown.wrong(), std::size_t(0));
    // Without this, a watcher that was never told of a row would pass with nothing wrong.
    QVERIFY(shown.checked() > 0);
    QCOMPARE(rows.rowCount(), kRows);
    bool all = true;
    // Read once more on this thread, from first to last, since the watcher is only required to
    // have checked some rows.
    for (std::size_t r = 0; r < kRows && all; ++r)
        all = rowAsMade(rows, r);
    QVERIFY(all);
}

// Runs the tests without creating an application object. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_APPLESS_MAIN(RowStorageTest)
#include "tst_rowstorage.moc"
