#include "operations/DeletePage.h"
#include "data/Sequences.h"

namespace DeletePage {

void deletePupil(RecordView &view, const QString &number)
{
    Sequences::commandAndReset(view, QStringLiteral("delete from BD where № = ?"),
                               {Param::numberFromText(number, QStringLiteral("№"))});
}

} // namespace DeletePage
