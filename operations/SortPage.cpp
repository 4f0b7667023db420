/*
 * Offers the columns the register can be sorted by, each with its finished message, and sorts the
 * view by a chosen one.
 */
#include "operations/SortPage.h"
#include "controls/MessageBoxes.h"
#include "data/schema/RegisterSchema.h"
#include "data/view/Sequences.h"

#include <algorithm>

namespace SortPage {

const std::vector<Option> &options()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<Option> all = [] {
        std::vector<Option> out;
        for (const RegisterSchema::Column *c : RegisterSchema::sortedColumns())
            out.push_back({c->name, QStringLiteral("Сортировка %1 выполнена.").arg(c->orderPhrase)});
        // The page puts the number after the columns of text.
        std::stable_partition(out.begin(), out.end(),
                              [](const Option &o) { return !RegisterSchema::find(o.column)->isNumber; });
        return out;
    }();
    return all;
}

void sort(RecordView &view, const Option &option, QWidget *boxParent)
{
    Sequences::requery(view, ViewRequest::orderedBy(option.column));
    MessageBoxes::information(option.message, boxParent);
}

} // namespace SortPage
