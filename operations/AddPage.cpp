#include "operations/AddPage.h"
#include "operations/Sequences.h"

#include <QLineEdit>

namespace AddPage {

namespace {

const QString kInsert = QStringLiteral(
    "insert into BD (Фамилия, Имя, Отчество, [Дата рождения], Класс, Школа, Город, Адрес, [Домашний телефон]) "
    "values (?, ?, ?, ?, ?, ?, ?, ?, ?)");

} // namespace

void addPupil(RecordView &view, const Fields &fields)
{
    // Nothing is trimmed or checked here: whether a value fits is the
    // engine's decision alone.
    Params values;
    for (const QLineEdit *field : fields)
        values.push_back(Param::fromText(field->text()));
    Sequences::commandAndReset(view, kInsert, std::move(values));
    for (QLineEdit *field : fields)
        field->clear();
}

} // namespace AddPage
