#pragma once

#include <array>

class QLineEdit;
class RecordView;

// "Добавление": a pupil made of nine typed fields.
namespace AddPage {

// The fields of Фамилия, Имя, Отчество, Дата рождения, Класс, Школа, Город,
// Адрес and Домашний телефон, in this order.
using Fields = std::array<QLineEdit *, 9>;

// Stores one pupil from the fields' texts exactly as typed, shows the whole
// register again and empties the fields. When the engine refuses, the
// fields keep what the user typed, to be corrected and sent again.
void addPupil(RecordView &view, const Fields &fields);

} // namespace AddPage
