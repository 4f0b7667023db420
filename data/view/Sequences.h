#pragma once

#include "data/schema/Param.h"
#include "data/view/ViewRequest.h"

#include <QString>

class RecordView;

// The two ways every page changes the record view. Both close the view
// first, which discards an unstored change of the current row; a failure
// ends the sequence at the failing step and leaves the view closed, except
// a statement the user cancelled, after which the view shows what it
// showed before.
namespace Sequences {

// Steps 1 and 2 of a re-query: the view closed and its statement cleared.
void closeAndClear(RecordView &view);
// Step 3: the request's statement as the only line, with its values.
void addStatement(RecordView &view, const ViewRequest &request);
// The same for a statement given as text alone, which runs as written.
void addStatement(RecordView &view, const QString &statement, Params values = {});
// A whole re-query: searching and sorting.
void requery(RecordView &view, const ViewRequest &request);
void requery(RecordView &view, const QString &statement, Params values = {});

// A command in place of the view statement, executed, then every pupil
// shown again (ViewRequest::allPupils): adding and deleting. Any search or
// sort is dropped. Returns the number of rows the command affected.
qint64 commandAndReset(RecordView &view, const QString &command, Params values);

} // namespace Sequences
