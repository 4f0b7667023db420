#pragma once

#include "data/files/OnlineCopy.h"
#include "data/schema/RegisterSchema.h"

#include <QString>
#include <array>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class SqliteFile;
struct sqlite3_stmt;

// The rows of table BD that a damaged register file still lets SQLite
// read. The table is walked by row number: up from the lowest and down
// from the highest until a step fails, then from points probed among the
// numbers not yet accounted for, first close beside a place that failed
// and at doubling distances from it (a damaged page of a register numbered
// without holes covers a few dozen numbers), then between those points. A
// walk goes on in its direction from wherever a probe lands, until a step
// fails or it comes to rows read already, so every row is handed over
// once. Numbers between two rows a walk read are taken to hold none only
// when seeks from both sides agree, and a row after such a gap only when
// the next row follows it or looking its number up leads to it: a damaged
// page can send a walk on past rows, or give a cell a number not its own.
//
// The work is bounded by the file's size, never by how far apart the
// numbers lie: at most a number of probes for each page of the file, and
// nothing kept that grows with the numbers' range. A register holding a
// pupil numbered near 2^63 is read as fast as one numbered 1 to N.
//
// Every value is taken by its column's place in the register's own table
// (№ the row number, the nine others in table order), never by a name read
// from the file, whose definition of the table may be damaged too: a
// damaged column name changes no value. Nothing is written into the file.
class ReadableRows {
public:
    // The values of the nine typed columns of one row, NULL as nullopt.
    using Values = std::array<std::optional<QString>, RegisterSchema::kColumnCount - 1>;
    using OnRow = std::function<void(qint64 number, const Values &values)>;

    // The text of the DbError a reading stopped by goOn ends with.
    static const QString kStopped;

    // Prepares the reading of table BD on a connection of the file's own
    // (the damaged file, opened read-only). While it lives, the connection
    // reads a schema damaged elsewhere as far as it can, refuses values
    // longer than a register's rows ever are, and asks goOn as it works;
    // all of that is undone after. Throws DbError when there is no table
    // BD to read, or when it has other than the register's ten columns:
    // their values could then not be told apart by place.
    ReadableRows(const SqliteFile &file, const QString &shownName, OnlineCopy::GoOn goOn = {});
    ~ReadableRows();
    ReadableRows(const ReadableRows &) = delete;
    ReadableRows &operator=(const ReadableRows &) = delete;

    // Hands every row found to onRow, each once, in runs of rising or
    // falling numbers. goOn is asked at every row and, while SQLite works
    // on a step, every few thousand of its instructions; false stops the
    // reading at once with DbError(kStopped). Throws DbError when the file
    // cannot be read for another reason than damage (held by another
    // program, memory short).
    void read(const OnRow &onRow);

    // Whether every number was accounted for: the table was read whole,
    // so a table that gave no rows holds none.
    bool whole() const;
    // The highest № the register says it ever gave (its sqlite_sequence),
    // when that is still readable.
    std::optional<qint64> highestGiven() const { return highestGiven_; }

private:
    enum class Way { Up, Down };
    // What a walk from one number told.
    struct Walked {
        bool landed = false; // it accounted for the number it started from
        bool rows = false;   // it read rows
    };
    // Numbers not yet accounted for, first to last, and the places their
    // probes gallop from: below and above them, where a probe failed or
    // rows were read.
    struct Piece {
        qint64 first, last;
        qint64 lowOrigin, highOrigin; // lowOrigin <= first, last <= highOrigin
        unsigned depth;               // how far it was split off the places found
        bool upNext;                  // which side the next probe gallops from
    };

    struct Walk;

    void probe(const Piece &piece);
    void queue(const Piece &piece);
    // Walks from a number the way given, handing over the rows it comes
    // to, until a step fails, the table ends or it meets numbers accounted
    // for.
    Walked walk(Way way, qint64 from);
    void take(Walk &w, qint64 number, const Values &values);
    void endClaim(Walk &w, const std::optional<std::pair<qint64, qint64>> &met, bool done);
    // Accounts for the numbers from begin to end (in the way's direction)
    // as holding no row, when seeks from both sides agree they hold none.
    bool claim(Way way, qint64 begin, qint64 end);
    // The number of the first row from a number on, the way given (none
    // at the table's end); false when the step fails.
    bool firstFrom(Way way, qint64 from, std::optional<qint64> &row);
    // Whether looking the number up leads to this very row.
    bool stands(qint64 number, const Values &values);
    bool stepRow(sqlite3_stmt *s, int &rc);
    Values valuesOf(sqlite3_stmt *s) const;
    void hand(qint64 number, const Values &values);
    // The numbers accounted for around one, if it is.
    std::optional<std::pair<qint64, qint64>> knownAround(qint64 number) const;
    void account(qint64 first, qint64 last);
    std::vector<std::pair<qint64, qint64>> unknownWithin(qint64 first, qint64 last) const;
    // The ranges without the numbers given, each range split around them.
    static std::vector<std::pair<qint64, qint64>> apart(std::vector<std::pair<qint64, qint64>> ranges,
                                                        const std::vector<qint64> &points);
    void release();
    [[noreturn]] void stop() const;
    static int progress(void *self);

    const SqliteFile &file_;
    OnlineCopy::GoOn goOn_;
    sqlite3_stmt *up_ = nullptr;
    sqlite3_stmt *down_ = nullptr;
    sqlite3_stmt *one_ = nullptr;
    sqlite3_stmt *nextUp_ = nullptr;
    sqlite3_stmt *nextDown_ = nullptr;
    const OnRow *onRow_ = nullptr;
    std::optional<qint64> highestGiven_;
    qint64 budget_ = 0; // probes the file's size allows
    qint64 probes_ = 0;
    int lengthBefore_ = 0;
    // The numbers accounted for: read, or known to hold no row; first →
    // last, apart and in order.
    std::map<qint64, qint64> known_;
    // The pieces still to probe, the least split first.
    std::map<unsigned, std::deque<Piece>> pieces_;
};
