#include "operations/AddPage.h"
#include "data/RegisterSchema.h"
#include "data/Sequences.h"

#include <QLineEdit>

namespace AddPage {

void addPupil(RecordView &view, const Fields &fields)
{
    Q_ASSERT(std::size_t(fields.size()) == RegisterSchema::typedColumns().size());
    // Nothing is trimmed or checked here: whether a value fits is the
    // engine's decision alone.
    Params values;
    for (const QLineEdit *field : fields)
        values.push_back(Param::fromText(field->text()));
    Sequences::commandAndReset(view, RegisterSchema::insertStatement(), std::move(values));
    for (QLineEdit *field : fields)
        field->clear();
}

} // namespace AddPage
