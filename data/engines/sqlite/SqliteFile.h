#pragma once

#include "data/schema/DbError.h"

#include <QString>
#include <QStringList>
#include <optional>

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

    // Settings of the SQLite library the program's connections share,
    // made before the first of them opens.
    static void configureLibrary();

    // What PRAGMA quick_check reports, said in Russian; empty when the
    // file is whole. A file SQLite finds no database reports why; one
    // it could not look into (busy, interrupted) throws DbError.
    // Structure only leaves out the table's CHECK rules, evaluated again
    // for every row otherwise (five times the work of the rest): enough for
    // a copy whose rows are the pages of a register that held them, and
    // for noticing damage.
    enum class Depth { StructureOnly, WithRowRules };
    QString quickCheck(Depth depth = Depth::WithRowRules) const;
    // What a check pragma ("quick_check(5)", "integrity_check(100)")
    // reports, a finding a line; none when the file is whole. A file SQLite
    // cannot read at all gives one line, marked as such, that damage()
    // turns into its message. Throws as quickCheck does.
    QStringList checkLines(const char *pragma, Depth depth) const;
    // The message that says the file is damaged, from such lines, in
    // Russian only; empty for none. SQLite's own words, for the details.
    QString damage(const QStringList &lines) const;
    static QString damageDetails(const QStringList &lines);
    const QString &shownName() const { return shownName_; }
    // The rows of table BD; throws DbError when they cannot be counted.
    qint64 pupils() const;
    // The whole number the first row of a statement begins with; none when
    // there is no row, it is NULL, or the statement fails (a damaged file
    // may still tell some things and not others).
    std::optional<qint64> number(const QString &sql) const;

    // The failure of an SQLite call on this file, said in Russian.
    [[noreturn]] void fail(int rc) const;
    // The same for a result code SQLite gave about this file elsewhere.
    DbError failure(int rc, const QString &engineText = {}) const;

private:
    // Marks the one line of a file that cannot be looked into.
    inline static const QString kUnreadable = QStringLiteral("\x01");

    QString shownName_;
    sqlite3 *db_ = nullptr;
};
