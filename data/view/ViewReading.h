#pragma once

#include "data/engines/ChangeStamp.h"
#include "data/rows/Snapshot.h"
#include "data/rows/SpareRows.h"
#include "data/schema/Param.h"
#include "data/view/ViewRequest.h"

#include <QString>
#include <functional>
#include <memory>

class Engine;

// Rows of every pupil a record view read, kept after the view closed: a
// sort of a register that has not changed since orders them again instead
// of reading them once more. With them, the memory of the last large rows
// the view let go of, which the rows it reads next fill first (none: they
// take fresh memory).
struct HeldRows {
    std::unique_ptr<Snapshot> rows; // as read, in the table's order, unchanged
    ChangeStamp stamp;              // the register's stamp when they were read
    std::shared_ptr<SpareRows> spare;
};

// How a record view gets its rows from an engine. The engine only runs
// statements; what to read for a request, where it is ordered and when
// rows held already will do is decided here, the same for every engine.
namespace ViewReading {

// Opens a record view's rows: what the request asks for, or, for a
// statement set as text alone, the statement as written. Text is ordered
// and searched as a Russian register expects: the pupils sorted by a
// column are read as the table holds them and ordered here, by the Russian
// collation (№ as a number, NULL first, equal values in the table's
// order); a search compares without regard to letter case. Every pupil's
// rows (allPupils and orderedBy) come from `held` when the register has
// not changed since it was filled, and `held` is filled with them
// otherwise; any other read leaves it as it is. A reading the user cancels
// (LongWork) throws DbError Cancelled and leaves `held` with the rows it
// had. Rows `held` serves are ordered to the end whatever the user asks
// meanwhile, as that takes moments and reads nothing: `servedByHeld`, when
// given, is called before, for the caller to let go of what it kept to
// show again had the request been cancelled.
std::unique_ptr<Snapshot> open(Engine &engine, const ViewRequest &request, const QString &sql,
                               const Params &params, HeldRows *held = nullptr,
                               const std::function<void()> &servedByHeld = {});

// Whether `held` keeps every pupil's rows as they were read when the
// register's stamp was `stamp`: then open() takes them instead of reading.
bool holdsEveryPupil(const HeldRows &held, const std::optional<ChangeStamp> &stamp);

// The rows `held` keeps, taken from it and ordered as the request for
// every pupil (all of them, or sorted) asks, without reading anything: a
// view shown again as it was. None when it keeps none.
std::unique_ptr<Snapshot> reorder(const ViewRequest &request, HeldRows &held);

} // namespace ViewReading
