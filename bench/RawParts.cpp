/*
 * Times a full read of table BD split into ranges of rowid. rawReadInParts finds the least and
 * greatest rowid on one connection, then starts one thread per range. Each thread reads through
 * readRun on a connection of its own, and the byte counts are summed once all have joined.
 */
#include "bench/RawParts.h"
#include "data/schema/DbError.h"
#include "platform/NativePath.h"

#include <QElapsedTimer>
#include <QFile>
#include <sqlite3.h>
#include <thread>
#include <vector>

namespace {

sqlite3 *openReadOnly(const QByteArray &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails; it holds the message, so
        // that is copied before the close.
        const QString why = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("out of memory");
        sqlite3_close(db);
        throw DbError(why);
    }
    return db;
}

// Every value of the rows numbered from … to, their bytes summed.
std::size_t readRun(const QByteArray &path, sqlite3_int64 from, sqlite3_int64 to)
{
    sqlite3 *db = openReadOnly(path);
    sqlite3_stmt *s = nullptr;
    std::size_t bytes = 0;
    if (sqlite3_prepare_v2(db, "select * from BD where rowid between ?1 and ?2", -1, &s, nullptr) == SQLITE_OK) {
        sqlite3_bind_int64(s, 1, from);
        sqlite3_bind_int64(s, 2, to);
        const int n = sqlite3_column_count(s);
        while (sqlite3_step(s) == SQLITE_ROW)
            for (int c = 0; c < n; ++c) {
                sqlite3_value *v = sqlite3_column_value(s, c);
                // For a number this is the length of its text form, which SQLite makes here.
                if (sqlite3_value_type(v) != SQLITE_NULL)
                    bytes += std::size_t(sqlite3_value_bytes(v));
            }
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return bytes;
}

} // namespace

double rawReadInParts(const QString &file, unsigned parts)
{
    const QByteArray path = Platform::encodedName(file);
    QElapsedTimer t;
    t.start();
    sqlite3 *db = openReadOnly(path);
    sqlite3_int64 least = 0, greatest = 0;
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, "select (select min(rowid) from BD), (select max(rowid) from BD)", -1, &s, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        least = sqlite3_column_int64(s, 0);
        greatest = sqlite3_column_int64(s, 1);
    }
    sqlite3_finalize(s);
    // Rounded up so that the ranges cover the last row; parts must be at least 1. Rowids 1 to 10
    // in 3 parts give (9 + 3) / 3 = 4, so 1–4, 5–8 and 9–12.
    const sqlite3_int64 width = (greatest - least + parts) / parts;
    std::vector<std::thread> runs;
    std::vector<std::size_t> bytes(parts);
    // Each thread writes only its own element of bytes, which has its full size already, so no
    // lock is needed.
    for (unsigned k = 0; k < parts; ++k)
        runs.emplace_back([&, k] { bytes[k] = readRun(path, least + k * width, least + (k + 1) * width - 1); });
    for (std::thread &r : runs)
        r.join();
    sqlite3_close(db);
    volatile std::size_t total = 0;
    for (std::size_t b : bytes)
        total = total + b;
    return double(t.nsecsElapsed()) / 1e6;
}
