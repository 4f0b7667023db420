#pragma once

#include <sqlite3.h>

// A read transaction of one connection, ended on every path. While it
// holds SQLite's shared lock on the file, no program can commit a change to
// a file in the rollback journal modes: every connection that begins its
// own meanwhile reads the file as of the same moment, and the file's bytes
// stay as they are. Deferred, the lock comes with the transaction's first
// read; taken at once, with a read of the schema.
class ReadTransaction {
public:
    enum class Lock { WithFirstRead, AtOnce };
    explicit ReadTransaction(sqlite3 *db, Lock lock = Lock::WithFirstRead) : db_(db)
    {
        begun_ = sqlite3_exec(db_, lock == Lock::AtOnce ? "begin; select count(*) from sqlite_master" : "begin", nullptr,
                              nullptr, nullptr) == SQLITE_OK;
        if (begun_)
            return;
        failure_ = sqlite3_extended_errcode(db_);
        sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    }
    // Nothing was written: ending it so or so is the same.
    ~ReadTransaction()
    {
        if (begun_)
            sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;

    bool begun() const { return begun_; }
    // SQLite's result code when it could not begin.
    int failure() const { return failure_; }

private:
    sqlite3 *db_;
    bool begun_ = false;
    int failure_ = SQLITE_OK;
};
