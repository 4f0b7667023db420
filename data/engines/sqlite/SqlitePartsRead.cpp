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
#include "data/engines/sqlite/SqliteStatement.h"
#include "data/rows/Snapshot.h"
#include "data/schema/LongWork.h"
#include "data/schema/RegisterSchema.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Below this many row numbers one connection reads the rows about as fast
// as opening others takes.
std::size_t g_partsFrom = 200000;
unsigned g_parts = 0; // 0: by the machine's cores
std::atomic<unsigned> g_lastParts{0};

// Places are set aside for every row number between the least and the
// greatest: addresses only, until a row is read into one, but beyond this
// many the numbers are too scattered to be worth it.
constexpr std::size_t kMostPlaces = std::size_t(64) << 20;
constexpr unsigned kMostParts = 4;

QString runStatement()
{
    return QStringLiteral("%1 where rowid between ?1 and ?2").arg(RegisterSchema::everyPupilStatement());
}

// One run of row numbers and the places its rows take.
struct Run {
    sqlite3_int64 from = 0, to = 0; // row numbers, both included
    std::size_t first = 0, last = 0; // places, last not included
};

// Another connection reading one run on a thread of its own.
struct Helper {
    enum class State { Opening, Begun, Unable, Done };
    Run run;
    State state = State::Opening;
    bool go = false, dropped = false; // told by the reading connection
    std::size_t rows = 0;
    std::thread thread;
};

} // namespace

void SqliteEngine::setReadingInParts(std::size_t fromRows, unsigned parts)
{
    g_partsFrom = fromRows;
    g_parts = parts;
}

unsigned SqliteEngine::partsOfLastRead()
{
    return g_lastParts.load();
}

unsigned SqliteEngine::partsOnThisMachine()
{
    if (g_parts)
        return g_parts;
    // Half the cores: the others serve the window, and the system clearing
    // the fresh memory the rows take.
    return std::clamp(std::thread::hardware_concurrency() / 2, 1u, kMostParts);
}

