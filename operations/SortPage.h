#pragma once

#include <QString>
#include <vector>

class QWidget;
class RecordView;

// "Сортировка": the whole register ordered by one of eight columns.
namespace SortPage {

struct Option {
    QString column;
    QString message;
};

// The options in tab order, RadioButton4 to RadioButton11: the sorted
// columns in table order, the number last.
const std::vector<Option> &options();

// Re-runs the view ordered by the option's column and only then tells the
// user that the sort is done, over the grid already in its new order. A sort
// that fails reports nothing but its failure.
void sort(RecordView &view, const Option &option, QWidget *boxParent);

} // namespace SortPage
