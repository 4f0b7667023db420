#pragma once

#include <QList>

class QLineEdit;
class RecordView;

// "Добавление": a pupil made of nine typed fields.
namespace AddPage {

// One field for each typed column of the register, in table order
// (RegisterSchema::typedColumns: Фамилия … Домашний телефон).
using Fields = QList<QLineEdit *>;

// Stores one pupil from the fields' texts exactly as typed, shows the whole
// register again and empties the fields. When the engine refuses, the
// fields keep what the user typed, to be corrected and sent again.
void addPupil(RecordView &view, const Fields &fields);

} // namespace AddPage
