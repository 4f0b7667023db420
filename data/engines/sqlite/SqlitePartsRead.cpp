// Every pupil of a large register read on a few connections at once, each
// a run of row numbers, into one snapshot: reading the file is most of the
// time a window takes to open a register of millions of pupils, and the
// engine reads a run on each core as fast as the whole on one.
//
// The rows stay one statement's, as of one moment. This connection holds
// its read transaction (SQLite's shared lock on the file) from before the
// others begin until they have begun their own: in the file's rollback
// journal modes no other program can commit a change meanwhile, so every
// connection sees the file as this one does. A file kept in WAL mode lets
// writers commit beside readers: it is read on this connection alone, as
// is a small register, a machine of one or two cores, and a register
// whose row numbers are scattered too far apart for their places to be
// set aside. A connection that cannot begin (another program about to
// commit) leaves its run to this one.

#include "data/engines/sqlite/ReadTransaction.h"
#include "data/engines/sqlite/SqliteCells.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqlitePartsRead.h"
#include "data/engines/sqlite/SqliteStatement.h"
#include "data/rows/Snapshot.h"
#include "data/rows/SnapshotPart.h"
#include "data/schema/LongWork.h"
#include "data/schema/RegisterSchema.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Places are set aside for every row number between the least and the
// greatest: addresses only, until a row is read into one, but beyond this
// many the numbers are too scattered to be worth it.
constexpr std::size_t kMostPlaces = std::size_t(64) << 20;
constexpr unsigned kMostParts = 4;

QString runStatement()
{
    return QStringLiteral("%1 where rowid between ?1 and ?2").arg(RegisterSchema::everyPupilStatement());
}

// Whether the file a connection has open is not the one its path names
// any more (a register replaced under its name), or cannot tell.
bool fileMoved(sqlite3 *db)
{
    int moved = 0;
    return sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved;
}

} // namespace

SqliteEngine::PartsRead::PartsRead(SqliteEngine &engine, Snapshot &rows, unsigned parts)
    : engine_(engine), rows_(rows), parts_(parts), columns_(rows.columnCount()), runSql_(runStatement().toUtf8()),
      stop_(engine.stopParts_)
{
}

void SqliteEngine::setReadingInParts(PartsReading how)
{
    partsReading_ = how;
}

unsigned SqliteEngine::partsOnThisMachine()
{
    // Half the cores: the others serve the window, and the system clearing
    // the fresh memory the rows take.
    return std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMostParts);
}

bool SqliteEngine::readInParts(Snapshot &rows)
{
    lastParts_ = 1;
    const unsigned parts = partsReading_.parts ? partsReading_.parts : partsOnThisMachine();
    if (parts < 2 || !rows.canFillInParts() || sqlite3_get_autocommit(db_) == 0)
        return false;
    unsigned read = 1;
    if (!PartsRead(*this, rows, parts).read(read))
        return false;
    lastParts_ = read;
    return true;
}

bool SqliteEngine::PartsRead::read(unsigned &parts)
{
    if (!fileAllowsParts())
        return false;
    ReadTransaction transaction(engine_.db_);
    if (!transaction.begun() || !setRuns())
        return false;
    struct Joined {
        PartsRead &reading;
        ~Joined() { reading.dropAndJoinHelpers(); }
    } joined{*this};
    startHelpers();
    waitUntilHelpersBegun();
    // Every helper holds its lock now. One whose file is not this
    // connection's any more makes all of them unwanted: this connection
    // reads its own file alone.
    if (fileMoved(engine_.db_))
        return false;
    rows_.readyForParts(places_, rows_.columnIndex(RegisterSchema::kNumber));
    letHelpersGo();
    std::vector<Snapshot::Run> filled(parts_);
    readOwnRuns(filled);
    waitForHelpers();
    for (unsigned k = 1; k < parts_; ++k)
        if (helpers_[k - 1].go)
            filled[k] = {helpers_[k - 1].run.first, helpers_[k - 1].rows};
    rows_.endParts(filled);
    parts = unsigned(1 + std::count_if(helpers_.begin(), helpers_.end(), [](const Helper &h) { return h.go; }));
    return true;
}

