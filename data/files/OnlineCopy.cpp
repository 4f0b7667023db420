#include "data/files/OnlineCopy.h"
#include "data/schema/DbError.h"
#include "data/schema/BuildingFile.h"
#include "data/engines/sqlite/ReadTransaction.h"
#include "data/engines/sqlite/SqliteFile.h"

#include <sqlite3.h>

#include <algorithm>
#include <vector>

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

namespace OnlineCopy {

namespace {

// Read under one read transaction before the lock is let go for a moment.
constexpr qint64 kBytesPerTransaction = qint64(64) << 20;
constexpr qint64 kChunk = qint64(1) << 20;
constexpr int kRestartsBeforeWhole = 3;

// The read transaction under which the file's bytes stay as they are;
// throws DbError when it cannot begin.
class Held {
public:
    explicit Held(const SqliteFile &file) : transaction_(file.handle(), ReadTransaction::Lock::AtOnce)
    {
        if (!transaction_.begun())
            file.fail(transaction_.failure());
    }

private:
    ReadTransaction transaction_;
};

quint32 bigEndian(const unsigned char *p)
{
    return (quint32(p[0]) << 24) | (quint32(p[1]) << 16) | (quint32(p[2]) << 8) | quint32(p[3]);
}

bool inWal(const SqliteFile &file)
{
    sqlite3_stmt *s = nullptr;
    bool wal = false;
    if (sqlite3_prepare_v2(file.handle(), "pragma journal_mode", -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
        wal = sqlite3_strnicmp(reinterpret_cast<const char *>(sqlite3_column_text(s, 0)), "wal", 4) == 0;
    sqlite3_finalize(s);
    return wal;
}

// What the file's header says of it as it is now: the change counter every
// commit moves on, and its size.
struct State {
    quint32 changes = 0;
    qint64 bytes = 0;
};

State stateOf(const SqliteFile &file, sqlite3_file *f)
{
    unsigned char header[100] = {};
    const int rc = f->pMethods->xRead(f, header, sizeof header, 0);
    if (rc != SQLITE_OK)
        file.fail(rc);
    sqlite3_stmt *s = nullptr;
    qint64 pages = 0, pageSize = 0;
    if (sqlite3_prepare_v2(file.handle(), "select page_count, page_size from pragma_page_count, pragma_page_size", -1, &s,
                           nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        pages = sqlite3_column_int64(s, 0);
        pageSize = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    if (pages <= 0 || pageSize <= 0)
        file.fail(sqlite3_extended_errcode(file.handle()));
    return {bigEndian(header + 24), pages * pageSize};
}

} // namespace

namespace {

sqlite3_file *handleOf(const SqliteFile &from)
{
    sqlite3_file *f = nullptr;
    if (sqlite3_file_control(from.handle(), "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || !f || !f->pMethods)
        throw DbError(QStringLiteral("Не удалось прочитать файл «%1»").arg(from.shownName()));
    return f;
}

} // namespace

void asItLies(const SqliteFile &from, BuildingFile &to, const QString &shownName)
{
    sqlite3_file *f = handleOf(from);
    sqlite3_int64 size = 0;
    if (const int rc = f->pMethods->xFileSize(f, &size); rc != SQLITE_OK)
        from.fail(rc);
    std::vector<char> buffer(std::size_t(kChunk), '\0');
    for (qint64 at = 0; at < size; at += kChunk) {
        const qint64 n = std::min<qint64>(kChunk, size - at);
        const int rc = f->pMethods->xRead(f, buffer.data(), int(n), at);
        if (rc != SQLITE_OK)
            from.fail(rc);
        to.write(buffer.data(), n, at, shownName);
    }
    to.sync(shownName);
}

void intoNewFile(const SqliteFile &from, BuildingFile &to, const QString &shownName, const GoOn &goOn)
{
    if (inWal(from)) {
        const SqliteFile into(to.path(), SqliteFile::Mode::ReadWrite, shownName);
        // A copy stopped midway is removed whole, never rolled back: it
        // needs no journal.
        sqlite3_exec(into.handle(), "pragma journal_mode = off", nullptr, nullptr, nullptr);
        run(from, into, goOn);
        return;
    }
    sqlite3_file *f = handleOf(from);
    std::vector<char> buffer(std::size_t(kChunk), '\0');
    for (int restart = 0;; ++restart) {
        const bool whole = restart >= kRestartsBeforeWhole;
        State first;
        qint64 at = 0;
        bool changed = false;
        do {
            const Held held(from);
            const State now = stateOf(from, f);
            if (at == 0)
                first = now;
            else if (now.changes != first.changes || now.bytes != first.bytes)
                changed = true;
            for (qint64 read = 0; !changed && at < first.bytes && (whole || read < kBytesPerTransaction); read += kChunk) {
                const qint64 n = std::min(kChunk, first.bytes - at);
                const int rc = f->pMethods->xRead(f, buffer.data(), int(n), at);
                if (rc != SQLITE_OK)
                    from.fail(rc);
                to.write(buffer.data(), n, at, shownName);
                at += n;
            }
            if (goOn && !goOn())
                throw DbError(kStopped);
        } while (!changed && at < first.bytes);
        if (!changed)
            break;
        to.truncate(shownName);
    }
    to.sync(shownName);
}

} // namespace OnlineCopy
