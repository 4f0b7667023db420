#include "operations/AddPage.h"
#include "data/schema/RegisterSchema.h"
#include "data/view/Sequences.h"

#include <QLineEdit>

namespace AddPage {

void addPupil(RecordView &view, const Fields &fields)
{
    Q_ASSERT(std::size_t(fields.size()) == RegisterSchema::typedColumns().size());
    // Nothing is trimmed or checked here: whether a value fits is the
    // engine's decision alone.
    Params values;
    const auto columns = RegisterSchema::typedColumns();
    for (qsizetype i = 0; i < fields.size(); ++i)
        values.push_back(Param::fromText(fields[i]->text(), columns[std::size_t(i)].name));
    Sequences::commandAndReset(view, RegisterSchema::insertStatement(), std::move(values));
    for (QLineEdit *field : fields)
        field->clear();
}

} // namespace AddPage
