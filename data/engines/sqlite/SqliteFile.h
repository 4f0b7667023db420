#pragma once

#include "data/schema/DbError.h"

#include <QString>

struct sqlite3;

// A plain connection of its own to an SQLite file, for work that must not
// go through a register's engine: a check or a copy made off the window's
// thread, where the engine's busy cursor and its functions have no place.
// Nothing is ever created: a missing file is refused.
class SqliteFile {
public:
    enum class Mode { ReadOnly, ReadWrite };
    // Throws DbError naming the file by shownName.
    SqliteFile(const QString &path, Mode mode, const QString &shownName, int busyTimeoutMs = 5000);
    ~SqliteFile();
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    sqlite3 *handle() const { return db_; }

    // What PRAGMA quick_check reports, its first lines joined; empty when
    // the file is whole. A file SQLite finds no database reports why; one
    // it could not look into (busy, interrupted) throws DbError.
    // Structure only leaves out the table's CHECK rules, evaluated again
    // for every row otherwise (five times the work of the rest): enough for
    // a copy whose rows are the pages of a register that held them, and
    // for noticing damage.
    enum class Depth { StructureOnly, WithRowRules };
    QString quickCheck(Depth depth = Depth::WithRowRules) const;
    // The rows of table BD; throws DbError when they cannot be counted.
    qint64 pupils() const;

    // The failure of an SQLite call on this file, said in Russian.
    [[noreturn]] void fail(int rc) const;
    // The same for a result code SQLite gave about this file elsewhere.
    DbError failure(int rc, const QString &engineText = {}) const;

private:
    QString shownName_;
    sqlite3 *db_ = nullptr;
};
