#pragma once

#include "data/engines/Engine.h"
#include "data/engines/sqlite/SqliteEngine.h"

#include <QCoreApplication>
#include <QThread>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sqlite3.h>

// Holds the reading of table BD halfway, for as long as a test wants: the
// rows a window reads behind it stop coming after the first part, on a
// fast machine as on a slow one, until release().
//
// On SQLite the connection's progress handler waits, on any thread but the
// test's own, once the statement has gone as far as half of a whole read
// of BD takes (counted on the test's thread first). On PostgreSQL a row
// security policy on BD asks, at the pupil numbered `holdAt`, for an
// advisory lock that another connection of the test holds.
class ReadGate {
public:
    // `engine` is the connection the view reads through, open; `other` a
    // connection of the test's own to the same register.
    ReadGate(Engine &engine, Engine &other, qint64 holdAt) : other_(other)
    {
        if (auto *sqlite = dynamic_cast<SqliteEngine *>(&engine)) {
            db_ = sqlite->handle();
            // How many calls a whole read takes.
            sqlite3_progress_handler(db_, kEvery, &ReadGate::count, this);
            engine.select(QStringLiteral("select * from BD"), {});
            holdAfter_ = calls_ / 2;
            calls_ = 0;
            sqlite3_progress_handler(db_, kEvery, &ReadGate::wait, this);
            return;
        }
        other_.select(QStringLiteral("select pg_advisory_lock(%1)").arg(kLock), {});
        other_.execute(QStringLiteral("create or replace function pupil_test_gate(n bigint) returns boolean "
                                      "language plpgsql as $$ begin if n = %1 then perform pg_advisory_lock(%2); "
                                      "perform pg_advisory_unlock(%2); end if; return true; end $$")
                           .arg(holdAt)
                           .arg(kLock),
                       {});
        other_.execute(QStringLiteral("alter table \"BD\" enable row level security"), {});
        other_.execute(QStringLiteral("alter table \"BD\" force row level security"), {});
        other_.execute(QStringLiteral("create policy pupil_test_gate on \"BD\" using (pupil_test_gate(\"№\"))"),
                       {});
    }
    ~ReadGate()
    {
        release();
        if (db_) {
            sqlite3_progress_handler(db_, 0, nullptr, nullptr);
            return;
        }
        try {
            other_.execute(QStringLiteral("drop policy if exists pupil_test_gate on \"BD\""), {});
            other_.execute(QStringLiteral("alter table \"BD\" no force row level security"), {});
            other_.execute(QStringLiteral("alter table \"BD\" disable row level security"), {});
        } catch (...) {
        }
    }
    ReadGate(const ReadGate &) = delete;
    ReadGate &operator=(const ReadGate &) = delete;

    void release()
    {
        {
            const std::lock_guard<std::mutex> guard(lock_);
            if (released_)
                return;
            released_ = true;
        }
        open_.notify_all();
        if (!db_) {
            try {
                other_.select(QStringLiteral("select pg_advisory_unlock(%1)").arg(kLock), {});
            } catch (...) {
            }
        }
    }

private:
    static constexpr int kEvery = 1000;
    static constexpr int kLock = 4242;

    static int count(void *self)
    {
        ++static_cast<ReadGate *>(self)->calls_;
        return 0;
    }
    static int wait(void *p)
    {
        auto *self = static_cast<ReadGate *>(p);
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            return 0;
        if (++self->calls_ < self->holdAfter_)
            return 0;
        std::unique_lock<std::mutex> guard(self->lock_);
        self->open_.wait(guard, [self] { return self->released_; });
        return 0;
    }

    Engine &other_;
    sqlite3 *db_ = nullptr;
    qint64 calls_ = 0;
    qint64 holdAfter_ = 0;
    std::mutex lock_;
    std::condition_variable open_;
    bool released_ = false;
};