bool SqliteEngine::PartsRead::fileAllowsParts()
{
    const char *file = sqlite3_db_filename(engine_.db_, "main");
    if (!file || !*file)
        return false;
    path_ = file;
    Statement mode(engine_, QStringLiteral("pragma journal_mode"), {});
    if (!mode.step())
        return false;
    const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(mode.get(), 0));
    return name && qstricmp(name, "wal") != 0;
}

bool SqliteEngine::PartsRead::setRuns()
{
    sqlite3_int64 least = 0, greatest = 0;
    {
        // Each on its own: SQLite finds a least or a greatest number in
        // the table's tree at once, but scans every row for both together.
        const QString table = RegisterSchema::quoteIdentifier(RegisterSchema::kTable);
        Statement bounds(engine_,
                         QStringLiteral("select (select min(rowid) from %1), (select max(rowid) from %1)").arg(table), {});
        if (!bounds.step() || sqlite3_column_type(bounds.get(), 0) == SQLITE_NULL)
            return false;
        least = sqlite3_column_int64(bounds.get(), 0);
        greatest = sqlite3_column_int64(bounds.get(), 1);
    }
    const auto span = std::uint64_t(greatest) - std::uint64_t(least);
    if (greatest < least || span >= kMostPlaces || span + 1 < engine_.partsReading_.fromRows)
        return false;
    places_ = std::size_t(span) + 1;
    runs_.resize(parts_);
    const std::size_t width = (places_ + parts_ - 1) / parts_;
    for (unsigned k = 0; k < parts_; ++k) {
        Run &r = runs_[k];
        r.first = std::min(places_, std::size_t(k) * width);
        r.last = std::min(places_, r.first + width);
        r.from = least + sqlite3_int64(r.first);
        r.to = least + sqlite3_int64(r.last) - 1;
    }
    return true;
}

void SqliteEngine::PartsRead::report(Helper &h, Helper::State state)
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        h.state = state;
    }
    changed_.notify_all();
}

int SqliteEngine::PartsRead::beginHelper(const Helper &h, sqlite3 *&db, sqlite3_stmt *&s)
{
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        // A run is read once, page after page: a few pages of cache
        // serve it as well as SQLite's default two megabytes.
        sqlite3_exec(db, "pragma cache_size = -64", nullptr, nullptr, nullptr);
        sqlite3_progress_handler(
            db, 20000, [](void *flag) { return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0; }, stop_.get());
        rc = sqlite3_prepare_v2(db, runSql_.constData(), int(runSql_.size()), &s, nullptr);
    }
    if (rc == SQLITE_OK && sqlite3_column_count(s) != columns_)
        rc = SQLITE_SCHEMA;
    if (rc == SQLITE_OK) {
        sqlite3_bind_int64(s, 1, h.run.from);
        sqlite3_bind_int64(s, 2, h.run.to);
        rc = sqlite3_step(s);
    }
    // The file it opened is the one the path names, as this connection's
    // is (checked once every helper has begun).
    if ((rc == SQLITE_ROW || rc == SQLITE_DONE) && fileMoved(db))
        rc = SQLITE_CANTOPEN;
    return rc;
}

void SqliteEngine::PartsRead::help(Helper &h)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *s = nullptr;
    const auto close = [&] {
        sqlite3_finalize(s);
        sqlite3_close_v2(db);
    };
    const int rc = beginHelper(h, db, s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        close();
        report(h, Helper::State::Unable);
        return;
    }
    report(h, Helper::State::Begun);
    bool go = false;
    {
        std::unique_lock<std::mutex> guard(lock_);
        changed_.wait(guard, [&] { return h.go || h.dropped; });
        go = h.go && !h.dropped;
    }
    if (go)
        readHelperRun(h, db, s, rc);
    close();
    report(h, Helper::State::Done);
}

