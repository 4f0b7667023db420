#pragma once

#include <QString>

class DeletedPupils;
class RecordView;

// "Удаление": the pupil of the current row removed at once, no question.
namespace DeletePage {

// Deletes the pupil whose № the hidden number shows (`number`, read before
// anything closes the view), compared as a number, and shows the whole
// register again. An empty text, when there is no current row, is no
// number: the delete fails and the view stays closed. When that № now
// holds another pupil than the current row shows (the register was made
// again meanwhile), nothing is deleted, the register is shown again and
// DbError says so.
//
// With `deleted`, the pupil's values as the register holds them are read
// before the command runs and remembered there once the command deleted
// the pupil, to be brought back; a number that matched no row leaves
// nothing to remember.
void deletePupil(RecordView &view, const QString &number, DeletedPupils *deleted = nullptr);

} // namespace DeletePage
