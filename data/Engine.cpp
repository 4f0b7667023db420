/*
 * Turns a view request into a snapshot of rows, and checks a table's columns before the table is
 * accepted. open() either reuses rows the caller holds or reads them through the engine's select()
 * or selectRows(), and orders them in memory with one shared collator. Ownership of held rows
 * moves: they are taken out of HeldRows when used or replaced, and come back only when the work is
 * cancelled. reorder() does the ordering part alone, without asking the database.
 */
#include "data/Engine.h"
#include "data/DbError.h"
#include "data/LongWork.h"
#include "data/RegisterSchema.h"
#include "data/RussianText.h"

#include <algorithm>

Engine::Engine() = default;
Engine::~Engine() = default;

// Made at the first ordering and kept for the later ones.
const RussianCollator &Engine::collator()
{
    if (!collator_)
        collator_ = std::make_unique<RussianCollator>();
    return *collator_;
}

// An expression index helps a search only when it is built on the expression the search compares.
// "if not exists" lets the statements run again on a table that already has the indexes.
QStringList Engine::searchIndexStatements() const
{
    using RegisterSchema::quoteIdentifier;
    QStringList out;
    for (const RegisterSchema::Column *col : RegisterSchema::searchedColumns())
        out << QStringLiteral("create index if not exists %1 on %2 (%3)")
                   .arg(quoteIdentifier(QStringLiteral("BD: поиск по полю ") + col->name),
                        quoteIdentifier(RegisterSchema::kTable), searchIndexExpression(quoteIdentifier(col->name)));
    return out;
}

// 0 means no known limit: the column has none, or no table has been accepted.
int Engine::columnLimit(const QString &column) const
{
    const auto it = limits_.find(column);
    return it == limits_.end() ? 0 : it->second;
}

void Engine::acceptTable(const std::vector<TableColumn> &columns, std::map<QString, int> limits, const QString &where)
{
    // The differences are gathered before failing, so a renamed column gives two of them: the
    // expected name missing and the new name extra.
    QStringList faults;
    for (const RegisterSchema::Column &c : RegisterSchema::columns()) {
        const auto found = std::find_if(columns.begin(), columns.end(),
                                        [&](const TableColumn &t) { return t.name == c.name; });
        if (found == columns.end())
            faults << QStringLiteral("нет столбца «%1»").arg(c.name);
        else if (c.isNumber && !found->numbered)
            faults << QStringLiteral("номера «%1» не назначает база данных").arg(c.name);
        else if (!c.isNumber && !found->isText)
            faults << QStringLiteral("столбец «%1» не текстовый").arg(c.name);
    }
    for (const TableColumn &t : columns)
        if (!RegisterSchema::find(t.name))
            faults << QStringLiteral("лишний столбец «%1»").arg(t.name);
    if (!faults.isEmpty()) {
        // Limits of a table accepted earlier must not answer for this one.
        limits_.clear();
        throw DbError(QStringLiteral("Таблица BD в %1 устроена не так, как в реестре учеников (%2); "
                                     "программа её не открывает и ничего в ней не меняет")
                          .arg(where, faults.join(QStringLiteral(", "))));
    }
    limits_ = std::move(limits);
}

namespace {

const RegisterSchema::Column &requestedColumn(const ViewRequest &request)
{
    const RegisterSchema::Column *c = RegisterSchema::find(request.column);
    if (!c)
        throw DbError(QStringLiteral("В таблице нет столбца «%1»").arg(request.column));
    return *c;
}

} // namespace

