#include "data/files/ParallelCheck.h"
#include "data/files/BackgroundThread.h"
#include "data/engines/sqlite/ReadTransaction.h"
#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteFile.h"
#include "data/rows/RussianText.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <QRegularExpression>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ParallelCheck {

namespace {

// Most connections a check takes: past this the file's pages, not the
// cores, set the pace.
constexpr int kMostConnections = 16;
// Runs of row numbers for each connection, so that one that meets a dense
// stretch of numbers is helped by the others.
constexpr int kRunsPerConnection = 4;
// Rows named for each fault of an index.
constexpr int kRowsNamed = 5;

using RegisterSchema::quoteIdentifier;

QString text(sqlite3_stmt *s, int col)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, col)), sqlite3_column_bytes(s, col));
}

// The statement of one file, finalised on every path; failures are told
// by result codes, which the caller turns into what it knows.
class Query {
public:
    Query(sqlite3 *db, const QString &sql) : db_(db)
    {
        const QByteArray utf8 = sql.toUtf8();
        rc_ = sqlite3_prepare_v2(db, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
    }
    ~Query() { sqlite3_finalize(stmt_); }
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    bool prepared() const { return rc_ == SQLITE_OK; }
    int rc() const { return rc_; }
    sqlite3_stmt *get() const { return stmt_; }
    void bind(int i, qint64 v) { sqlite3_bind_int64(stmt_, i, v); }
    // One step; false at the end or on a failure (rc() tells).
    bool step()
    {
        if (rc_ != SQLITE_OK && rc_ != SQLITE_ROW)
            return false;
        rc_ = sqlite3_step(stmt_);
        return rc_ == SQLITE_ROW;
    }
    bool failed() const { return rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE; }
    QString said() const { return QString::fromUtf8(sqlite3_errmsg(db_)); }

private:
    sqlite3 *db_;
    sqlite3_stmt *stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

// What every run asks of its rows.
struct Statements {
    QString counts;  // count(*), then for each index the rows it lacks, then the rows the rules refuse
    QStringList missing; // for each index: the rows of a run it lacks
    QString refused; // the rows of a run the rules refuse, with each rule's verdict
    std::vector<RegisterSchema::Rule> rules;
};

// Whether row t has its entry in the index of a column: the index is
// searched for the entry the row would have, and the table is never read
// for it.
QString missingFrom(const QString &index, const QString &column)
{
    const QStringList inIndex = RussianText::sqliteSearchIndexParts(QStringLiteral("i.") + quoteIdentifier(column));
    const QStringList ofRow = RussianText::sqliteSearchIndexParts(QStringLiteral("t.") + quoteIdentifier(column));
    QString where = QStringLiteral("i.rowid = t.rowid");
    for (qsizetype k = 0; k < inIndex.size(); ++k)
        where += QStringLiteral(" and %1 is %2").arg(inIndex[k], ofRow[k]);
    return QStringLiteral("not exists (select 1 from BD as i indexed by %1 where %2)").arg(quoteIdentifier(index), where);
}

Statements statements(const Request &request, bool indexes)
{
    Statements out;
    QStringList sums{QStringLiteral("count(*)")};
    if (indexes)
        for (qsizetype k = 0; k < request.indexes.size(); ++k) {
            const QString miss = missingFrom(request.indexes[k], request.indexColumns[k]);
            sums << QStringLiteral("sum(%1)").arg(miss);
            out.missing << QStringLiteral("select t.rowid from BD as t where t.rowid between ?1 and ?2 and %1 limit %2")
                               .arg(miss)
                               .arg(kRowsNamed);
        }
    QStringList broken;
    if (request.rules) {
        out.rules = RegisterSchema::rules(SqliteEngine::dialect());
        for (const RegisterSchema::Rule &r : out.rules)
            broken << QStringLiteral("not coalesce((%1), 1)").arg(r.expression);
        sums << QStringLiteral("sum(%1)").arg(broken.join(QStringLiteral(" or ")));
        out.refused = QStringLiteral("select t.rowid, %1 from BD as t where t.rowid between ?1 and ?2 and (%2)")
                          .arg(broken.join(QStringLiteral(", ")), broken.join(QStringLiteral(" or ")));
    }
    out.counts = QStringLiteral("select %1 from BD as t where t.rowid between ?1 and ?2").arg(sums.join(QStringLiteral(", ")));
    return out;
}

// One run of row numbers, both ends included.
struct Run {
    qint64 from = 0, to = 0;
};

std::vector<Run> runsOf(qint64 least, qint64 greatest, int count)
{
    std::vector<Run> runs;
    const auto span = static_cast<unsigned long long>(greatest) - static_cast<unsigned long long>(least);
    const unsigned long long step = span / static_cast<unsigned long long>(count) + 1;
    for (unsigned long long at = 0;; at += step) {
        const auto from = static_cast<qint64>(static_cast<unsigned long long>(least) + at);
        const bool last = span - at < step;
        runs.push_back({from, last ? greatest : static_cast<qint64>(static_cast<unsigned long long>(from) + step - 1)});
        if (last)
            break;
    }
    return runs;
}

// The connections' shared state while the check runs.
class Check {
public:
    Check(const Request &request, bool indexes) : request_(request), sql_(statements(request, indexes)), indexes_(indexes)
    {
        missing_.assign(std::size_t(request.indexes.size()), 0);
        named_.resize(std::size_t(request.indexes.size()));
    }

    void setRuns(std::vector<Run> runs) { runs_ = std::move(runs); }

    // Takes runs until none is left, on one connection.
    void work(sqlite3 *db)
    {
        Query counts(db, sql_.counts);
        if (!counts.prepared()) {
            fail(counts);
            return;
        }
        for (;;) {
            const std::size_t i = next_.fetch_add(1);
            if (i >= runs_.size() || stop_)
                return;
            const Run run = runs_[i];
            sqlite3_reset(counts.get());
            counts.bind(1, run.from);
            counts.bind(2, run.to);
            if (!counts.step()) {
                fail(counts);
                return;
            }
            int col = 0;
            const qint64 rows = sqlite3_column_int64(counts.get(), col++);
            std::vector<qint64> missing;
            if (indexes_)
                for (qsizetype k = 0; k < request_.indexes.size(); ++k)
                    missing.push_back(sqlite3_column_int64(counts.get(), col++));
            const qint64 refused = request_.rules ? sqlite3_column_int64(counts.get(), col) : 0;
            {
                const std::lock_guard lock(mutex_);
                rows_ += rows;
                for (std::size_t k = 0; k < missing.size(); ++k)
                    missing_[k] += missing[k];
            }
            for (std::size_t k = 0; k < missing.size(); ++k)
                if (missing[k] > 0 && !nameMissing(db, k, run))
                    return;
            if (refused > 0 && !listRefused(db, run))
                return;
        }
    }

    // Why the check could not go through the rows; empty when it could.
    QString failure() const { return failure_; }
    QString failureDetails() const { return failureDetails_; }
    bool stopped() const { return stopped_; }
    void stop() { stop_ = true; }

    qint64 rows() const { return rows_; }
    qint64 missing(std::size_t k) const { return missing_[k]; }
    QStringList named(std::size_t k) const
    {
        std::vector<qint64> numbers = named_[k];
        std::sort(numbers.begin(), numbers.end());
        QStringList out;
        for (std::size_t i = 0; i < numbers.size() && i < std::size_t(kRowsNamed); ++i)
            out << QString::number(numbers[i]);
        return out;
    }
    void refused(QStringList &said, std::vector<qint64> &numbers) const
    {
        std::vector<std::pair<qint64, QString>> sorted = refused_;
        std::sort(sorted.begin(), sorted.end());
        for (const auto &[number, why] : sorted) {
            said << QStringLiteral("№ %1: %2").arg(number).arg(why);
            numbers.push_back(number);
        }
    }

private:
    bool nameMissing(sqlite3 *db, std::size_t k, const Run &run)
    {
        Query q(db, sql_.missing[qsizetype(k)]);
        q.bind(1, run.from);
        q.bind(2, run.to);
        std::vector<qint64> found;
        while (q.step())
            found.push_back(sqlite3_column_int64(q.get(), 0));
        if (q.failed()) {
            fail(q);
            return false;
        }
        const std::lock_guard lock(mutex_);
        named_[k].insert(named_[k].end(), found.begin(), found.end());
        return true;
    }

    bool listRefused(sqlite3 *db, const Run &run)
    {
        Query q(db, sql_.refused);
        q.bind(1, run.from);
        q.bind(2, run.to);
        std::vector<std::pair<qint64, QString>> found;
        while (q.step()) {
            QStringList why;
            for (std::size_t r = 0; r < sql_.rules.size(); ++r)
                if (sqlite3_column_int(q.get(), int(r) + 1) != 0)
                    why << RegisterSchema::ruleMessage(sql_.rules[r]);
            found.emplace_back(sqlite3_column_int64(q.get(), 0), why.join(QStringLiteral("; ")));
        }
        if (q.failed()) {
            fail(q);
            return false;
        }
        const std::lock_guard lock(mutex_);
        refused_.insert(refused_.end(), found.begin(), found.end());
        return true;
    }

    void fail(const Query &q)
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        if ((q.rc() & 0xff) == SQLITE_INTERRUPT) {
            stopped_ = true;
            return;
        }
        if (failure_.isEmpty()) {
            failureCode_ = q.rc();
            failureDetails_ = q.said();
            failure_ = QStringLiteral("строки таблицы BD не читаются");
        }
    }

    const Request &request_;
    const Statements sql_;
    const bool indexes_;
    std::vector<Run> runs_;
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    qint64 rows_ = 0;
    std::vector<qint64> missing_;
    std::vector<std::vector<qint64>> named_;
    std::vector<std::pair<qint64, QString>> refused_;
    QString failure_, failureDetails_;
    int failureCode_ = 0;
    bool stopped_ = false;
};

// Findings of SQLite's own integrity check that say only that a search
// index of the register lacks an entry or holds one too many.
const QRegularExpression &indexFinding()
{
    static const QRegularExpression re(
        QStringLiteral("^(?:row \\d+ missing from index|wrong # of entries in index|non-unique entry in index) (.+)$"));
    return re;
}

// The check with SQLite's own integrity check in place of the index
// comparison: for a file whose indexes are not all the program's.
void integrityCheck(const SqliteFile &file, const Request &request, Result &out)
{
    QStringList other;
    for (const QString &line : file.checkLines("integrity_check(100)", SqliteFile::Depth::StructureOnly)) {
        const QRegularExpressionMatch m = indexFinding().match(line);
        if (m.hasMatch() && request.indexes.contains(m.captured(1))) {
            if (!out.damagedIndexes.contains(m.captured(1))) {
                out.damagedIndexes << m.captured(1);
                out.indexFaults << QStringLiteral("индекс «%1» не совпадает с таблицей BD").arg(m.captured(1));
            }
        } else {
            other << line;
        }
    }
    out.structure = file.damage(other);
    out.details = SqliteFile::damageDetails(other);
}

int progressStop(void *check)
{
    const auto *goOn = static_cast<const OnlineCopy::GoOn *>(check);
    return (*goOn && !(*goOn)()) ? 1 : 0;
}

} // namespace

