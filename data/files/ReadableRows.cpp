#include "data/files/ReadableRows.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/schema/DbError.h"

#include <algorithm>
#include <limits>
#include <sqlite3.h>

const QString ReadableRows::kStopped = QStringLiteral("Чтение повреждённого файла прервано");

namespace {

constexpr qint64 kLowest = std::numeric_limits<qint64>::min();
constexpr qint64 kHighest = std::numeric_limits<qint64>::max();

// Probes allowed for each page of the file, and at least. Finding the
// readable pages beside a damaged one takes a few; what is left over goes
// into the numbers on damaged pages, where nothing is found.
constexpr qint64 kProbesPerPage = 16;
constexpr qint64 kProbesAtLeast = 1024;

// Far more than any row of a register (its longest is 610 characters), and
// than one another program wrote past its rules, which is still read to be
// listed as refused: a damaged cell that claims more is refused by SQLite
// rather than read into memory of the size it claims.
constexpr int kLongestRow = 16 << 20;

// SQLite's instructions between two asks whether to go on.
constexpr int kStepsBetweenAsks = 4096;

// The number d after a, or before it, and how far b lies above a, over
// the whole range of numbers.
qint64 after(qint64 a, quint64 d)
{
    return qint64(quint64(a) + d);
}
qint64 before(qint64 a, quint64 d)
{
    return qint64(quint64(a) - d);
}
quint64 distance(qint64 a, qint64 b)
{
    return quint64(b) - quint64(a);
}

// A failure that says nothing of the file's pages.
bool notDamage(int rc)
{
    const int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_NOMEM;
}

sqlite3_stmt *prepared(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        sqlite3_finalize(s);
        return nullptr;
    }
    return s;
}

// One whole number a statement gives, when it gives one; the statement
// is finalised.
std::optional<qint64> integerOf(sqlite3_stmt *s)
{
    std::optional<qint64> value;
    if (s && sqlite3_step(s) == SQLITE_ROW && sqlite3_column_type(s, 0) == SQLITE_INTEGER)
        value = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return value;
}

} // namespace

// One walk's course.
struct ReadableRows::Walk {
    Way way;
    qint64 from;
    // Where the numbers the walk may next account for as empty begin: one
    // past the farthest row it took in order (none past the range's end).
    std::optional<qint64> claimFrom;
    std::optional<qint64> runEnd; // the last row of the run it is reading
    bool fromAccounted = false;
    bool rows = false;

    bool ahead(qint64 a, qint64 b) const { return way == Way::Up ? b > a : b < a; }
    bool follows(qint64 a, qint64 b) const
    {
        return way == Way::Up ? a != kHighest && b == a + 1 : a != kLowest && b == a - 1;
    }
    std::optional<qint64> past(qint64 n) const
    {
        if (n == (way == Way::Up ? kHighest : kLowest))
            return std::nullopt;
        return way == Way::Up ? n + 1 : n - 1;
    }
};