std::unique_ptr<Snapshot> Engine::open(const ViewRequest &request, const QString &sql, const Params &params,
                                       HeldRows *held)
{
    using RegisterSchema::quoteIdentifier;
    const QString all = QStringLiteral("select * from %1").arg(quoteIdentifier(RegisterSchema::kTable));
    // Rows held, put aside while others are read: a reading the user
    // cancels gives them back, for the view to show them again.
    std::unique_ptr<Snapshot> aside;
    const auto giveBack = [&] {
        if (held && aside)
            held->rows = std::move(aside);
    };
    try {
        switch (request.kind) {
        case ViewRequest::Kind::Statement: {
            // Taken out before the reading: on success these rows are dropped with aside when the
            // call returns, on a cancel giveBack() restores them.
            if (held)
                aside = std::move(held->rows);
            LongWork::Scope work(QStringLiteral("Чтение учеников"));
            auto snap = select(sql, params);
            LongWork::checkpoint();
            return snap;
        }
        case ViewRequest::Kind::AllPupils:
        case ViewRequest::Kind::OrderedBy: {
            // An unknown column throws here, while held still has its rows.
            const RegisterSchema::Column *c =
                request.kind == ViewRequest::Kind::OrderedBy ? &requestedColumn(request) : nullptr;
            LongWork::Scope work(QStringLiteral("Чтение учеников"));
            // Read before the rows: a change that comes between is seen the
            // next time, never missed.
            const std::optional<ChangeStamp> stamp = changeStamp();
            std::unique_ptr<Snapshot> snap;
            // Rows are reused only when their stamp equals the one just read and isAsRead() holds;
            // without a stamp the table is read again.
            if (held && held->rows && stamp && *stamp == held->stamp && held->rows->isAsRead()) {
                snap = std::move(held->rows);
                snap->restoreReadOrder();
            } else {
                if (held)
                    aside = std::move(held->rows);
                // Reading the table as it lies and ordering it here beats the
                // engine's own sort, which walks an index row by row or sorts
                // whole records, and the order is the Russian dictionary's on
                // every engine.
                snap = selectRows(all, {});
            }
            // -1 leaves the rows in the order they were read.
            const int col = c ? snap->columnIndex(c->name) : -1;
            if (col >= 0) {
                LongWork::Scope sorting(QStringLiteral("Упорядочение учеников"));
                LongWork::tick();
                snap->orderBy(col, collator());
            }
            if (LongWork::cancelRequested()) {
                // If older rows are aside, those go back and the new reading is dropped. Otherwise
                // snap itself is put aside, so that giveBack() has rows to return.
                if (held && !aside && snap->isAsRead())
                    aside = std::move(snap); // the rows held before, ordered anew
                throw LongWork::cancelled();
            }
            // Stored only after success, so a cancelled reading leaves the old stamp with the old
            // rows.
            if (held && stamp)
                held->stamp = *stamp;
            return snap;
        }
        // A search does not touch held, so its rows stay with the caller.
        case ViewRequest::Kind::Matching: {
            const RegisterSchema::Column &c = requestedColumn(request);
            LongWork::Scope work(QStringLiteral("Поиск учеников"));
            if (c.isNumber) {
                auto found = selectRows(QStringLiteral("%1 where %2 = ?").arg(all, quoteIdentifier(c.name)),
                                        {Param::numberFromText(request.text, c.name)});
                LongWork::checkpoint();
                return found;
            }
            auto found = selectRows(QStringLiteral("%1 where %2").arg(all, searchCondition(quoteIdentifier(c.name))),
                                    searchValues(request.text));
            if (!searchKeepsTableOrder()) {
                // A few runs, each in order already: merged, not sorted.
                const int number = found->columnIndex(RegisterSchema::kNumber);
                if (number >= 0)
                    found->orderBy(number, collator());
            }
            LongWork::checkpoint();
            return found;
        }
        }
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::Cancelled)
            giveBack();
        throw;
    }
    return select(sql, params);
}

// Returns null and leaves held alone when it has no rows as read; otherwise the caller takes the
// rows over and held is left empty. No stamp is compared, so changes made since the reading do not
// show. An unknown column gives the read order, not an error.
std::unique_ptr<Snapshot> Engine::reorder(const ViewRequest &request, HeldRows &held)
{
    if (!held.rows || !held.rows->isAsRead())
        return nullptr;
    std::unique_ptr<Snapshot> snap = std::move(held.rows);
    snap->restoreReadOrder();
    if (request.kind == ViewRequest::Kind::OrderedBy)
        if (const RegisterSchema::Column *c = RegisterSchema::find(request.column))
            if (const int col = snap->columnIndex(c->name); col >= 0)
                snap->orderBy(col, collator());
    return snap;
}