int connections()
{
    const int cores = int(std::thread::hardware_concurrency());
    return std::clamp(cores - 1, 1, kMostConnections);
}

namespace {

// How every connection of a check reads. Each looks up its rows' entries
// all over each index: a page cache four times SQLite's own keeps most of
// what it looks up again (at ten million pupils, 2.6 s for a backup and its
// check instead of 7.2, for 140 MB while it runs). Behind the window, where
// the time matters less than the window's memory, the cache stays as it is.
void prepare(const SqliteFile &file, const Request &request)
{
    if (request.goOn)
        sqlite3_progress_handler(file.handle(), 10000, progressStop, const_cast<OnlineCopy::GoOn *>(&request.goOn));
    if (!request.background)
        sqlite3_exec(file.handle(), "pragma cache_size = -8000", nullptr, nullptr, nullptr);
}

// The connections that check beside the first: each begins while the
// first holds the file as it is; one that cannot at once (a program about
// to commit) is left out.
struct Helpers {
    std::vector<std::unique_ptr<SqliteFile>> files;
    std::vector<std::unique_ptr<ReadTransaction>> begun;
};

Helpers helpersOf(const Request &request)
{
    Helpers out;
    for (int i = 1; i < connections(); ++i) {
        try {
            auto file = std::make_unique<SqliteFile>(request.path, SqliteFile::Mode::ReadOnly, request.shownName, 0);
            auto transaction = std::make_unique<ReadTransaction>(file->handle(), ReadTransaction::Lock::AtOnce);
            if (!transaction->begun())
                continue;
            prepare(*file, request);
            out.begun.push_back(std::move(transaction));
            out.files.push_back(std::move(file));
        } catch (const DbError &) {
        }
    }
    return out;
}

// Each search index counted against the table, beside the rows the check
// did not find in it.
void countIndexes(const SqliteFile &main, const Request &request, const Check &check, Result &out)
{
    for (qsizetype k = 0; k < request.indexes.size(); ++k) {
        const QString &index = request.indexes[k];
        const std::optional<qint64> entries =
            main.number(QStringLiteral("select count(*) from BD indexed by %1 where 1").arg(quoteIdentifier(index)));
        const qint64 lacking = check.missing(std::size_t(k));
        if (lacking == 0 && entries == out.rows)
            continue;
        out.damagedIndexes << index;
        if (lacking > 0)
            out.indexFaults << QStringLiteral("в индексе «%1» нет записей учеников (%2: № %3)")
                                   .arg(index)
                                   .arg(lacking)
                                   .arg(check.named(std::size_t(k)).join(QStringLiteral(", ")));
        else
            out.indexFaults << QStringLiteral("в индексе «%1» записей %2, а учеников %3")
                                   .arg(index)
                                   .arg(entries ? QString::number(*entries) : QStringLiteral("не счесть"))
                                   .arg(out.rows);
    }
}

} // namespace

