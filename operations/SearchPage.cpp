/*
 * Runs a search by replacing the view's statement: the view is closed, the text read, a statement
 * for one column added, and the view opened again. An empty text takes another path, which ends
 * with all pupils shown.
 */
#include "operations/SearchPage.h"
#include "controls/MessageBoxes.h"
#include "data/view/RecordView.h"
#include "data/schema/RegisterSchema.h"
#include "data/view/Sequences.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace SearchPage {

namespace {

const RegisterSchema::Column &chosenColumn(const Controls &c)
{
    const std::vector<const RegisterSchema::Column *> columns = RegisterSchema::searchedColumns();
    // With three searched columns only options 0 and 1 are looked at, and the third column is the
    // fallback. The first checked option wins.
    for (qsizetype i = 0; i < c.options.size() && i + 1 < qsizetype(columns.size()); ++i)
        if (c.options[i]->isChecked())
            return *columns[std::size_t(i)];
    return *columns.back();
}

void showEveryPupil(RecordView &view, QWidget *boxParent)
{
    Sequences::addStatement(view, ViewRequest::allPupils());
    MessageBoxes::information(QStringLiteral("Введите ключовое слово для поиска!"), boxParent);
    // Opened only after the box is dismissed, so the grid stays empty behind the notice.
    view.open();
}

} // namespace

void search(RecordView &view, const Controls &controls, QWidget *boxParent)
{
    Sequences::closeAndClear(view);
    const QString text = controls.text->text();
    if (text.isEmpty()) {
        showEveryPupil(view, boxParent);
        return;
    }
    // The column is one of the fixed names; only the text travels as a value.
    Sequences::addStatement(view, ViewRequest::matching(chosenColumn(controls).name, text));
    view.open();
}

} // namespace SearchPage