ReadableRows::ReadableRows(const SqliteFile &file, const QString &shownName, OnlineCopy::GoOn goOn)
    : file_(file), goOn_(std::move(goOn))
{
    sqlite3 *db = file.handle();
    // A definition damaged elsewhere in the file's schema (an index's)
    // leaves out only what it defines: table BD is still read.
    sqlite3_exec(db, "pragma writable_schema = 1", nullptr, nullptr, nullptr);
    lengthBefore_ = sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kLongestRow);
    sqlite3_progress_handler(db, kStepsBetweenAsks, &ReadableRows::progress, this);
    try {
        // The row number first, then the table's columns by place.
        up_ = prepared(db, "select rowid, * from BD where rowid >= ? order by rowid");
        down_ = prepared(db, "select rowid, * from BD where rowid <= ? order by rowid desc");
        one_ = prepared(db, "select rowid, * from BD where rowid = ?");
        nextUp_ = prepared(db, "select rowid from BD where rowid >= ? order by rowid limit 1");
        nextDown_ = prepared(db, "select rowid from BD where rowid <= ? order by rowid desc limit 1");
        if (!up_ || !down_ || !one_ || !nextUp_ || !nextDown_) {
            const int rc = sqlite3_errcode(db);
            if (notDamage(rc))
                file.fail(rc);
            throw DbError(QStringLiteral("Таблицу BD в файле «%1» прочитать нельзя").arg(shownName),
                          QString::fromUtf8(sqlite3_errmsg(db)));
        }
        const int columns = sqlite3_column_count(up_) - 1;
        if (columns != int(RegisterSchema::kColumnCount))
            throw DbError(QStringLiteral("В таблице BD файла «%1» столбцов %2, а в реестре их %3: какое значение "
                                         "к какому полю относится, не узнать")
                              .arg(shownName)
                              .arg(columns)
                              .arg(RegisterSchema::kColumnCount));
        sqlite3_stmt *sequence = prepared(db, "select seq from sqlite_sequence where name = ?");
        if (sequence) {
            const QByteArray table = RegisterSchema::kTable.toUtf8();
            sqlite3_bind_text(sequence, 1, table.constData(), int(table.size()), SQLITE_TRANSIENT);
        }
        highestGiven_ = integerOf(sequence);
        // The pages of the file as SQLite counts them, never more than the
        // file holds, whatever its damaged header says.
        const qint64 pages = integerOf(prepared(db, "pragma page_count")).value_or(0);
        budget_ = kProbesAtLeast + kProbesPerPage * std::max<qint64>(pages, 0);
    } catch (...) {
        release();
        throw;
    }
}

ReadableRows::~ReadableRows()
{
    release();
}

void ReadableRows::release()
{
    sqlite3 *db = file_.handle();
    for (sqlite3_stmt *s : {up_, down_, one_, nextUp_, nextDown_})
        sqlite3_finalize(s);
    up_ = down_ = one_ = nextUp_ = nextDown_ = nullptr;
    sqlite3_progress_handler(db, 0, nullptr, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, lengthBefore_);
    sqlite3_exec(db, "pragma writable_schema = 0", nullptr, nullptr, nullptr);
}

int ReadableRows::progress(void *self)
{
    const auto *rows = static_cast<const ReadableRows *>(self);
    return rows->goOn_ && !rows->goOn_() ? 1 : 0;
}

void ReadableRows::stop() const
{
    throw DbError(kStopped);
}

bool ReadableRows::whole() const
{
    return known_.size() == 1 && known_.begin()->first == kLowest && known_.begin()->second == kHighest;
}

void ReadableRows::read(const OnRow &onRow)
{
    onRow_ = &onRow;
    // One read transaction for the whole reading: the file is read as of
    // one moment, and its lock is not taken again for every probe.
    struct Transaction {
        sqlite3 *db;
        ~Transaction() { sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr); }
    } transaction{file_.handle()};
    sqlite3_exec(transaction.db, "begin", nullptr, nullptr, nullptr);

    const Walked up = walk(Way::Up, kLowest);
    if (whole())
        return;
    const Walked down = walk(Way::Down, kHighest);
    std::vector<qint64> failed;
    if (!up.landed)
        failed.push_back(kLowest);
    if (!down.landed)
        failed.push_back(kHighest);
    for (const auto &[first, last] : apart(unknownWithin(kLowest, kHighest), failed))
        queue({first, last, first, last, 0, true});
    while (probes_ < budget_ && !pieces_.empty()) {
        const auto least = pieces_.begin();
        const Piece piece = least->second.front();
        least->second.pop_front();
        if (least->second.empty())
            pieces_.erase(least);
        const auto unknown = unknownWithin(piece.first, piece.last);
        if (unknown.size() == 1 && unknown.front() == std::pair(piece.first, piece.last)) {
            probe(piece);
            continue;
        }
        // Walks from elsewhere read into it meanwhile: what is left of it
        // lies beside the rows they read.
        for (const auto &[first, last] : unknown) {
            const bool same = first == piece.first && last == piece.last;
            queue({first, last, first == piece.first ? piece.lowOrigin : first,
                   last == piece.last ? piece.highOrigin : last, same ? piece.depth : 0, piece.upNext});
        }
    }
}

