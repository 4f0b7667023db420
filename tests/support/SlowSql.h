#pragma once

#include "data/engines/sqlite/SqliteEngine.h"

#include <QString>
#include <QThread>
#include <functional>
#include <sqlite3.h>

// Statements that keep an SQLite connection busy for as long as a test
// wants, on a fast machine as on a slow one. Functions registered on the
// connection under test let a statement sleep first and then go on for
// enough steps that the engine's progress handler (called every 20000
// steps) runs many times with the time already past.
namespace SlowSql {

// Registers on the connection of an SQLite engine, which must be open:
//   pupil_test_sleep(ms)  sleeps ms milliseconds and gives 1;
//   pupil_test_step()     calls onStep, when given, and gives 1.
// False for an engine of another kind or not connected, or when SQLite
// refuses them.
inline bool install(Engine &engine, std::function<void()> onStep = {})
{
    auto *sqlite = dynamic_cast<SqliteEngine *>(&engine);
    sqlite3 *db = sqlite ? sqlite->handle() : nullptr;
    if (!db)
        return false;
    const auto sleep = [](sqlite3_context *context, int, sqlite3_value **args) {
        QThread::msleep(static_cast<unsigned long>(sqlite3_value_int(args[0])));
        sqlite3_result_int(context, 1);
    };
    const auto step = [](sqlite3_context *context, int, sqlite3_value **) {
        if (auto *f = static_cast<std::function<void()> *>(sqlite3_user_data(context)); f && *f)
            (*f)();
        sqlite3_result_int(context, 1);
    };
    const auto destroy = [](void *f) { delete static_cast<std::function<void()> *>(f); };
    return sqlite3_create_function_v2(db, "pupil_test_sleep", 1, SQLITE_UTF8, nullptr, sleep, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "pupil_test_step", 0, SQLITE_UTF8, new std::function<void()>(std::move(onStep)),
                                      step, nullptr, nullptr, destroy) == SQLITE_OK;
}

// A query giving one count: it sleeps `ms` milliseconds, then counts to
// 50000 calling pupil_test_step() at every number.
inline QString countAfterSleep(int ms)
{
    return QStringLiteral("with recursive c(x) as (select pupil_test_sleep(%1) union all "
                          "select x + 1 from c where x < 50000 and pupil_test_step()) "
                          "select count(*) from c")
        .arg(ms);
}

} // namespace SlowSql
