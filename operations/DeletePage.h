#pragma once

#include <QString>

class RecordView;

// "Удаление": the pupil of the current row removed at once, no question.
namespace DeletePage {

// Deletes the pupil whose № the hidden number shows (`number`, read before
// anything closes the view), compared as a number, and shows the whole
// register again. An empty text, when there is no current row, is no
// number: the delete fails and the view stays closed.
void deletePupil(RecordView &view, const QString &number);

} // namespace DeletePage
