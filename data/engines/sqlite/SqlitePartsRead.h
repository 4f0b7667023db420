#pragma once

#include "data/engines/sqlite/SqliteEngine.h"
#include "data/rows/Snapshot.h"

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <sqlite3.h>

// One reading of every pupil in parts, in the steps SqlitePartsRead.cpp's
// opening comment tells: whether the file may be read so, the runs of row numbers,
// the helpers begun, the runs read here and there, the runs brought
// together.
class SqliteEngine::PartsRead {
public:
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

    PartsRead(SqliteEngine &engine, Snapshot &rows, unsigned parts);
    // Every pupil into the rows; false, nothing read, where the engine's
    // connection reads them alone. Returns how many connections read them
    // through `parts`.
    bool read(unsigned &parts);

private:
    // The file's path, when it is a file kept in a rollback journal mode.
    bool fileAllowsParts();
    // The runs, one a part, of the table's row numbers; false when there
    // are too few numbers or they are too scattered.
    bool setRuns();
    // A helper's thread: it opens the file, begins its statement (its own
    // shared lock) and waits to be told to go on, or that its rows are
    // not wanted.
    void help(Helper &h);
    int beginHelper(const Helper &h, sqlite3 *&db, sqlite3_stmt *&s);
    void readHelperRun(Helper &h, sqlite3 *db, sqlite3_stmt *s, int rc);
    void report(Helper &h, Helper::State state);
    void startHelpers();
    void waitUntilHelpersBegun();
    void letHelpersGo();
    // The run at place 0, which the window shows as it comes, then any a
    // helper could not begin, on the engine's connection.
    void readOwnRuns(std::vector<Snapshot::Run> &filled);
    void readHere(const Run &r, Snapshot::Run &into);
    // Waits for the helpers that went on, as LongWork; throws the first
    // failure.
    void waitForHelpers();
    // Whatever ends the reading, no helper is left at the rows.
    void dropAndJoinHelpers();

    SqliteEngine &engine_;
    Snapshot &rows_;
    const unsigned parts_;
    const int columns_;
    const QByteArray runSql_;
    const std::shared_ptr<std::atomic<bool>> stop_;
    std::string path_;
    std::size_t places_ = 0;
    std::vector<Run> runs_;
    std::atomic<qint64> rowsRead_{0};
    std::mutex lock_;
    std::condition_variable changed_;
    std::exception_ptr failure_; // the first, which stops the others
    std::vector<Helper> helpers_;
};
