#include "data/engines/sqlite/SqliteEngine.h"

#include <sqlite3.h>

std::function<void()> SqliteEngine::stopper()
{
    // SQLite lets any thread interrupt a connection's statement, which then
    // fails with SQLITE_INTERRUPT.
    sqlite3 *db = db_;
    if (!db)
        return {};
    return [db] { sqlite3_interrupt(db); };
}
