#include "data/files/OnlineCopy.h"
#include "data/schema/DbError.h"
#include "data/engines/sqlite/SqliteFile.h"

#include <sqlite3.h>

namespace OnlineCopy {

namespace {

// As many pages as SQLite's own tool copies in ten of its steps.
constexpr int kPagesPerStep = 1000;
// A source or destination locked by another program is waited on for
// about as long as the engines wait for a busy register.
constexpr int kBusyTries = 250;
constexpr int kBusyPauseMs = 20;

} // namespace

void run(const SqliteFile &from, const SqliteFile &to, const GoOn &goOn, bool wholeAtOnce)
{
    sqlite3_backup *backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!backup)
        to.fail(sqlite3_extended_errcode(to.handle()));
    int busy = 0;
    int steps = 0;
    int rc = SQLITE_OK;
    bool stopped = false;
    for (;;) {
        // A source that others keep changing makes the copy start again at
        // every commit; after three times the steps a whole copy takes, the
        // rest is copied in one step, the writers kept waiting meanwhile.
        const int wholeCopy = sqlite3_backup_pagecount(backup) / kPagesPerStep + 1;
        const bool rest = wholeAtOnce || (steps > 0 && steps > 3 * wholeCopy);
        rc = sqlite3_backup_step(backup, rest ? -1 : kPagesPerStep);
        ++steps;
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_OK) {
            if (goOn && !goOn()) {
                stopped = true;
                break;
            }
            continue;
        }
        if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && ++busy < kBusyTries) {
            if (goOn && !goOn()) {
                stopped = true;
                break;
            }
            sqlite3_sleep(kBusyPauseMs);
            continue;
        }
        break;
    }
    // finish() gives the step's failure. The source was found whole
    // before it was copied, so what fails besides waiting is the
    // destination's side: a disk that fills, a folder that refuses, a
    // damaged file written over.
    const int finished = sqlite3_backup_finish(backup);
    if (stopped)
        throw DbError(OnlineCopy::kStopped);
    if (rc == SQLITE_DONE)
        return;
    const int code = finished != SQLITE_OK ? finished : rc;
    // Waited on too long: a program writing the source, or, for a copy
    // into a file others have open (a restore), one reading that file.
    if (!wholeAtOnce && ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED))
        from.fail(code);
    to.fail(code);
}

} // namespace OnlineCopy