bool SqliteEngine::readInParts(Snapshot &rows)
{
    g_lastParts = 1;
    const unsigned parts = partsOnThisMachine();
    if (parts < 2 || !rows.canFillInParts() || sqlite3_get_autocommit(db_) == 0)
        return false;
    const char *file = sqlite3_db_filename(db_, "main");
    if (!file || !*file)
        return false;
    const std::string path = file;
    {
        Statement mode(*this, QStringLiteral("pragma journal_mode"), {});
        if (!mode.step())
            return false;
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(mode.get(), 0));
        if (!name || qstricmp(name, "wal") == 0)
            return false;
    }
    ReadTransaction transaction(db_);
    if (!transaction.begun())
        return false;
    sqlite3_int64 least = 0, greatest = 0;
    {
        // Each on its own: SQLite finds a least or a greatest number in
        // the table's tree at once, but scans every row for both together.
        const QString table = RegisterSchema::quoteIdentifier(RegisterSchema::kTable);
        Statement bounds(*this, QStringLiteral("select (select min(rowid) from %1), (select max(rowid) from %1)").arg(table),
                         {});
        if (!bounds.step() || sqlite3_column_type(bounds.get(), 0) == SQLITE_NULL)
            return false;
        least = sqlite3_column_int64(bounds.get(), 0);
        greatest = sqlite3_column_int64(bounds.get(), 1);
    }
    const auto span = std::uint64_t(greatest) - std::uint64_t(least);
    if (greatest < least || span >= kMostPlaces || span + 1 < g_partsFrom)
        return false;
    const std::size_t places = std::size_t(span) + 1;

    std::vector<Run> runs(parts);
    const std::size_t width = (places + parts - 1) / parts;
    for (unsigned k = 0; k < parts; ++k) {
        Run &r = runs[k];
        r.first = std::min(places, std::size_t(k) * width);
        r.last = std::min(places, r.first + width);
        r.from = least + sqlite3_int64(r.first);
        r.to = least + sqlite3_int64(r.last) - 1;
    }

    const int columns = rows.columnCount();
    const QByteArray runSql = runStatement().toUtf8();
    const std::shared_ptr<std::atomic<bool>> stop = stopParts_;
    stop->store(false);
    std::atomic<qint64> rowsRead{0};
    std::mutex lock;
    std::condition_variable changed;
    std::exception_ptr failure; // the first, which stops the others
    std::vector<Helper> helpers(parts - 1);

    // Each helper opens the file, begins its statement (its own shared
    // lock) and waits to be told to go on, or that its rows are not wanted.
    const auto help = [&](Helper &h) {
        sqlite3 *db = nullptr;
        sqlite3_stmt *s = nullptr;
        const auto report = [&](Helper::State state) {
            {
                const std::lock_guard<std::mutex> guard(lock);
                h.state = state;
            }
            changed.notify_all();
        };
        const auto close = [&] {
            sqlite3_finalize(s);
            sqlite3_close_v2(db);
        };
        int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(db, 1);
            // A run is read once, page after page: a few pages of cache
            // serve it as well as SQLite's default two megabytes.
            sqlite3_exec(db, "pragma cache_size = -64", nullptr, nullptr, nullptr);
            sqlite3_progress_handler(
                db, 20000, [](void *flag) { return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0; },
                stop.get());
            rc = sqlite3_prepare_v2(db, runSql.constData(), int(runSql.size()), &s, nullptr);
        }
        if (rc == SQLITE_OK && sqlite3_column_count(s) != columns)
            rc = SQLITE_SCHEMA;
        if (rc == SQLITE_OK) {
            sqlite3_bind_int64(s, 1, h.run.from);
            sqlite3_bind_int64(s, 2, h.run.to);
            rc = sqlite3_step(s);
        }
        // The file it opened is the one the path names, as this
        // connection's is (checked once every helper has begun).
        int moved = 0;
        if ((rc == SQLITE_ROW || rc == SQLITE_DONE) &&
            (sqlite3_file_control(db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved))
            rc = SQLITE_CANTOPEN;
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            close();
            report(Helper::State::Unable);
            return;
        }
        report(Helper::State::Begun);
        bool go = false;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return h.go || h.dropped; });
            go = h.go && !h.dropped;
        }
        if (go) {
            try {
                Snapshot::Part part(rows, h.run.first, h.run.last);
                qint64 read = 0;
                for (; rc == SQLITE_ROW; rc = sqlite3_step(s)) {
                    if (const int cells = SqliteCells::addRow(s, columns, part); cells != SQLITE_OK)
                        rc = cells;
                    if (rc != SQLITE_ROW)
                        break;
                    if ((++read & 0xfff) == 0)
                        rowsRead += 0x1000;
                }
                if (rc != SQLITE_DONE)
                    throw describeFailure(rc, QString::fromUtf8(sqlite3_errmsg(db)));
                h.rows = part.finish();
            } catch (...) {
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    if (!failure)
                        failure = std::current_exception();
                }
                stop->store(true);
                sqlite3_interrupt(db_);
            }
        }
        close();
        report(Helper::State::Done);
    };

    // Whatever ends the reading, no helper is left at the rows.
    struct Crew {
        std::vector<Helper> &helpers;
        std::mutex &lock;
        std::condition_variable &changed;
        std::atomic<bool> &stop;
        ~Crew()
        {
            {
                const std::lock_guard<std::mutex> guard(lock);
                for (Helper &h : helpers)
                    h.dropped = !h.go;
            }
            stop.store(true);
            changed.notify_all();
            for (Helper &h : helpers)
                if (h.thread.joinable())
                    h.thread.join();
        }
    } crew{helpers, lock, changed, *stop};
    for (unsigned k = 1; k < parts; ++k) {
        helpers[k - 1].run = runs[k];
        helpers[k - 1].thread = std::thread(help, std::ref(helpers[k - 1]));
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] {
            return std::all_of(helpers.begin(), helpers.end(),
                               [](const Helper &h) { return h.state != Helper::State::Opening; });
        });
    }
    // Every helper holds its lock now. One whose file is not this
    // connection's any more (a register replaced under its name) makes
    // all of them unwanted: this connection reads its own file alone.
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved)
        return false;
    rows.readyForParts(places, rows.columnIndex(RegisterSchema::kNumber));
    {
        const std::lock_guard<std::mutex> guard(lock);
        for (Helper &h : helpers)
            h.go = h.state == Helper::State::Begun;
    }
    changed.notify_all();

    // This connection reads the first run, which the window shows as it
    // comes, then any a helper could not begin.
    std::vector<Snapshot::Run> filled(parts);
    const auto readHere = [&](const Run &r, Snapshot::Run &into) {
        Statement st(*this, QString::fromUtf8(runSql), {Param::fromInteger(r.from), Param::fromInteger(r.to)});
        Snapshot::Part part(rows, r.first, r.last);
        qint64 here = 0;
        while (st.step()) {
            if ((++here & 0xfff) == 0)
                LongWork::setRows(rowsRead += 0x1000);
            if (const int rc = SqliteCells::addRow(st.get(), columns, part); rc != SQLITE_OK)
                fail(rc);
        }
        into = {r.first, part.finish()};
    };
    try {
        readHere(runs[0], filled[0]);
        for (unsigned k = 1; k < parts; ++k)
            if (!helpers[k - 1].go)
                readHere(runs[k], filled[k]);
    } catch (...) {
        // Stopped by a helper that failed: its failure is the reading's.
        const std::lock_guard<std::mutex> guard(lock);
        if (failure)
            std::rethrow_exception(failure);
        throw;
    }
    {
        std::unique_lock<std::mutex> guard(lock);
        const auto done = [&] {
            return std::all_of(helpers.begin(), helpers.end(),
                               [](const Helper &h) { return !h.go || h.state == Helper::State::Done; });
        };
        while (!done()) {
            changed.wait_for(guard, std::chrono::milliseconds(20));
            guard.unlock();
            LongWork::setRows(rowsRead.load());
            LongWork::tick();
            if (LongWork::cancelRequested())
                throw LongWork::cancelled();
            guard.lock();
        }
        if (failure)
            std::rethrow_exception(failure);
    }
    for (unsigned k = 1; k < parts; ++k)
        if (helpers[k - 1].go)
            filled[k] = {helpers[k - 1].run.first, helpers[k - 1].rows};
    rows.endParts(filled);
    g_lastParts = unsigned(1 + std::count_if(helpers.begin(), helpers.end(), [](const Helper &h) { return h.go; }));
    return true;
}
