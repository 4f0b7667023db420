#include "data/engines/sqlite/SqliteEngine.h"
#include "data/engines/sqlite/SqliteCells.h"
#include "data/engines/sqlite/SqliteFailures.h"
#include "data/engines/sqlite/SqliteStatement.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "data/schema/RegisterSchema.h"
#include "data/rows/RussianText.h"

#include <QFileInfo>
#include <sqlite3.h>


std::unique_ptr<Snapshot> SqliteEngine::select(const QString &sql, const Params &params)
{
    return read(sql, params, {});
}

std::unique_ptr<Snapshot> SqliteEngine::selectRows(const QString &sql, const Params &params, const ReadInto &into)
{
    return read(sql, params, into);
}

std::unique_ptr<Snapshot> SqliteEngine::read(const QString &sql, const Params &params, const ReadInto &into)
{
    LongWork::Scope work(QStringLiteral("Чтение реестра"), [this] { interrupt(); });
    connect();
    Statement st(*this, sql, params);
    sqlite3_stmt *s = st.get();
    if (!sqlite3_stmt_readonly(s)) {
        if (!refusal_.isEmpty())
            throw DbError(refusal_);
        ++ownWrites_;
    } // an insert that returns its number, say
    const int n = sqlite3_column_count(s);
    std::vector<ColumnInfo> cols;
    cols.reserve(std::size_t(n));
    for (int c = 0; c < n; ++c) {
        ColumnInfo info;
        info.name = QString::fromUtf8(sqlite3_column_name(s, c));
        const char *decl = sqlite3_column_decltype(s, c);
        info.numeric = decl && QByteArray(decl).toUpper().contains("INT");
        info.readOnly = info.name == RegisterSchema::kNumber;
        info.maxLength = columnLimit(info.name);
        cols.push_back(std::move(info));
    }
    auto snap = std::make_unique<Snapshot>(std::move(cols), into);
    // Every pupil of a large register: on a few connections at once.
    if (params.empty() && sql == RegisterSchema::everyPupilStatement() && readInParts(*snap))
        return snap;
    qint64 rows = 0;
    while (st.step()) {
        if ((++rows & 0xfff) == 0)
            LongWork::setRows(rows);
        if (const int rc = SqliteCells::addRow(s, n, *snap); rc != SQLITE_OK)
            fail(rc);
    }
    snap->finishReading();
    return snap;
}

qint64 SqliteEngine::execute(const QString &sql, const Params &params)
{
    LongWork::Scope work(QStringLiteral("Изменение реестра"), [this] { interrupt(); });
    if (!refusal_.isEmpty())
        throw DbError(refusal_);
    connect();
    Statement st(*this, sql, params);
    ++ownWrites_;
    while (st.step()) {
    }
    return sqlite3_changes64(db_);
}

std::optional<ChangeStamp> SqliteEngine::changeStamp()
{
    connect();
    Statement version(*this, QStringLiteral("pragma data_version"), {});
    if (!version.step())
        return std::nullopt;
    return ChangeStamp{connection_, sqlite3_column_int64(version.get(), 0), ownWrites_, {}};
}

// SQLite has no function that folds Cyrillic letters, and a chain of
// replace() calls for all of them is deeper than its parser takes. The index
// holds what any SQLite program computes with built-in functions (the
// text's length and its first three characters); the search looks up every
// way those three may be written, then compares the whole text folded by
// the function this engine registers on its connection.
QString SqliteEngine::searchCondition(const QString &quotedColumn) const
{
    QStringList starts;
    for (int i = 0; i < RussianText::kSearchStarts; ++i)
        starts << QStringLiteral("?");
    return QStringLiteral("length(%1) = ? and substr(%1, 1, 3) in (%2) and pupil_register_folded(%1) = ?")
        .arg(RussianText::sqliteSearchedText(quotedColumn), starts.join(QStringLiteral(", ")));
}

Params SqliteEngine::searchValues(const QString &text) const
{
    Params values{Param::fromInteger(text.toUcs4().size())};
    for (const QString &start : RussianText::searchStarts(text))
        values.push_back(Param::fromText(start));
    values.push_back(Param::fromText(RussianText::folded(text)));
    return values;
}

QString SqliteEngine::searchIndexExpression(const QString &quotedColumn) const
{
    return RussianText::sqliteSearchIndex(quotedColumn);
}

// The index gives the rows of each way of writing the first characters
// apart; the table is read in the order of its row numbers, which are the
// pupils' numbers.
bool SqliteEngine::searchKeepsTableOrder() const
{
    return false;
}

QString SqliteEngine::nullSafeEquals(const QString &a, const QString &b) const
{
    return a + QStringLiteral(" is ") + b;
}

void SqliteEngine::fail(int rc) const
{
    // An interrupted statement, or a wait for the file given up, because
    // the user cancelled it.
    if (LongWork::cancelRequested())
        throw LongWork::cancelled();
    throw describeFailure(rc, db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QString());
}

QString SqliteEngine::displayName() const
{
    return displayName_.isEmpty() ? QFileInfo(fileName_).fileName() : displayName_;
}

DbError SqliteEngine::describeFailure(int rc, const QString &engineText) const
{
    return SqliteFailures::describe(rc, engineText, {displayName(), fileName_, busyTimeoutMs_ / 1000, *this});
}
