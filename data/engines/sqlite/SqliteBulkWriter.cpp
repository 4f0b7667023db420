#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteStatement.h"
#include "data/schema/DbError.h"
#include "data/schema/RegisterSchema.h"

#include <QStringEncoder>
#include <sqlite3.h>


// The insert, prepared once and bound again for every few pupils: a
// statement writing kRows of them at a time, and one for a single pupil for
// those left at the end. Into an empty table the search indexes are made
// afresh at the end (unless the caller keeps them), from all the rows at
// once, which is several times faster than keeping them up to date row by
// row; inside the caller's transaction, so they are never missing from the
// file.
class SqliteEngine::BulkWriter final : public RowWriterInBulk {
public:
    BulkWriter(SqliteEngine &engine, bool withNumber, EmptyTableIndexes emptyTable)
        : engine_(engine), one_(engine, RegisterSchema::insertWhole(withNumber), {}, true),
          some_(engine, RegisterSchema::insertWhole(withNumber, kRows), {}, true),
          width_(std::size_t(sqlite3_bind_parameter_count(one_.get())))
    {
        pending_.reserve(width_ * kRows);
        if (emptyTable == EmptyTableIndexes::Kept || sqlite3_get_autocommit(engine_.db_) != 0 ||
            engine_.select(QStringLiteral("select 1 from BD limit 1"), {})->rowCount())
            return;
        const auto indexes = engine_.select(QStringLiteral("select name from sqlite_master where type = 'index' and name like ?"),
                                            {Param::fromText(QStringLiteral("BD: поиск по полю %"))});
        for (std::size_t i = 0; i < indexes->rowCount(); ++i)
            dropped_ << indexes->text(i, 0);
        for (const QString &index : std::as_const(dropped_))
            engine_.execute(QStringLiteral("drop index %1").arg(RegisterSchema::quoteIdentifier(index)), {});
    }

    void add(const Params &values) override
    {
        if (values.size() != width_)
            throw DbError(QStringLiteral("Запросу нужно параметров: %1, передано: %2").arg(width_).arg(values.size()));
        for (const Param &p : values)
            refuseNul(p);
        pending_.insert(pending_.end(), values.begin(), values.end());
        if (pending_.size() == width_ * kRows) {
            write(some_, 0, pending_.size());
            pending_.clear();
        }
    }

    void finish() override
    {
        for (std::size_t from = 0; from < pending_.size(); from += width_)
            write(one_, from, width_);
        pending_.clear();
        if (dropped_.isEmpty())
            return;
        // Each index's rows sorted by a few threads: at ten million pupils
        // that takes a third off the making of the indexes.
        sqlite3_exec(engine_.db_, "pragma threads = 4", nullptr, nullptr, nullptr);
        for (const QString &index : engine_.searchIndexStatements())
            engine_.execute(index, {});
        sqlite3_exec(engine_.db_, "pragma threads = 0", nullptr, nullptr, nullptr);
        dropped_.clear();
    }

private:
    static constexpr std::size_t kRows = 8;

    // Binds pending_[from, from + count) to the statement and runs it. The
    // texts go as UTF-8, one after another in one buffer kept from write to
    // write, bound where they lie until the statement has run.
    void write(Statement &statement, std::size_t from, std::size_t count)
    {
        sqlite3_stmt *s = statement.get();
        sqlite3_reset(s);
        ++engine_.ownWrites_;
        text_.clear();
        ends_.clear();
        for (std::size_t i = from; i < from + count; ++i) {
            const Param &p = pending_[i];
            if (p.kind != Param::Kind::Text)
                continue;
            const qsizetype at = text_.size();
            text_.resize(at + utf8_.requiredSpace(p.text.size()));
            text_.truncate(utf8_.appendToBuffer(text_.data() + at, p.text) - text_.constData());
            ends_.push_back(text_.size());
        }
        std::size_t text = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const Param &p = pending_[from + i];
            const int index = int(i) + 1;
            if (p.kind != Param::Kind::Text) {
                statement.bindValue(index, p);
                continue;
            }
            const qsizetype start = text ? ends_[text - 1] : 0;
            const int rc = sqlite3_bind_text64(s, index, text_.constData() + start, sqlite3_uint64(ends_[text] - start),
                                               SQLITE_STATIC, SQLITE_UTF8);
            if (rc != SQLITE_OK)
                engine_.fail(rc);
            ++text;
        }
        while (statement.step()) {
        }
        sqlite3_clear_bindings(s);
    }

    SqliteEngine &engine_;
    Statement one_;
    Statement some_;
    std::size_t width_;
    Params pending_;
    QStringList dropped_;
    QStringEncoder utf8_{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    QByteArray text_;
    std::vector<qsizetype> ends_;
};

std::unique_ptr<RowWriterInBulk> SqliteEngine::writeInBulk(bool withNumber, EmptyTableIndexes indexes)
{
    if (!refusal_.isEmpty())
        throw DbError(refusal_);
    connect();
    return std::make_unique<BulkWriter>(*this, withNumber, indexes);
}
