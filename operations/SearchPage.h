#pragma once

#include <QList>

class QAbstractButton;
class QLineEdit;
class QWidget;
class RecordView;

// "Поиск": the pupils whose surname, first name or class equals a text.
namespace SearchPage {

struct Controls {
    const QLineEdit *text;
    // The options of the searched columns but the last, in their order
    // ("По фамилии", "По имени"); with none of them checked, the last
    // searched column is searched.
    QList<const QAbstractButton *> options;
};

// Closes the view, then reads the text exactly as typed. An empty text
// brings back the whole register after a notice shown over the empty grid;
// any other is compared, unchanged, with the chosen column.
void search(RecordView &view, const Controls &controls, QWidget *boxParent);

} // namespace SearchPage
