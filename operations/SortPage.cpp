#include "operations/SortPage.h"
#include "controls/MessageBoxes.h"
#include "operations/Sequences.h"

namespace SortPage {

const std::array<Option, 8> &options()
{
    static const std::array<Option, 8> all = {{
        {QStringLiteral("Сортировка по фамилии выполнена."), QStringLiteral("select * from BD ORDER BY Фамилия")},
        {QStringLiteral("Сортировка по имени выполнена."), QStringLiteral("select * from BD ORDER BY Имя")},
        {QStringLiteral("Сортировка по отчеству выполнена."), QStringLiteral("select * from BD ORDER BY Отчество")},
        {QStringLiteral("Сортировка по классу выполнена."), QStringLiteral("select * from BD ORDER BY Класс")},
        {QStringLiteral("Сортировка по школе выполнена."), QStringLiteral("select * from BD ORDER BY Школа")},
        {QStringLiteral("Сортировка по городу выполнена."), QStringLiteral("select * from BD ORDER BY Город")},
        {QStringLiteral("Сортировка по адресу выполнена."), QStringLiteral("select * from BD ORDER BY Адрес")},
        {QStringLiteral("Сортировка по номеру выполнена."), QStringLiteral("select * from BD ORDER BY №")},
    }};
    return all;
}

void sort(RecordView &view, const Option &option, QWidget *boxParent)
{
    Sequences::requery(view, option.statement);
    MessageBoxes::information(option.message, boxParent);
}

} // namespace SortPage