void ReadableRows::probe(const Piece &piece)
{
    // Gallop from a side while its next point lies in the nearer half,
    // else probe the middle.
    const quint64 span = distance(piece.first, piece.last);
    const quint64 up = std::max<quint64>(distance(piece.lowOrigin, piece.first), 1);
    const quint64 down = std::max<quint64>(distance(piece.last, piece.highOrigin), 1);
    const bool upFits = up <= span / 2, downFits = down <= span / 2;
    std::optional<Way> galloped;
    qint64 at;
    if (upFits && (piece.upNext || !downFits)) {
        at = after(piece.first, up);
        galloped = Way::Up;
    } else if (downFits) {
        at = before(piece.last, down);
        galloped = Way::Down;
    } else {
        at = after(piece.first, span / 2);
    }

    // The walk onward first, in the gallop's direction, then the one back
    // from beside the point (from the point itself when the first did not
    // account for it). A number neither accounts for is not probed again.
    const Way onward = galloped.value_or(Way::Up);
    const Way back = onward == Way::Up ? Way::Down : Way::Up;
    std::vector<qint64> failed;
    const Walked ahead = walk(onward, at);
    Walked behind;
    if (!ahead.landed) {
        behind = walk(back, at);
        if (!behind.landed)
            failed.push_back(at);
    } else if (at != (onward == Way::Up ? piece.first : piece.last)) {
        const qint64 beside = onward == Way::Up ? at - 1 : at + 1;
        behind = walk(back, beside);
        if (!behind.landed)
            failed.push_back(beside);
    }
    const bool found = ahead.rows || behind.rows;
    for (const auto &[first, last] : apart(unknownWithin(piece.first, piece.last), failed)) {
        // Past a gallop point that gave nothing, the gallop goes on from
        // the same origin, twice as far; what it jumped is split off.
        const bool goesOn =
            galloped && !ahead.landed && !found && (onward == Way::Up ? first == at + 1 : last == at - 1);
        queue({first, last, first == piece.first || (goesOn && onward == Way::Up) ? piece.lowOrigin : first,
               last == piece.last || (goesOn && onward == Way::Down) ? piece.highOrigin : last,
               found ? 0 : goesOn ? piece.depth : piece.depth + 1, goesOn ? !piece.upNext : true});
    }
}

void ReadableRows::queue(const Piece &piece)
{
    pieces_[piece.depth].push_back(piece);
}

ReadableRows::Walked ReadableRows::walk(Way way, qint64 from)
{
    sqlite3_stmt *s = way == Way::Up ? up_ : down_;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, from);
    ++probes_;
    Walk w{way, from, from, std::nullopt};
    // A row whose number does not follow the one before waits for the
    // next: it is taken when that one follows it, else only when looking
    // its number up leads to the same row. So a cell whose number was
    // damaged is passed over, and the walk goes on past it.
    std::optional<std::pair<qint64, Values>> held;
    std::optional<std::pair<qint64, qint64>> met; // the numbers accounted for it came to
    bool first = true;
    int rc = SQLITE_OK;
    while (stepRow(s, rc)) {
        const qint64 number = sqlite3_column_int64(s, 0);
        if (held) {
            if (w.follows(held->first, number) || stands(held->first, held->second))
                take(w, held->first, held->second);
            else
                ++probes_; // a look-up spent on a damaged cell
            held.reset();
        }
        if ((met = knownAround(number)))
            break;
        const bool onward = w.runEnd ? w.follows(*w.runEnd, number) : first && number == from;
        first = false;
        if (onward) {
            take(w, number, valuesOf(s));
        } else {
            held.emplace(number, valuesOf(s));
            w.runEnd.reset();
        }
    }
    if (held && stands(held->first, held->second))
        take(w, held->first, held->second);
    // What lies between the walk's last row and the numbers it met, or
    // the range's end where there was no more row.
    endClaim(w, met, rc == SQLITE_DONE);
    return {w.fromAccounted, w.rows};
}

