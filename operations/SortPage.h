#pragma once

#include <QString>
#include <array>

class QWidget;
class RecordView;

// "Сортировка": the whole register ordered by one of eight columns.
namespace SortPage {

struct Option {
    QString message;
    QString statement;
};

// The eight options in tab order, RadioButton4 to RadioButton11.
const std::array<Option, 8> &options();

// Re-runs the view on the option's statement and only then tells the user
// that the sort is done, over the grid already in its new order. A sort that
// fails reports nothing but its failure.
void sort(RecordView &view, const Option &option, QWidget *boxParent);

} // namespace SortPage
