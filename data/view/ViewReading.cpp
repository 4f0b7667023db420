#include "data/view/ViewReading.h"
#include "data/engines/Engine.h"
#include "data/rows/RussianText.h"
#include "data/schema/DbError.h"
#include "data/schema/LongWork.h"
#include "data/schema/RegisterSchema.h"

namespace ViewReading {

namespace {

const RegisterSchema::Column &requestedColumn(const ViewRequest &request)
{
    const RegisterSchema::Column *c = RegisterSchema::find(request.column);
    if (!c)
        throw DbError(QStringLiteral("В таблице нет столбца «%1»").arg(request.column));
    return *c;
}

// One collator a thread: making one costs more than a small sort.
const RussianCollator &collator()
{
    thread_local const RussianCollator c;
    return c;
}

} // namespace

bool holdsEveryPupil(const HeldRows &held, const std::optional<ChangeStamp> &stamp)
{
    return held.rows && stamp && *stamp == held.stamp && held.rows->isAsRead();
}

namespace {

// Every pupil (request allPupils or orderedBy): from `held` when the
// register has not changed since, read otherwise, the rows held put
// `aside` meanwhile and read into.
std::unique_ptr<Snapshot> everyPupil(Engine &engine, const ViewRequest &request, HeldRows *held,
                                     const std::function<void()> &servedByHeld, std::unique_ptr<Snapshot> &aside)
{
    const RegisterSchema::Column *c =
        request.kind == ViewRequest::Kind::OrderedBy ? &requestedColumn(request) : nullptr;
    LongWork::Scope work(QStringLiteral("Чтение учеников"));
    // Read before the rows: a change that comes between is seen the
    // next time, never missed.
    const std::optional<ChangeStamp> stamp = engine.changeStamp();
    std::unique_ptr<Snapshot> snap;
    const bool fromHeld = held && holdsEveryPupil(*held, stamp);
    if (fromHeld) {
        snap = std::move(held->rows);
        snap->restoreReadOrder();
        if (servedByHeld)
            servedByHeld();
    } else {
        if (held)
            aside = std::move(held->rows);
        // Reading the table as it lies and ordering it here beats the
        // engine's own sort, which walks an index row by row or sorts
        // whole records, and the order is the Russian dictionary's on
        // every engine. The rows held are read into: those another
        // program left as they were are not held twice.
        snap = engine.selectRows(RegisterSchema::everyPupilStatement(), {},
                                 {nullptr, aside.get(), held ? held->spare : nullptr});
        if (aside && aside->gaveRowsAway())
            aside.reset(); // the new rows are in its memory
    }
    const int col = c ? snap->columnIndex(c->name) : -1;
    if (col >= 0) {
        LongWork::Scope sorting(QStringLiteral("Упорядочение учеников"));
        LongWork::tick();
        snap->orderBy(col, collator());
    }
    if (!fromHeld && LongWork::cancelRequested()) {
        if (held && !aside && snap->isAsRead())
            aside = std::move(snap); // the rows read, to be held
        throw LongWork::cancelled();
    }
    if (held && stamp)
        held->stamp = *stamp;
    return snap;
}

// The pupils whose cell in the request's column is the text asked for.
std::unique_ptr<Snapshot> matching(Engine &engine, const ViewRequest &request, const ReadInto &into)
{
    using RegisterSchema::quoteIdentifier;
    const QString all = RegisterSchema::everyPupilStatement();
    const RegisterSchema::Column &c = requestedColumn(request);
    LongWork::Scope work(QStringLiteral("Поиск учеников"));
    if (c.isNumber) {
        auto found = engine.selectRows(QStringLiteral("%1 where %2 = ?").arg(all, quoteIdentifier(c.name)),
                                       {Param::numberFromText(request.text, c.name)}, into);
        LongWork::checkpoint();
        return found;
    }
    auto found = engine.selectRows(
        QStringLiteral("%1 where %2").arg(all, engine.searchCondition(quoteIdentifier(c.name))),
        engine.searchValues(request.text), into);
    if (!engine.searchKeepsTableOrder()) {
        // A few runs, each in order already: merged, not sorted.
        const int number = found->columnIndex(RegisterSchema::kNumber);
        if (number >= 0)
            found->orderBy(number, collator());
    }
    LongWork::checkpoint();
    return found;
}

} // namespace

std::unique_ptr<Snapshot> open(Engine &engine, const ViewRequest &request, const QString &sql, const Params &params,
                               HeldRows *held, const std::function<void()> &servedByHeld)
{
    // Rows held, put aside while others are read: a reading the user
    // cancels gives them back, for the view to show them again.
    std::unique_ptr<Snapshot> aside;
    try {
        switch (request.kind) {
        case ViewRequest::Kind::Statement: {
            if (held)
                aside = std::move(held->rows);
            LongWork::Scope work(QStringLiteral("Чтение учеников"));
            auto snap = engine.select(sql, params);
            LongWork::checkpoint();
            return snap;
        }
        case ViewRequest::Kind::AllPupils:
        case ViewRequest::Kind::OrderedBy:
            return everyPupil(engine, request, held, servedByHeld, aside);
        case ViewRequest::Kind::Matching:
            return matching(engine, request, {nullptr, nullptr, held ? held->spare : nullptr});
        }
    } catch (const DbError &e) {
        if (e.kind() == DbError::Kind::Cancelled && held && aside)
            held->rows = std::move(aside);
        throw;
    }
    return engine.select(sql, params);
}

std::unique_ptr<Snapshot> reorder(const ViewRequest &request, HeldRows &held)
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

} // namespace ViewReading