void ReadableRows::endClaim(Walk &w, const std::optional<std::pair<qint64, qint64>> &met, bool done)
{
    if (!w.claimFrom || (!met && !done))
        return;
    const bool up = w.way == Way::Up;
    // The last number before the ones met, or the range's end.
    qint64 last = up ? kHighest : kLowest;
    if (met) {
        const qint64 edge = up ? met->first : met->second;
        if (!w.ahead(*w.claimFrom, edge))
            return;
        last = up ? edge - 1 : edge + 1;
    }
    if (claim(w.way, *w.claimFrom, last) && *w.claimFrom == w.from)
        w.fromAccounted = true;
}

void ReadableRows::take(Walk &w, qint64 number, const Values &values)
{
    if (w.claimFrom && !w.ahead(number, *w.claimFrom)) {
        // The numbers from the walk's last row taken in order (or its
        // start) to this one hold none, when seeks from both sides agree.
        const bool accounted = number == *w.claimFrom ||
                               claim(w.way, *w.claimFrom, w.way == Way::Up ? number - 1 : number + 1);
        if (accounted && *w.claimFrom == w.from)
            w.fromAccounted = true;
        w.claimFrom = w.past(number);
    }
    hand(number, values);
    account(number, number);
    w.runEnd = number;
    w.rows = true;
}

bool ReadableRows::claim(Way way, qint64 begin, qint64 end)
{
    // A seek back from the end must come to no row among them, and a seek
    // on from the row it came to must come to none either: a damaged cell
    // or page that one of them meets first tells nothing the other agrees
    // with.
    const bool up = way == Way::Up;
    std::optional<qint64> row, next;
    if (!firstFrom(up ? Way::Down : Way::Up, end, row) || (row && (up ? *row >= begin : *row <= begin)))
        return false;
    const qint64 onFrom = row ? (up ? *row + 1 : *row - 1) : (up ? kLowest : kHighest);
    if (!firstFrom(way, onFrom, next) || (next && (up ? *next <= end : *next >= end)))
        return false;
    account(std::min(begin, end), std::max(begin, end));
    return true;
}

bool ReadableRows::firstFrom(Way way, qint64 from, std::optional<qint64> &row)
{
    sqlite3_stmt *s = way == Way::Up ? nextUp_ : nextDown_;
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, from);
    int rc = SQLITE_OK;
    row.reset();
    if (stepRow(s, rc))
        row = sqlite3_column_int64(s, 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

bool ReadableRows::stands(qint64 number, const Values &values)
{
    sqlite3_reset(one_);
    sqlite3_bind_int64(one_, 1, number);
    int rc = SQLITE_OK;
    return stepRow(one_, rc) && sqlite3_column_int64(one_, 0) == number && valuesOf(one_) == values;
}

bool ReadableRows::stepRow(sqlite3_stmt *s, int &rc)
{
    rc = sqlite3_step(s);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE)
        return rc == SQLITE_ROW;
    if ((rc & 0xff) == SQLITE_INTERRUPT || (goOn_ && !goOn_()))
        stop();
    if (notDamage(rc))
        file_.fail(rc);
    return false;
}

ReadableRows::Values ReadableRows::valuesOf(sqlite3_stmt *s) const
{
    Values values;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // After the row number comes the file's first column, №, by place.
        const int column = int(i) + 2;
        if (sqlite3_column_type(s, column) != SQLITE_NULL)
            values[i] = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, column)),
                                          sqlite3_column_bytes(s, column));
    }
    return values;
}

void ReadableRows::hand(qint64 number, const Values &values)
{
    if (goOn_ && !goOn_())
        stop();
    (*onRow_)(number, values);
}