Result run(const Request &request)
{
    Result out;
    const SqliteFile main(request.path, SqliteFile::Mode::ReadOnly, request.shownName);
    prepare(main, request);
    const ReadTransaction moment(main.handle(), ReadTransaction::Lock::AtOnce);
    if (!moment.begun())
        main.fail(moment.failure());
    const std::optional<qint64> least = main.number(QStringLiteral("select min(rowid) from BD"));
    const std::optional<qint64> greatest = main.number(QStringLiteral("select max(rowid) from BD"));
    const bool wal = [&] {
        Query mode(main.handle(), QStringLiteral("pragma journal_mode"));
        return mode.step() && text(mode.get(), 0).compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0;
    }();
    const bool compareIndexes = !request.otherIndexes && !wal;
    Check check(request, compareIndexes);
    if (least && greatest)
        check.setRuns(runsOf(*least, *greatest, connections() * kRunsPerConnection));

    const Helpers others = wal || !least ? Helpers{} : helpersOf(request);
    std::vector<std::thread> threads;
    for (const auto &file : others.files)
        threads.emplace_back([&check, &request, db = file->handle()] {
            if (request.background)
                BackgroundThread::lowerPriority();
            check.work(db);
        });
    try {
        if (compareIndexes) {
            const QStringList found = main.checkLines("quick_check(5)", SqliteFile::Depth::StructureOnly);
            out.structure = main.damage(found);
            out.details = SqliteFile::damageDetails(found);
        } else
            integrityCheck(main, request, out);
    } catch (const DbError &) {
        check.stop();
        for (std::thread &t : threads)
            t.join();
        if (request.goOn && !request.goOn()) {
            out.stopped = true;
            return out;
        }
        throw;
    }
    // With no other connection, or once they are through, this one takes
    // what is left.
    check.work(main.handle());
    for (std::thread &t : threads)
        t.join();
    if (check.stopped() || (request.goOn && !request.goOn())) {
        out.stopped = true;
        return out;
    }
    if (out.structure.isEmpty() && !check.failure().isEmpty()) {
        out.structure = QStringLiteral("Файл «%1» повреждён: %2").arg(request.shownName, check.failure());
        out.details = check.failureDetails();
    }
    out.rows = check.rows();
    check.refused(out.refused, out.refusedNumbers);
    if (!compareIndexes || !out.structure.isEmpty())
        return out;
    countIndexes(main, request, check, out);
    return out;
}

} // namespace ParallelCheck
