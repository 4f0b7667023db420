#include "operations/SearchPage.h"
#include "controls/MessageBoxes.h"
#include "data/RecordView.h"
#include "operations/Sequences.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace SearchPage {

namespace {

// The column is one of three fixed names; only the text travels as a value.
QString statementFor(const Controls &c)
{
    if (c.bySurname->isChecked())
        return QStringLiteral("select * from BD where Фамилия = ?");
    if (c.byName->isChecked())
        return QStringLiteral("select * from BD where Имя = ?");
    return QStringLiteral("select * from BD where Класс = ?");
}

void showEveryPupil(RecordView &view, QWidget *boxParent)
{
    Sequences::addStatement(view, Sequences::kDefaultView);
    MessageBoxes::information(QStringLiteral("Введите ключовое слово для поиска!"), boxParent);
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
    Sequences::addStatement(view, statementFor(controls), {Param::fromText(text)});
    view.open();
}

} // namespace SearchPage