void SqliteEngine::PartsRead::readHelperRun(Helper &h, sqlite3 *db, sqlite3_stmt *s, int rc)
{
    try {
        Snapshot::Part part(rows_, h.run.first, h.run.last);
        qint64 read = 0;
        for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
            if (const int cells = SqliteCells::addRow(s, columns_, part); cells != SQLITE_OK)
                rc = cells;
            if (rc != SQLITE_ROW)
                break;
            if ((++read & 0xfff) == 0)
                rowsRead_ += 0x1000;
        }
        if (rc != SQLITE_DONE)
            throw engine_.describeFailure(rc, QString::fromUtf8(sqlite3_errmsg(db)));
        h.rows = part.finish();
    } catch (...) {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (!failure_)
                failure_ = std::current_exception();
        }
        stop_->store(true);
        sqlite3_interrupt(engine_.db_);
    }
}

void SqliteEngine::PartsRead::startHelpers()
{
    stop_->store(false);
    helpers_ = std::vector<Helper>(parts_ - 1);
    for (unsigned k = 1; k < parts_; ++k) {
        helpers_[k - 1].run = runs_[k];
        helpers_[k - 1].thread = std::thread([this, &h = helpers_[k - 1]] { help(h); });
    }
}

void SqliteEngine::PartsRead::waitUntilHelpersBegun()
{
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] {
        return std::all_of(helpers_.begin(), helpers_.end(),
                           [](const Helper &h) { return h.state != Helper::State::Opening; });
    });
}

void SqliteEngine::PartsRead::letHelpersGo()
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        for (Helper &h : helpers_)
            h.go = h.state == Helper::State::Begun;
    }
    changed_.notify_all();
}

void SqliteEngine::PartsRead::readHere(const Run &r, Snapshot::Run &into)
{
    Statement st(engine_, QString::fromUtf8(runSql_), {Param::fromInteger(r.from), Param::fromInteger(r.to)});
    Snapshot::Part part(rows_, r.first, r.last);
    qint64 here = 0;
    while (st.step()) {
        if ((++here & 0xfff) == 0)
            LongWork::setRows(rowsRead_ += 0x1000);
        if (const int rc = SqliteCells::addRow(st.get(), columns_, part); rc != SQLITE_OK)
            engine_.fail(rc);
    }
    into = {r.first, part.finish()};
}

void SqliteEngine::PartsRead::readOwnRuns(std::vector<Snapshot::Run> &filled)
{
    try {
        readHere(runs_[0], filled[0]);
        for (unsigned k = 1; k < parts_; ++k)
            if (!helpers_[k - 1].go)
                readHere(runs_[k], filled[k]);
    } catch (...) {
        // Stopped by a helper that failed: its failure is the reading's.
        const std::lock_guard<std::mutex> guard(lock_);
        if (failure_)
            std::rethrow_exception(failure_);
        throw;
    }
}

void SqliteEngine::PartsRead::waitForHelpers()
{
    std::unique_lock<std::mutex> guard(lock_);
    const auto done = [&] {
        return std::all_of(helpers_.begin(), helpers_.end(),
                           [](const Helper &h) { return !h.go || h.state == Helper::State::Done; });
    };
    while (!done()) {
        changed_.wait_for(guard, std::chrono::milliseconds(20));
        guard.unlock();
        LongWork::setRows(rowsRead_.load());
        LongWork::tick();
        if (LongWork::cancelRequested())
            throw LongWork::cancelled();
        guard.lock();
    }
    if (failure_)
        std::rethrow_exception(failure_);
}

void SqliteEngine::PartsRead::dropAndJoinHelpers()
{
    {
        const std::lock_guard<std::mutex> guard(lock_);
        for (Helper &h : helpers_)
            h.dropped = !h.go;
    }
    stop_->store(true);
    changed_.notify_all();
    for (Helper &h : helpers_)
        if (h.thread.joinable())
            h.thread.join();
}
